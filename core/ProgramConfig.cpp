#include "core/ProgramConfig.h"

#include <windows.h>

#include "core/Literal.h"

// The build passes the value it enciphered the skin pack with.
#ifndef QUORVAN_SKIN_PASSWORD
#define QUORVAN_SKIN_PASSWORD "qv-skin-2026"
#endif

namespace {

CString FromEnvironment(const wchar_t* name, const wchar_t* fallback) {
    wchar_t value[512];
    DWORD n = GetEnvironmentVariableW(name, value, 512);
    if (n > 0 && n < 512)
        return CString(value);
    return CString(fallback);
}

}  // namespace

CString ConfiguredIniKey() {
    return FromEnvironment(LW(L"QUORVAN_INI_KEY"), LW(L"qv#ini@7Rk2"));
}

CString ConfiguredSettingsKey() {
    return FromEnvironment(LW(L"QUORVAN_SETTINGS_KEY"), LW(L"qv#cfg@3Lm9"));
}

CString ConfiguredSkinPassword() {
    return CString(LW(L"" QUORVAN_SKIN_PASSWORD));
}
