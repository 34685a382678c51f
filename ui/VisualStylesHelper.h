// Themed drawing for the combo family through UxTheme.dll, which is loaded
// at start-up (Load) and freed at exit (Free). Its functions are bound on
// first use; one that cannot be bound does nothing and fails.
#pragma once

#include <windows.h>

#include <uxtheme.h>

class VisualStylesHelper
{
public:
    // LoadLibrary by name; FALSE when the module is missing.
    static BOOL Load();
    static void Free();
    static HMODULE Module();

    // Themed drawing is used when the common controls are version 6, the
    // theme's colour scheme is one of the three standard ones, the
    // application is themed and the module is loaded. Decided once.
    static BOOL UseVisualStyles();

    static HTHEME OpenThemeData(HWND hwnd, LPCWSTR pszClassList);
    static HRESULT CloseThemeData(HTHEME hTheme);
    static HRESULT DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId,
                                       const RECT* pRect, const RECT* pClipRect);
    static HRESULT GetThemeColor(HTHEME hTheme, int iPartId, int iStateId, int iPropId,
                                 COLORREF* pColor);
    static BOOL IsAppThemed();
    static HRESULT GetCurrentThemeName(LPWSTR pszThemeFileName, int cchMaxNameChars,
                                       LPWSTR pszColorBuff, int cchMaxColorChars,
                                       LPWSTR pszSizeBuff, int cchMaxSizeChars);

    // The decision itself, from its four facts (for tests).
    static BOOL DecideVisualStyles(DWORD dwComCtlMajor, LPCWSTR pszColorScheme, BOOL bAppThemed,
                                   BOOL bModuleLoaded);
};
