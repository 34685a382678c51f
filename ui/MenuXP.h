// Owner-drawn popup menus. Each owner-drawn item carries a CMenuXPItem
// record as its item data (a CMenuXPText, or a CMenuXPSeparator for an
// MF_SEPARATOR item); CMenuXP measures and draws the items from their
// records in the menu font and colours, the default item in bold and
// separators as etched lines. The menu owns the records: they are deleted
// with it (ClearItemData).
#pragma once

#include <windows.h>

#include "framework/Gdi.h"
#include "framework/Menu.h"
#include "framework/String.h"

class CMenuXPItem
{
public:
    static const DWORD kMagic = 0x0505A0A0;

    CMenuXPItem();
    // Destroys the icon.
    virtual ~CMenuXPItem();

    CMenuXPItem(const CMenuXPItem&) = delete;
    CMenuXPItem& operator=(const CMenuXPItem&) = delete;

    DWORD m_dwMagicNum;  // kMagic: item data without it is not ours
    UINT m_dwID;
    bool m_bSeparator;
    bool m_bSideBar;     // the menu's vertical side bar
    bool m_bButtonOnly;  // measured square
    CString m_strText;
    HICON m_hIcon;
    int m_nSize;  // item height; the side bar's width

    // The record hung on an item, or NULL when the data is none of ours.
    static CMenuXPItem* FromItemData(ULONG_PTR itemData);
};

class CMenuXPText : public CMenuXPItem
{
public:
    CMenuXPText(UINT nID, LPCWSTR lpszText);
};

class CMenuXPSeparator : public CMenuXPItem
{
public:
    CMenuXPSeparator();
};

class CMenuXP : public CMenu
{
public:
    CMenuXP();
    // Runs ClearItemData, then the menu is destroyed.
    ~CMenuXP() override;

    // The face at LOGFONT height nHeight (the pages pass -13), weight 700
    // when bold.
    BOOL SetMenuFont(int nHeight, LPCWSTR lpszFaceName, BOOL bBold, BOOL bItalic);
    void SetBackColor(COLORREF clr) { m_clrBackGround = clr; }
    void SetSelectedBarColor(COLORREF clr) { m_clrSelectedBar = clr; }

    // Deletes the side-bar bitmap, the record of every owner-drawn item
    // that carries the magic (its item data is cleared), and every submenu
    // that is a CMenuXP (taken out of the menu first).
    void ClearItemData();

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;

    virtual void DrawBackground(CDC* pDC, CRect rect, BOOL bSelected, BOOL bDisabled);
    virtual void DrawButtonFrame(CDC* pDC, CRect rect, BOOL bSelected, BOOL bDisabled,
                                 BOOL bChecked);
    virtual void DrawIcon(CDC* pDC, CRect rect, HICON hIcon, BOOL bDisabled);
    virtual void DrawSideBar(CDC* pDC, CRect rect, const CString& strText);
    virtual void DrawText(CDC* pDC, CRect rect, const CString& strText, BOOL bDefault,
                          BOOL bSelected, BOOL bDisabled);
    virtual void DrawCheckMark(CDC* pDC, CRect rect);
    virtual void DrawMenuText(CDC* pDC, CRect rect, const CString& strText, COLORREF clr);

    CFont m_fontMenu;
    COLORREF m_clrBackGround;
    COLORREF m_clrSelectedBar;
    COLORREF m_clrText;
    COLORREF m_clrSelectedText;
    COLORREF m_clrDisabledText;
    COLORREF m_clrIconArea;
    COLORREF m_clrSideBarStart;
    COLORREF m_clrSideBarEnd;
    HBITMAP m_hBitmap;  // side-bar picture; none unless one is set
    CDC m_memDC;        // holds m_hBitmap while it is drawn from

protected:
    // A bold copy of the menu font into font; FALSE when it cannot be made.
    BOOL MakeBoldFont(CFont& font) const;
};
