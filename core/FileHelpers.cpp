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

void ListFolderFiles(const wchar_t* folder, CArray<_File_PATH_INFO>& files)
{
    if (folder == NULL)
        return;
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
            ListFolderFiles(entry, files);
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
