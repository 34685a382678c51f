// The drop-down of CAdvComboBox: a popup under the combo holding a list of
// lines drawn here (CDropListBox) and, when the lines do not all fit, a
// scroll bar (CDropScrollBar). The list holds the mouse capture while the
// pointer is on it, so a click outside closes the drop-down; it lets the
// pointer go while the scroll bar is used. The combo keeps the focus and
// the keyboard throughout.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/Gdi.h"
#include "framework/Wnd.h"
#include "ui/AdvComboBox.h"

class CDropWnd;

class CDropListBox : public CWnd
{
public:
    explicit CDropListBox(CDropWnd* pDropWnd) : m_pDropWnd(pDropWnd) {}

    int GetCurSel() const { return m_nSel; }
    void SetCurSel(int nLine);
    int GetTopIndex() const { return m_nTop; }
    void SetTopIndex(int nLine);
    // The line at a client point, or -1.
    int LineFromPoint(CPoint point) const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CDropWnd;
    void Paint(CDC* pDC);
    BOOL IsOverScrollBar(CPoint screenPoint) const;

    CDropWnd* m_pDropWnd;
    int m_nSel = -1;
    int m_nTop = 0;
    BOOL m_bLettingGo = FALSE;  // capture released on purpose
};

class CDropScrollBar : public CWnd
{
public:
    BOOL Create(const RECT& rect, CWnd* pParentWnd, UINT nID);
    void Sync(int nTop, int nCount, int nPage);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CDropWnd : public CWnd
{
public:
    explicit CDropWnd(CAdvComboBox* pCombo);
    ~CDropWnd() override;

    // Shows the lines under the combo's screen rectangle (above it when the
    // work area has no room below), nVisible lines high at most, without
    // taking the activation. nIndex: each line's item in the combo.
    BOOL Open(const RECT& rcCombo, const std::vector<ComboItem>& lines,
              const std::vector<int>& nIndex, int nSelLine, int nTopLine, int nVisible);

    int GetLineCount() const { return (int)m_list.size(); }
    int GetVisibleLines() const { return m_nVisible; }
    int GetLineHeight() const { return m_nLineHeight; }
    const ComboItem& Line(int nLine) const { return m_list[(size_t)nLine]; }
    // The combo's item shown on a line, or -1.
    int ItemOfLine(int nLine) const;
    int LineOfItem(int nItem) const;
    // Moves the list's selection by nLines (negative: up), skipping disabled
    // lines; it stays where it is when none is found that way.
    void MoveSelection(int nLines);
    int GetTopIndex() const { return m_listbox.GetTopIndex(); }
    void SetTopIndex(int nLine);

    CDropListBox& ListBox() { return m_listbox; }
    CDropScrollBar& ScrollBar() { return m_scrollbar; }
    CAdvComboBox* Combo() const { return m_pCombo; }
    CFont& Font() { return m_font; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    enum
    {
        IDC_DROPLIST = 101,
        IDC_SCROLLBAR = 100,
        kCapturePollTimer = 1,
        kCapturePollMs = 50,
    };

private:
    friend class CDropListBox;
    void OnScroll(UINT nCode);

    CAdvComboBox* m_pCombo;
    std::vector<ComboItem> m_list;
    std::vector<int> m_nIndex;
    CDropListBox m_listbox;
    CDropScrollBar m_scrollbar;
    CFont m_font;
    int m_nLineHeight;
    int m_nVisible;
};
