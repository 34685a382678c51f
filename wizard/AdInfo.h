// The drive-protection popup: a small window beside the main window that
// lists the volumes whose encryption protection is on, each with a check box,
// and turns protection off on the ticked ones with the system's
// volume-encryption tool, showing each volume's progress until it reports
// protection off. It sets CQuorvanApp::m_hEncryptionCheckDone, which the
// reboot preparation waits for, when it has nothing to list, when its run
// ends, or when the user closes it with its link.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/Dialog.h"
#include "ui/ColorText_Static.h"
#include "ui/MyStaticEx.h"
#include "ui/XListCtrl.h"
#include "ui/xSkinButton.h"

class CAdInfo : public CDialogEx {
public:
    enum { IDD = 158 };
    enum {
        kNoticeId = 10110,
        kListId = 10150,
        kUnprotectId = 10151,
        kCloseLinkId = 10152,
    };
    enum { kWidth = 350, kHeight = 300 };

    CAdInfo();
    // Stops the workers first (bounded): see StopWorkers.
    ~CAdInfo() override;

    static DWORD WINAPI ScanThread(LPVOID param);
    static DWORD WINAPI UnprotectThread(LPVOID param);
    // On the scan thread: one row, pre-ticked, per lettered volume of the
    // inventory whose protection is on (raw status 1).
    void ScanProtectedDrives();
    // On the unprotect thread: turns protection off on the ticked rows and
    // polls them once a second until each reports protection off.
    void UnprotectDrives();
    void InitListColumns();

    // Asks the workers to end and waits for them, up to timeoutMs, taking
    // sent messages meanwhile (they call into this window's thread). TRUE
    // when none runs any more: only then may the object be deleted.
    BOOL StopWorkers(DWORD timeoutMs);

    // A drive text the tool may be given: exactly a letter and a colon.
    static BOOL IsPlainDriveText(const CString& drive);
    // The share still encrypted, read from the tool's status report; FALSE
    // when the report does not hold it.
    static BOOL ReadEncryptedPercent(const CString& statusOutput, int& percent);
    // The tool, under the Windows folder only.
    static CString ToolPath();
    // The tool's relative path under the Windows folder.
    static const wchar_t* ToolRelativePath();

    CxSkinButton m_btnUnprotect;
    CColorText_Static m_notice;
    CXListCtrl m_list;
    CMyStaticEx m_closeLink;
    HANDLE m_hScanThread;
    HANDLE m_hUnprotectThread;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;

    void OnUnprotect();
    void OnClosePopup();

private:
    // Runs fn on the window's thread, for the workers; FALSE when the window
    // is gone or the popup is being stopped.
    BOOL OnWindow(const std::function<void()>& fn);
    BOOL Stopping() const;

    HWND m_hWndForWorkers;  // the window the workers reach; kept after it is gone
    HANDLE m_hStopEvent;
    CBrush m_brBackground;
    LOGFONTW m_noticeFont;
    LOGFONTW m_linkFont;
};
