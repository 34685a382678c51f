#include "core/FileHelpers.h"

#include "core/Literal.h"

#include <shlwapi.h>
#include <wchar.h>

namespace
{
bool EndsWithSeparator(const CString& path)
{
    int n = path.GetLength();
    return n > 0 && (path[n - 1] == L'\\' || path[n - 1] == L'/');
}

CString JoinPath(const wchar_t* folder, const wchar_t* name)
{
    CString path = folder;
    if (!path.IsEmpty() && !EndsWithSeparator(path))
        path += LW(L"\\");
    path += name;
    return path;
}

bool IsDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool IsFolder(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class FindHandle
{
public:
    FindHandle(const wchar_t* pattern, WIN32_FIND_DATAW& data)
        : m_h(FindFirstFileW(pattern, &data))
    {
    }
    ~FindHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            FindClose(m_h);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE; }
    bool Next(WIN32_FIND_DATAW& data) { return FindNextFileW(m_h, &data) != FALSE; }

private:
    HANDLE m_h;
};

// Checks shared by copy and move; fills the final target path. 0 when the
// operation may go ahead.
int PrepareTarget(const wchar_t* source, const wchar_t* target, BOOL failIfExists,
                  CString& finalTarget)
{
    if (source == NULL)
        return kCopySourceMissing;
    DWORD attributes = GetFileAttributesW(source);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kCopySourceMissing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return kCopySourceIsFolder;
    if (target == NULL || target[0] == L'\0')
        return kCopyNoTargetFolder;
    if (failIfExists && GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES)
        return kCopyTargetExists;

    CString folder = GetFolderPart(target);
    if (!folder.IsEmpty() && !IsFolder(folder))
    {
        CreateFolderTree(folder);
        if (!IsFolder(folder))
            return kCopyNoTargetFolder;
    }

    if (IsFolder(target))
        finalTarget = JoinPath(target, GetFileNamePart(source));
    else
        finalTarget = target;
    return 0;
}
}

BOOL DeleteDirectoryTree(const wchar_t* folder)
{
    if (folder == NULL || !IsFolder(folder))
        return FALSE;

    WIN32_FIND_DATAW data;
    FindHandle find(JoinPath(folder, LW(L"*.*")), data);
    if (find.IsValid())
    {
        do
        {
            if (IsDotEntry(data.cFileName))
                continue;
            CString entry = JoinPath(folder, data.cFileName);
            SetFileAttributesW(entry, FILE_ATTRIBUTE_NORMAL);
            BOOL removed;
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                removed = DeleteFileW(entry);
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                // A junction or folder link: remove the link, never what it points to.
                removed = RemoveDirectoryW(entry);
            else
                removed = DeleteDirectoryTree(entry);
            if (!removed)
                return FALSE;
        } while (find.Next(data));
    }
    return RemoveDirectoryW(folder);
}

BOOL ForceDeleteFile(const wchar_t* path)
{
    if (path == NULL)
        return FALSE;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return TRUE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FALSE;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path);
}

int CopyFileMakeDir(const wchar_t* source, const wchar_t* target, BOOL failIfExists)
{
    CString finalTarget;
    int rc = PrepareTarget(source, target, failIfExists, finalTarget);
    if (rc != 0)
        return rc;
    return CopyFileW(source, finalTarget, failIfExists);
}

int MoveFileMakeDir(const wchar_t* source, const wchar_t* target)
{
    CString finalTarget;
    int rc = PrepareTarget(source, target, FALSE, finalTarget);
    if (rc != 0)
        return rc;
    return MoveFileExW(source, finalTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

namespace
{
// A folder's identity: volume and file index, the same through every link to it.
struct FolderId
{
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    bool operator==(const FolderId& o) const
    {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
};

bool ReadFolderId(const wchar_t* folder, FolderId& id)
{
    HANDLE h = CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.indexHigh = info.nFileIndexHigh;
    id.indexLow = info.nFileIndexLow;
    return true;
}

void ListFolderFilesOnce(const wchar_t* folder, CArray<_File_PATH_INFO>& files, CArray<FolderId>& seen)
{
    // A folder reached a second time (a link back up the tree) would list
    // without end: each one is listed once.
    FolderId id;
    if (ReadFolderId(folder, id))
    {
        for (INT_PTR i = 0; i < seen.GetSize(); ++i)
            if (seen[i] == id)
                return;
        seen.Add(id);
    }
    WIN32_FIND_DATAW data;
    FindHandle find(JoinPath(folder, LW(L"*.*")), data);
    if (!find.IsValid())
        return;
    do
    {
        if (IsDotEntry(data.cFileName))
            continue;
        CString entry = JoinPath(folder, data.cFileName);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            // Junctions and folder links point elsewhere; their target is not this tree.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ListFolderFilesOnce(entry, files, seen);
        }
        else
        {
            _File_PATH_INFO info;
            info.strPath = entry;
            info.nSize = ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
            files.Add(info);
        }
    } while (find.Next(data));
}
}

void ListFolderFiles(const wchar_t* folder, CArray<_File_PATH_INFO>& files)
{
    if (folder == NULL)
        return;
    CArray<FolderId> seen;
    ListFolderFilesOnce(folder, files, seen);
}

ULONGLONG GetFileSize64(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path == NULL || !GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return 0;
    return ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

CString GetFolderPart(const wchar_t* path)
{
    if (path == NULL)
        return CString();
    size_t length = wcslen(path);
    if (length < MAX_PATH)
    {
        wchar_t buffer[MAX_PATH];
        wcscpy(buffer, path);
        PathRemoveFileSpecW(buffer);
        return CString(buffer);
    }

    // Beyond the shell function's limit: the same rule by hand.
    CString text = path;
    int slash = text.ReverseFind(L'\\');
    if (slash < 0)
        return CString();
    if (slash == 0)
        return text.Left(1);
    if (slash == 2 && text[1] == L':')
        return text.Left(3);
    return text.Left(slash);
}

CString GetFileNamePart(const wchar_t* path)
{
    if (path == NULL)
        return CString();
    return CString(PathFindFileNameW(path));
}

CString GetExtensionPart(const wchar_t* path)
{
    if (path == NULL)
        return CString();
    return CString(PathFindExtensionW(path));
}

BOOL CreateFolderTree(const wchar_t* folder)
{
    if (folder == NULL || folder[0] == L'\0')
        return FALSE;
    CString path = folder;
    for (int i = 1; i < path.GetLength(); ++i)
    {
        if ((path[i] == L'\\' || path[i] == L'/') && path[i - 1] != L':' && path[i - 1] != L'\\' &&
            path[i - 1] != L'/')
            CreateDirectoryW(path.Left(i), NULL);
    }
    CreateDirectoryW(path, NULL);
    return IsFolder(path);
}
