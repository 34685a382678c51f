// The program's only top-level window: a skinned frame with a header, the
// home view with its tiles, and eight child pages stacked below the header,
// one of which (or the home view) shows at a time. It routes the program's
// private messages, sends the usage reports through its hidden browser and
// runs the version check.
#pragma once

#include <vector>

#include "framework/Dialog.h"
#include "ui/PicStaticCtrl.h"
#include "ui/WebBrowser2.h"
#include "ui/xSkinButton.h"

class COsinfoDlg;
class CbackupDlg;
class COsSelectDlg;
class COsDownloadDlg;
class CRebootDlg;
class CUsbMaker;
class CGhostDlg;
class CManualDlg;
class CAdInfo;
struct tagReportEventItem;

class CQuorvanDlg : public CDialogEx {
public:
    enum { IDD = 102 };
    // What m_nTopPage holds: the home view, else the tile whose page shows.
    enum {
        kHomeView = 102,
        kInstallTile = 10104,
        kUsbTile = 10105,
        kGhostTile = 10106,
        kManualTile = 10107,
    };

    explicit CQuorvanDlg(CWnd* pParent = nullptr);
    ~CQuorvanDlg() override;


    // Shows the home view (102) or a top-level page (a tile's command id).
    void SwitchPage(int id);
    void UpdateBackupFolderLink();
    // On the report thread: one report, under m_reportLock, at least one
    // second after the previous one; frees the item.
    void SendEventReport(tagReportEventItem* item);
    static DWORD WINAPI ReportEventThread(LPVOID param);

    CxSkinButton m_btnInstall;
    CxSkinButton m_btnUsb;
    CxSkinButton m_btnGhost;
    CxSkinButton m_btnManual;
    CxSkinButton m_btnMinimize;
    CxSkinButton m_btnClose;
    CxSkinButton m_btnTitleLink;
    CxSkinButton m_btnHomeLink;

    COsinfoDlg* m_pOsinfoDlg;
    CbackupDlg* m_pBackupDlg;
    COsSelectDlg* m_pOsSelectDlg;
    COsDownloadDlg* m_pOsDownloadDlg;
    CRebootDlg* m_pRebootDlg;
    CUsbMaker* m_pUsbMaker;
    CGhostDlg* m_pGhostDlg;
    CManualDlg* m_pManualDlg;

    CDialog* m_pCurrentPage;
    CDialog* m_pWizardPage;
    CAdInfo* m_pAdInfo;
    BOOL m_bCatalogShown;
    HICON m_hIcon;
    int m_nTopPage;
    CPicStaticCtrl m_picHeader;
    CPicStaticCtrl m_picHome;
    HANDLE m_hReportThread;
    // The template's hidden web browser (control 1026) for the usage reports.
    CWebBrowser2 m_webBrowser;
    CRITICAL_SECTION m_reportLock;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnRButtonDblClk(UINT nFlags, CPoint point) override;
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData) override;
    void OnClose() override;
    // Esc and Enter are swallowed before they get here; nothing else may
    // end the window through IDOK or IDCANCEL.
    void OnOK() override {}
    void OnCancel() override {}

    void OnInstallTile();
    void OnUsbTile();
    void OnCloseButton();
    LRESULT OnWizardNavigate(WPARAM wParam, LPARAM lParam);
    LRESULT OnBackupOption(WPARAM wParam);
    LRESULT OnHomeButtons(WPARAM wParam, LPARAM lParam);
    LRESULT OnInstallCopy();
    LRESULT OnCheckUpdate();
    LRESULT OnUsbPageReady();
    LRESULT OnCatalogReady();
    LRESULT OnDataFolder();
    LRESULT OnStartDownload();
    LRESULT OnStartDeploy();
    LRESULT OnRebootExit();
    LRESULT OnInstanceProbe();
    LRESULT OnShowDrivePopup();
    LRESULT OnReportEvent(LPARAM lParam);

private:
    void CreateControls();
    // The hidden pages are made once, after the home view first painted, or
    // before a message that may reach them, whichever comes first.
    void CreatePages();
    static bool MayComeBeforePages(UINT message);
    void RepaintChildrenIn(const RECT& painted);
    // Asks before leaving a top-level view whose job runs; FALSE keeps it.
    BOOL MayLeaveTopPage();
    // Stops the jobs of the pages (closing).
    void StopRunningJobs();
    // The update target through the shell, when it is one that may be opened.
    void OpenUpdateTarget();
    // Deletes the drive popup once its workers have stopped.
    void DeleteDrivePopup();
    // Waits, bounded and taking sent messages, for the report threads;
    // FALSE when one still runs.
    BOOL WaitForReportThreads(DWORD timeoutMs);

    // Every report thread still to be waited for at the end (m_hReportThread
    // is the newest); closed at destruction.
    std::vector<HANDLE> m_reportThreads;
    // Set at destruction: reports still waiting for the lock are dropped
    // and the pause after a report ends early.
    volatile LONG m_bReportsClosing;
    HANDLE m_hReportStop;
    bool m_bPagesCreated;
    bool m_bPagesPosted;  // the timer that makes them is set
};
