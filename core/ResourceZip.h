// A zip archive read straight from a blob in memory: entries are found by
// name and unpacked into fresh buffers.
#pragma once

#include <windows.h>

#include <vector>

#include "core/ResourceFile.h"

// One entry of the archive. Zip keeps only the modification time, so all
// three times carry it.
struct zip_entry_info
{
    int index;
    wchar_t name[260];
    DWORD attr;
    FILETIME atime;
    FILETIME ctime;
    FILETIME mtime;
    DWORD comp_size;
    DWORD unc_size;
};

class CResourceZip : public CResourceFile
{
public:
    enum
    {
        MatchPrefix = 0,
        MatchSuffix = 1,
        MatchSubstring = 2,
    };
    static const int kMaxPattern = 519;

    CResourceZip();
    ~CResourceZip() override;

    void Release() override;
    // Both open the archive over the blob; a blob that is not a readable zip
    // archive is released again.
    BOOL LoadFromResource(HMODULE module, UINT_PTR id, const wchar_t* type) override;
    void Attach(BYTE* buffer, int size, BOOL notOwned) override;

    // Entry `index`, or with index -1 the entry count in info.index.
    BOOL GetEntry(int index, zip_entry_info* info);
    // The first file entry from the search index on whose name matches the
    // pattern in the match mode, without regard to case. The search index
    // then names the match, so the same search finds it again.
    BOOL FindNextEntry(zip_entry_info* info);
    // Unpacks a file entry into a malloc'ed buffer of at least its size + 2
    // zero bytes; null for a directory or damaged data.
    BYTE* ExtractEntry(int index);

    // Sets up FindNextEntry; the pattern is cut at kMaxPattern characters.
    void SetSearch(int matchMode, int startIndex, const wchar_t* pattern);
    int GetSearchIndex() const { return m_nSearchIndex; }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }

    // The reading state of the memory stream minizip works through.
    struct MemoryStream
    {
        const BYTE* data;
        unsigned long size;
        unsigned long position;
    };

private:
    bool OpenArchive();
    bool GoToEntry(int index);

    void* m_hZip;   // unzFile
    int m_nMatchMode;
    int m_nSearchIndex;
    wchar_t m_szPattern[kMaxPattern + 1];
    MemoryStream m_stream;
    // Where each entry starts, so an index needs no walk through the archive.
    struct EntryPos
    {
        unsigned long posInDir;
        unsigned long numFile;
    };
    std::vector<EntryPos> m_entries;
};
