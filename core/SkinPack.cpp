#include "core/SkinPack.h"

#include <objidl.h>
#include <gdiplus.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <vector>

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

// One picture of the prefetch: decoded by the prefetch thread, handed out
// once by LoadSkinImage.
struct PrefetchSlot
{
    CString name;
    bool prime = false;
    bool done = false;
    bool taken = false;
    Gdiplus::Image* image = nullptr;
};

// The slots are fixed once the thread starts; their states change under the lock.
SRWLOCK g_prefetchLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_prefetchDone = CONDITION_VARIABLE_INIT;
std::vector<PrefetchSlot> g_prefetch;
HANDLE g_hPrefetchThread = nullptr;

// How long LoadSkinImage waits for a prefetched picture before it decodes it itself.
const DWORD kPrefetchWaitMs = 5000;

Gdiplus::Image* DecodeSkinImage(const CString& name)
{
    int size = 0;
    BYTE* bytes = ReadSkinEntry(ZipName(name), &size);
    return bytes ? ImageFromMemory(bytes, size) : nullptr;
}

DWORD WINAPI PrefetchThread(LPVOID)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (PrefetchSlot& slot : g_prefetch)
    {
        Gdiplus::Image* image = DecodeSkinImage(slot.name);
        AcquireSRWLockExclusive(&g_prefetchLock);
        if (slot.prime || slot.taken)
        {
            // A taker that gave up waiting decodes its own.
            delete image;
            image = nullptr;
        }
        slot.image = image;
        slot.done = true;
        ReleaseSRWLockExclusive(&g_prefetchLock);
        WakeAllConditionVariable(&g_prefetchDone);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

// The prefetched decode of `name`, or null (none, given up on, or failed).
Gdiplus::Image* TakePrefetchedImage(const CString& name)
{
    AcquireSRWLockExclusive(&g_prefetchLock);
    PrefetchSlot* found = nullptr;
    for (PrefetchSlot& slot : g_prefetch)
    {
        if (!slot.prime && !slot.taken && slot.name.CompareNoCase(name) == 0)
        {
            found = &slot;
            break;
        }
    }
    Gdiplus::Image* image = nullptr;
    if (found)
    {
        found->taken = true;
        const DWORD start = GetTickCount();
        while (!found->done)
        {
            const DWORD waited = GetTickCount() - start;
            if (waited >= kPrefetchWaitMs ||
                !SleepConditionVariableSRW(&g_prefetchDone, &g_prefetchLock, kPrefetchWaitMs - waited, 0))
                break;
        }
        image = found->image;
        found->image = nullptr;
    }
    ReleaseSRWLockExclusive(&g_prefetchLock);
    return image;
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
    if (Gdiplus::Image* image = TakePrefetchedImage(name))
        return image;
    return DecodeSkinImage(name);
}

BOOL PrefetchSkinImages(const CString* prime, int primeCount, const CString* keep, int keepCount)
{
    if (!EndSkinPrefetch(0))
        return FALSE;
    std::vector<PrefetchSlot> slots;
    for (int i = 0; i < primeCount; ++i)
    {
        slots.emplace_back();
        slots.back().name = prime[i];
        slots.back().prime = true;
    }
    for (int i = 0; i < keepCount; ++i)
    {
        slots.emplace_back();
        slots.back().name = keep[i];
    }
    AcquireSRWLockExclusive(&g_prefetchLock);
    g_prefetch.swap(slots);
    ReleaseSRWLockExclusive(&g_prefetchLock);
    g_hPrefetchThread = CreateThread(nullptr, 0, PrefetchThread, nullptr, 0, nullptr);
    if (g_hPrefetchThread)
        return TRUE;
    AcquireSRWLockExclusive(&g_prefetchLock);
    g_prefetch.clear();
    ReleaseSRWLockExclusive(&g_prefetchLock);
    return FALSE;
}

BOOL EndSkinPrefetch(DWORD timeoutMs)
{
    if (g_hPrefetchThread)
    {
        if (WaitForSingleObject(g_hPrefetchThread, timeoutMs) != WAIT_OBJECT_0)
            return FALSE;
        CloseHandle(g_hPrefetchThread);
        g_hPrefetchThread = nullptr;
    }
    AcquireSRWLockExclusive(&g_prefetchLock);
    for (PrefetchSlot& slot : g_prefetch)
        delete slot.image;
    g_prefetch.clear();
    ReleaseSRWLockExclusive(&g_prefetchLock);
    return TRUE;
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
