#pragma once

#include <windows.h>

#include "framework/Array.h"
#include "framework/String.h"

// One file found by ListFolderFiles.
struct _File_PATH_INFO
{
    CString strPath;
    ULONGLONG nSize = 0;
};

// Removes a folder with everything below it, read-only and hidden entries
// included. FALSE for a null path, a path that is not a folder, or the first
// entry that could not be deleted.
BOOL DeleteDirectoryTree(const wchar_t* folder);

// 0 for a null path or a folder; 1 when the file does not exist; else the
// result of deleting it (read-only files too).
BOOL ForceDeleteFile(const wchar_t* path);

// Result codes of CopyFileMakeDir and MoveFileMakeDir; any other value is the
// system call's result (non-zero on success).
enum
{
    kCopySourceMissing = -1,
    kCopySourceIsFolder = -2,
    kCopyTargetExists = -3,
    kCopyNoTargetFolder = -4,
};

// Copies source to target, creating the target's folder with its parents.
// A target that is an existing folder receives the file under its own name.
int CopyFileMakeDir(const wchar_t* source, const wchar_t* target, BOOL failIfExists);
// Moves source to target (replacing it), with the same folder rules.
int MoveFileMakeDir(const wchar_t* source, const wchar_t* target);

// Appends every file below folder, sub-folders included, in the system's order.
// Folder links and junctions are not followed, and a folder reached again
// through a link is listed only once.
void ListFolderFiles(const wchar_t* folder, CArray<_File_PATH_INFO>& files);

// 0 when the file cannot be examined.
ULONGLONG GetFileSize64(const wchar_t* path);

// The path without its last component (and without a trailing backslash; a
// root keeps its backslash).
CString GetFolderPart(const wchar_t* path);
// The last component.
CString GetFileNamePart(const wchar_t* path);
// The extension with its dot; empty when there is none.
CString GetExtensionPart(const wchar_t* path);

// Creates a folder with all missing parents; TRUE when it is a folder afterwards.
BOOL CreateFolderTree(const wchar_t* folder);
