/*
 * Calls UxTheme functions through pointers looked up at run time. Load must run first: it sets the
 * module handle that Bind needs, and Bind keeps each pointer it finds in g_entries under its Entry
 * index. The wrappers ask Bind for their pointer and return a failure value when there is none.
 * UseVisualStyles gathers the facts, passes them to DecideVisualStyles and keeps the first answer
 * for the life of the process. Free clears the pointers along with the handle, so a later Load
 * binds afresh.
 */
#include "ui/VisualStylesHelper.h"

#include <shlwapi.h>

#include <initializer_list>

#include "core/Literal.h"

namespace {

HMODULE g_hUxTheme = NULL;

// The entry points bound so far; forgotten when the module is freed.
enum Entry
{
    kOpenThemeData,
    kCloseThemeData,
    kDrawThemeBackground,
    kGetThemeColor,
    kIsAppThemed,
    kGetCurrentThemeName,
    // Sizes g_entries, so it must stay last; a new entry point goes above it.
    kEntryCount
};
void* g_entries[kEntryCount] = {};

// One entry point of the module, bound on first use; NULL when it cannot be.
template <typename Fn>
Fn Bind(Entry entry, const char* name)
{
    // A failed lookup stays null and is tried again on the next call.
    if (g_entries[entry] == nullptr && g_hUxTheme != NULL)
        g_entries[entry] = reinterpret_cast<void*>(::GetProcAddress(g_hUxTheme, name));
    // Nothing checks this cast: Fn must match the exported function's parameters and calling
    // convention.
    return reinterpret_cast<Fn>(g_entries[entry]);
}

DWORD ComCtlMajorVersion()
{
    // Finds only a copy already loaded in the process and adds no reference, so there is nothing
    // to free. Every failure here gives 0, which DecideVisualStyles takes as too old.
    HMODULE comctl = ::GetModuleHandleW(LW(L"comctl32.dll"));
    if (comctl == NULL)
        return 0;
    auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void*>(::GetProcAddress(comctl, LA("DllGetVersion"))));
    if (getVersion == nullptr)
        return 0;
    DLLVERSIONINFO info = {};
    // DllGetVersion reads cbSize to learn which form of the structure it was given.
    info.cbSize = sizeof(info);
    if (FAILED(getVersion(&info)))
        return 0;
    return info.dwMajorVersion;
}

}  // namespace

BOOL VisualStylesHelper::Load()
{
    // A repeated call keeps the handle it has, so a single Free undoes any number of Loads.
    if (g_hUxTheme == NULL)
        g_hUxTheme = ::LoadLibraryW(LW(L"UxTheme.dll"));
    return g_hUxTheme != NULL;
}

void VisualStylesHelper::Free()
{
    if (g_hUxTheme != NULL)
    {
        // These pointers lead into the module and would dangle once it is unloaded.
        for (void*& entry : g_entries)
            entry = nullptr;
        ::FreeLibrary(g_hUxTheme);
        g_hUxTheme = NULL;
    }
}

HMODULE VisualStylesHelper::Module()
{
    return g_hUxTheme;
}

HTHEME VisualStylesHelper::OpenThemeData(HWND hwnd, LPCWSTR pszClassList)
{
    using Fn = HTHEME(WINAPI*)(HWND, LPCWSTR);
    Fn fn = Bind<Fn>(kOpenThemeData, LA("OpenThemeData"));
    return fn != nullptr ? fn(hwnd, pszClassList) : NULL;
}

HRESULT VisualStylesHelper::CloseThemeData(HTHEME hTheme)
{
    using Fn = HRESULT(WINAPI*)(HTHEME);
    Fn fn = Bind<Fn>(kCloseThemeData, LA("CloseThemeData"));
    return fn != nullptr ? fn(hTheme) : E_FAIL;
}

HRESULT VisualStylesHelper::DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId,
                                                const RECT* pRect, const RECT* pClipRect)
{
    using Fn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
    Fn fn = Bind<Fn>(kDrawThemeBackground, LA("DrawThemeBackground"));
    return fn != nullptr ? fn(hTheme, hdc, iPartId, iStateId, pRect, pClipRect) : E_FAIL;
}

HRESULT VisualStylesHelper::GetThemeColor(HTHEME hTheme, int iPartId, int iStateId, int iPropId,
                                          COLORREF* pColor)
{
    using Fn = HRESULT(WINAPI*)(HTHEME, int, int, int, COLORREF*);
    Fn fn = Bind<Fn>(kGetThemeColor, LA("GetThemeColor"));
    return fn != nullptr ? fn(hTheme, iPartId, iStateId, iPropId, pColor) : E_FAIL;
}

BOOL VisualStylesHelper::IsAppThemed()
{
    using Fn = BOOL(WINAPI*)();
    Fn fn = Bind<Fn>(kIsAppThemed, LA("IsAppThemed"));
    return fn != nullptr ? fn() : FALSE;
}

HRESULT VisualStylesHelper::GetCurrentThemeName(LPWSTR pszThemeFileName, int cchMaxNameChars,
                                                LPWSTR pszColorBuff, int cchMaxColorChars,
                                                LPWSTR pszSizeBuff, int cchMaxSizeChars)
{
    using Fn = HRESULT(WINAPI*)(LPWSTR, int, LPWSTR, int, LPWSTR, int);
    Fn fn = Bind<Fn>(kGetCurrentThemeName, LA("GetCurrentThemeName"));
    return fn != nullptr ? fn(pszThemeFileName, cchMaxNameChars, pszColorBuff, cchMaxColorChars,
                              pszSizeBuff, cchMaxSizeChars)
                         : E_FAIL;
}

BOOL VisualStylesHelper::DecideVisualStyles(DWORD dwComCtlMajor, LPCWSTR pszColorScheme,
                                            BOOL bAppThemed, BOOL bModuleLoaded)
{
    // An empty scheme name passes this test but matches none of the names below, so it also ends
    // in FALSE.
    if (dwComCtlMajor < 6 || !bAppThemed || !bModuleLoaded || pszColorScheme == NULL)
        return FALSE;
    for (LPCWSTR scheme : {LW(L"normalcolor"), LW(L"homestead"), LW(L"metallic")})
        if (lstrcmpiW(pszColorScheme, scheme) == 0)
            return TRUE;
    return FALSE;
}

BOOL VisualStylesHelper::UseVisualStyles()
{
    // Initialised on the first call only, so Load has to come before it; otherwise FALSE is kept
    // even if the module is loaded later.
    static const BOOL use = [] {
        const BOOL loaded = g_hUxTheme != NULL;
        wchar_t scheme[MAX_PATH] = {};
        if (loaded && FAILED(GetCurrentThemeName(NULL, 0, scheme, MAX_PATH, NULL, 0)))
            scheme[0] = L'\0';
        return DecideVisualStyles(ComCtlMajorVersion(), scheme, loaded && IsAppThemed(), loaded);
    }();
    return use;
}
