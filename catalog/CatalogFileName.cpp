#include "catalog/CatalogFileName.h"

#include <windows.h>

#include "core/Literal.h"

namespace {

// The system opens a device, not a file, for these names, whatever extension
// follows and however many dots and spaces end the part before it.
bool IsReservedDeviceName(const CString& name) {
    CString stem = name;
    const int dot = stem.Find(L'.');
    if (dot >= 0)
        stem = stem.Left(dot);
    stem.TrimRight(LW(L" ."));
    stem.MakeUpper();
    for (const wchar_t* device :
         {LW(L"CON"), LW(L"PRN"), LW(L"AUX"), LW(L"NUL"), LW(L"CONIN$"), LW(L"CONOUT$")}) {
        if (stem == device)
            return true;
    }
    // The serial and parallel ports: a digit, or a superscript one to three.
    if (stem.GetLength() == 4 && (stem.Left(3) == LW(L"COM") || stem.Left(3) == LW(L"LPT"))) {
        const wchar_t n = stem[3];
        return (n >= L'0' && n <= L'9') || n == 0x00B9 || n == 0x00B2 || n == 0x00B3;
    }
    return false;
}

}  // namespace

const wchar_t* CatalogFileNameProblem(const CString& name, const CString& folder) {
    if (name.IsEmpty())
        return LW(L"empty file name");
    if (name.Find(LW(L"..")) >= 0)
        return LW(L"file name holds \"..\"");
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c = name[i];
        if (c == L':')
            return LW(L"file name holds a drive or stream colon");
        if (c == L'\\' || c == L'/')
            return LW(L"file name holds a path separator");
        if (c < 0x20)
            return LW(L"file name holds a control character");
    }
    if (IsReservedDeviceName(name))
        return LW(L"file name is a reserved device name");
    const int joined = folder.IsEmpty() ? name.GetLength() : folder.GetLength() + 1 + name.GetLength();
    if (joined >= MAX_PATH)
        return LW(L"path too long");
    return nullptr;
}
