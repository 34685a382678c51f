#include "core/ResourceZip.h"

#include <stdlib.h>
#include <string.h>

#include <minizip/unzip.h>

#include "core/SkinPack.h"

namespace
{
typedef CResourceZip::MemoryStream MemoryStream;

// minizip's file functions over the blob: the "file" is the stream record
// given as opaque data, whatever name minizip passes.
voidpf ZCALLBACK MemOpen(voidpf opaque, const char*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    MemoryStream* stream = static_cast<MemoryStream*>(opaque);
    stream->position = 0;
    return stream;
}

uLong ZCALLBACK MemRead(voidpf, voidpf file, void* buffer, uLong size)
{
    MemoryStream* stream = static_cast<MemoryStream*>(file);
    const uLong left = stream->size - stream->position;
    const uLong count = size < left ? size : left;
    memcpy(buffer, stream->data + stream->position, count);
    stream->position += count;
    return count;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

long ZCALLBACK MemTell(voidpf, voidpf file)
{
    return static_cast<long>(static_cast<MemoryStream*>(file)->position);
}

long ZCALLBACK MemSeek(voidpf, voidpf file, uLong offset, int origin)
{
    MemoryStream* stream = static_cast<MemoryStream*>(file);
    unsigned long long target;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = offset;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        target = static_cast<unsigned long long>(stream->position) + offset;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        target = static_cast<unsigned long long>(stream->size) + offset;
        break;
    default:
        return -1;
    }
    if (target > stream->size)
        return -1;
    stream->position = static_cast<unsigned long>(target);
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

unzFile Zip(void* handle)
{
    return static_cast<unzFile>(handle);
}

FILETIME FromDosTime(uLong dosDate)
{
    FILETIME local = {}, utc = {};
    if (DosDateTimeToFileTime(HIWORD(dosDate), LOWORD(dosDate), &local))
        LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

// A zip name to wide text: UTF-8 when the entry says so, else the OEM code
// page that zip tools on Windows write.
void ConvertName(const char* name, uLong flag, wchar_t* out, int outChars)
{
    const UINT codePage = (flag & 0x800) ? CP_UTF8 : CP_OEMCP;
    int n = MultiByteToWideChar(codePage, 0, name, -1, out, outChars);
    if (n <= 0)
    {
        // Too long for the record: keep what fits.
        n = MultiByteToWideChar(codePage, 0, name, -1, nullptr, 0);
        if (n > 0)
        {
            std::vector<wchar_t> all(static_cast<size_t>(n));
            MultiByteToWideChar(codePage, 0, name, -1, all.data(), n);
            wcsncpy(out, all.data(), static_cast<size_t>(outChars - 1));
        }
        out[outChars - 1] = 0;
    }
}

bool EndsWithNoCase(const wchar_t* text, const wchar_t* part)
{
    const int textLength = static_cast<int>(wcslen(text));
    const int partLength = static_cast<int>(wcslen(part));
    if (partLength > textLength)
        return false;
    if (partLength == 0)
        return true;
    return CompareStringOrdinal(text + textLength - partLength, partLength, part, partLength, TRUE) == CSTR_EQUAL;
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* part)
{
    const int textLength = static_cast<int>(wcslen(text));
    const int partLength = static_cast<int>(wcslen(part));
    if (partLength > textLength)
        return false;
    if (partLength == 0)
        return true;
    return CompareStringOrdinal(text, partLength, part, partLength, TRUE) == CSTR_EQUAL;
}

bool IsDirectoryEntry(const zip_entry_info& info)
{
    const size_t length = wcslen(info.name);
    return (info.attr & FILE_ATTRIBUTE_DIRECTORY) ||
           (length > 0 && (info.name[length - 1] == L'/' || info.name[length - 1] == L'\\'));
}
} // namespace

CResourceZip::CResourceZip() : m_hZip(nullptr), m_nMatchMode(MatchPrefix), m_nSearchIndex(-1), m_stream()
{
    m_szPattern[0] = 0;
}

CResourceZip::~CResourceZip()
{
    CResourceZip::Release();
}

void CResourceZip::Release()
{
    if (m_hZip)
    {
        unzClose(Zip(m_hZip));
        m_hZip = nullptr;
    }
    m_entries.clear();
    m_stream = MemoryStream();
    CResourceFile::Release();
}

BOOL CResourceZip::LoadFromResource(HMODULE module, UINT_PTR id, const wchar_t* type)
{
    if (!CResourceFile::LoadFromResource(module, id, type))
        return FALSE;
    if (OpenArchive())
        return TRUE;
    Release();
    return FALSE;
}

void CResourceZip::Attach(BYTE* buffer, int size, BOOL notOwned)
{
    if (!buffer || size <= 0)
        return;
    // The old archive reads the old buffer: close it before anything changes.
    if (m_hZip)
    {
        unzClose(Zip(m_hZip));
        m_hZip = nullptr;
        m_entries.clear();
    }
    CResourceFile::Attach(buffer, size, notOwned);
    if (!OpenArchive())
        Release();
}

bool CResourceZip::OpenArchive()
{
    if (!IsUsable())
        return false;
    m_stream.data = m_pBuffer;
    m_stream.size = static_cast<unsigned long>(m_nSize);
    m_stream.position = 0;

    zlib_filefunc_def functions = {};
    functions.zopen_file = MemOpen;
    functions.zread_file = MemRead;
    functions.zwrite_file = MemWrite;
    functions.ztell_file = MemTell;
    functions.zseek_file = MemSeek;
    functions.zclose_file = MemClose;
    functions.zerror_file = MemError;
    functions.opaque = &m_stream;
    unzFile zip = unzOpen2("", &functions);
    if (!zip)
        return false;

    std::vector<EntryPos> entries;
    int result = unzGoToFirstFile(zip);
    while (result == UNZ_OK)
    {
        unz_file_pos pos;
        if (unzGetFilePos(zip, &pos) != UNZ_OK)
            break;
        entries.push_back({pos.pos_in_zip_directory, pos.num_of_file});
        result = unzGoToNextFile(zip);
    }
    // A central directory that cannot be walked to its end is damaged.
    if (result != UNZ_END_OF_LIST_OF_FILE)
    {
        unzClose(zip);
        return false;
    }
    m_hZip = zip;
    m_entries.swap(entries);
    return true;
}

bool CResourceZip::GoToEntry(int index)
{
    if (!m_hZip || index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    unz_file_pos pos;
    pos.pos_in_zip_directory = m_entries[static_cast<size_t>(index)].posInDir;
    pos.num_of_file = m_entries[static_cast<size_t>(index)].numFile;
    return unzGoToFilePos(Zip(m_hZip), &pos) == UNZ_OK;
}

BOOL CResourceZip::GetEntry(int index, zip_entry_info* info)
{
    if (!info || !m_hZip)
        return FALSE;
    if (index == -1)
    {
        info->index = GetEntryCount();
        return TRUE;
    }
    if (!GoToEntry(index))
        return FALSE;

    unz_file_info fileInfo;
    char name[1024];
    if (unzGetCurrentFileInfo(Zip(m_hZip), &fileInfo, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
        return FALSE;
    name[sizeof(name) - 1] = 0;

    memset(info, 0, sizeof(*info));
    info->index = index;
    ConvertName(name, fileInfo.flag, info->name, static_cast<int>(sizeof(info->name) / sizeof(info->name[0])));
    // The low byte of the external attributes holds the DOS attributes.
    info->attr = fileInfo.external_fa & 0xFF;
    info->mtime = FromDosTime(fileInfo.dosDate);
    info->atime = info->mtime;
    info->ctime = info->mtime;
    info->comp_size = fileInfo.compressed_size;
    info->unc_size = fileInfo.uncompressed_size;
    return TRUE;
}

void CResourceZip::SetSearch(int matchMode, int startIndex, const wchar_t* pattern)
{
    m_nMatchMode = matchMode;
    m_nSearchIndex = startIndex;
    m_szPattern[0] = 0;
    if (pattern)
    {
        wcsncpy(m_szPattern, pattern, kMaxPattern);
        m_szPattern[kMaxPattern] = 0;
    }
}

BOOL CResourceZip::FindNextEntry(zip_entry_info* info)
{
    if (!info || !m_hZip || m_entries.empty())
        return FALSE;
    const int count = GetEntryCount();
    for (int i = m_nSearchIndex < 0 ? 0 : m_nSearchIndex; i < count; ++i)
    {
        zip_entry_info entry;
        if (!GetEntry(i, &entry) || IsDirectoryEntry(entry))
            continue;
        bool match;
        if (m_nMatchMode == MatchSuffix)
            match = EndsWithNoCase(entry.name, m_szPattern);
        else if (m_nMatchMode == MatchSubstring)
            match = FindNoCase(entry.name, m_szPattern) != nullptr;
        else
            match = StartsWithNoCase(entry.name, m_szPattern);
        if (match)
        {
            m_nSearchIndex = i;
            *info = entry;
            return TRUE;
        }
    }
    return FALSE;
}

BYTE* CResourceZip::ExtractEntry(int index)
{
    zip_entry_info entry;
    if (!GetEntry(index, &entry) || IsDirectoryEntry(entry) || entry.unc_size > 0x7FFFFFF0u)
        return nullptr;
    const unsigned size = entry.unc_size;
    BYTE* buffer = static_cast<BYTE*>(calloc(static_cast<size_t>(size) + 10, 1));
    if (!buffer)
        return nullptr;

    // GetEntry left the archive at this entry.
    unzFile zip = Zip(m_hZip);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
    {
        free(buffer);
        return nullptr;
    }
    const int got = unzReadCurrentFile(zip, buffer, size + 2);
    // Closing after the whole entry was read is where the CRC is checked.
    const int closed = unzCloseCurrentFile(zip);
    if (got < 0 || static_cast<unsigned>(got) != size || closed != UNZ_OK)
    {
        free(buffer);
        return nullptr;
    }
    return buffer;
}
