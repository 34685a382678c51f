#include "core/SkinPack.h"

#include <objidl.h>
#include <gdiplus.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "core/Literal.h"
#include "core/ResourceZip.h"

namespace
{
CResourceZip* g_pSkinPack = nullptr;
// The pack's search state and minizip's handle are shared by every request.
SRWLOCK g_skinLock = SRWLOCK_INIT;

struct SkinLock
{
    SkinLock() { AcquireSRWLockExclusive(&g_skinLock); }
    ~SkinLock() { ReleaseSRWLockExclusive(&g_skinLock); }
};

CString ZipName(const CString& name)
{
    CString zipName = name;
    zipName.Replace(LW(L"\\"), LW(L"/"));
    return zipName;
}
} // namespace

void UseSkinPack(CResourceZip* pack)
{
    SkinLock lock;
    g_pSkinPack = pack;
}

BYTE* ReadSkinEntry(const CString& name, int* size)
{
    if (size)
        *size = 0;
    SkinLock lock;
    if (!g_pSkinPack)
        return nullptr;
    g_pSkinPack->SetSearch(CResourceZip::MatchSuffix, 0, name.GetString());
    zip_entry_info entry;
    if (!g_pSkinPack->FindNextEntry(&entry))
        return nullptr;
    BYTE* bytes = g_pSkinPack->ExtractEntry(entry.index);
    if (bytes && size)
        *size = static_cast<int>(entry.unc_size);
    return bytes;
}

BYTE* LoadSkinData(const CString& name, int* size)
{
    return ReadSkinEntry(ZipName(name), size);
}

Gdiplus::Image* LoadSkinImage(const CString& name)
{
    int size = 0;
    BYTE* bytes = ReadSkinEntry(ZipName(name), &size);
    return bytes ? ImageFromMemory(bytes, size) : nullptr;
}

Gdiplus::Image* ImageFromMemory(BYTE* bytes, int size)
{
    if (!bytes)
        return nullptr;
    HGLOBAL block = size > 0 ? GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size)) : nullptr;
    void* target = block ? GlobalLock(block) : nullptr;
    if (!target)
    {
        if (block)
            GlobalFree(block);
        free(bytes);
        return nullptr;
    }
    memcpy(target, bytes, static_cast<size_t>(size));
    GlobalUnlock(block);
    free(bytes);

    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)))
    {
        GlobalFree(block);
        return nullptr;
    }
    // The image keeps its own reference to the stream while it lives.
    Gdiplus::Image* image = Gdiplus::Image::FromStream(stream);
    stream->Release();
    if (image && image->GetLastStatus() != Gdiplus::Ok)
    {
        delete image;
        image = nullptr;
    }
    return image;
}

const wchar_t* FindNoCase(const wchar_t* text, const wchar_t* part)
{
    if (!text || !part || !*part)
        return text;
    const int textLength = static_cast<int>(wcslen(text));
    const int partLength = static_cast<int>(wcslen(part));
    for (int i = 0; i + partLength <= textLength; ++i)
    {
        if (CompareStringOrdinal(text + i, partLength, part, partLength, TRUE) == CSTR_EQUAL)
            return text + i;
    }
    return nullptr;
}
