// Environment check page: the first step of the install wizard. A worker
// checks the computer line by line and does the work the rest of the install
// builds on: the data folder, the catalogue, the log's place, the drive check
// and the version check. Next opens once a run found the catalogue and a
// data folder on a suitable partition.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/ColorText_Static.h"
#include "ui/GIFControl.h"
#include "ui/HyperLink.h"
#include "ui/MyProgressCtrl.h"
#include "wizard/InstallPage.h"

class COsinfoDlg : public CInstallPage {
public:
    enum { IDD = 130 };
    enum {
        kLines = 9,
        kDataFolderLine = 7,
        kProgressId = 1018,
        kRecheckId = 10108,
        kStatusId = 10110,
        kNoticeId = 10111,
        kFirstLabelId = 10120,
        kFirstValueId = 10140,
    };
    static const COLORREF kLineColour = 0x212121;
    static const COLORREF kFailColour = 0x0000FF;
    static const COLORREF kStatusColour = 0x333333;

    explicit COsinfoDlg(CWnd* pParent = nullptr);
    ~COsinfoDlg() override;

    // The check thread, with the page as argument; started by the main window
    // the first time the install tile is clicked, and by the re-run button.
    static DWORD WINAPI CheckThread(LPVOID param);
    // One whole run of the check, on the calling (worker) thread.
    void RunEnvironmentCheck();
    // Ends the waits of a running check: the program is closing.
    void RequestStop();

    // One check line: its label and value, the value's colour and place.
    struct tagCheckLine {
        CString strLabel;
        CColorText_Static label;
        CString strValue;
        // Line 7 shows its value in m_linkDataDir instead.
        CColorText_Static value;
        BOOL bFailed;
        COLORREF crText;
        CRect rcLine;
        UINT nValueId;
        const LOGFONTW* pFont;
    };

    HANDLE m_hCheckThread;
    HANDLE m_hStopEvent;
    CxSkinButton m_btnRecheck;
    CxSkinButton m_btnNext;
    CGIFControl m_bigAnimation;
    CColorText_Static m_status;
    CColorText_Static m_notice;
    CMyProgressCtrl m_progress;
    tagCheckLine m_lines[kLines];
    CHyperLink m_linkDataDir;
    CGIFControl m_lineAnimations[kLines];
    BOOL m_bFirstRun;
    BOOL m_bRechecked;
    // A run is under way (set by whoever starts the thread, cleared at its end).
    volatile LONG m_bRunning;
    // Called before a re-run re-reads the catalogue (set by the main window):
    // a paused download still points into the old one.
    std::function<void()> m_beforeRecheck;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DrawPageDecoration(CDC& dc) override;

    void OnRecheck();
    void OnNext();

private:
    // Runs fn on the page's thread; nothing when the page is gone.
    void OnPage(const std::function<void()>& fn);
    // Waits for a start-up event; FALSE when the program is closing.
    BOOL WaitOrStop(HANDLE event);
    BOOL Stopping() const;
    HWND MainWindow() const;
    void PostToMain(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    void BeginLine(int line);
    // Sets the line's value, moves the bar and stops the line's animation on
    // its pass or fail picture; a failed value shows in red.
    void EndLine(int line, const CString& value, BOOL passed);
    void ShowValue(int line, const CString& value, BOOL failed);

    LOGFONTW m_lineFont;
    LOGFONTW m_statusFont;
};
