#include "catalog/CatalogFileName.h"

#include <windows.h>

#include "core/Literal.h"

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
    const int joined = folder.IsEmpty() ? name.GetLength() : folder.GetLength() + 1 + name.GetLength();
    if (joined >= MAX_PATH)
        return LW(L"path too long");
    return nullptr;
}
