/*
 * Decides whether an update target may be opened and gives its full form. Web addresses pass at
 * once, while file targets are checked and then matched against or joined to the module folder.
 * The output is written only on success.
 */
#include "wizard/UpdateTarget.h"

#include "core/Literal.h"

namespace {

bool StartsWithNoCase(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() && text.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// A ".." part anywhere, or a trailing one, could climb out of the folder.
bool HasParentPart(const CString& path) {
    // The added separators let one search find ".." at the start, middle or end, while a name such
    // as a..b does not match.
    CString padded = CString(LW(L"\\")) + path + LW(L"\\");
    return padded.Find(LW(L"\\..\\")) >= 0;
}

}  // namespace

BOOL ResolveUpdateTarget(const CString& target, const CString& moduleDir, CString* pOpen) {
    if (target.IsEmpty())
        return FALSE;
    if (StartsWithNoCase(target, LW(L"http://")) || StartsWithNoCase(target, LW(L"https://"))) {
        if (pOpen)
            *pOpen = target;
        return TRUE;
    }
    if (moduleDir.IsEmpty())
        return FALSE;
    CString path = target;
    path.Replace(L'/', L'\\');
    if (HasParentPart(path))
        return FALSE;
    CString folder = moduleDir;
    folder.TrimRight(L'\\');
    CString full;
    // The separator is part of the prefix: with the folder C:\App, the path C:\App2\x.exe does not
    // match and is then refused for its colon.
    if (StartsWithNoCase(path, folder + LW(L"\\"))) {
        full = path;
    } else {
        // Relative only: no drive, no stream, no share, no rooted path.
        if (path.Find(L':') >= 0 || path[0] == L'\\')
            return FALSE;
        full = folder + LW(L"\\") + path;
    }
    // Refuses the bare folder with no name after it. The colon search starts behind the folder, so
    // the drive's own colon is not counted.
    if (full.GetLength() <= folder.GetLength() + 1 || full.Find(L':', folder.GetLength()) >= 0)
        return FALSE;
    if (pOpen)
        *pOpen = full;
    return TRUE;
}
