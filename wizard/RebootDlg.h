// Reboot preparation page, the last install step. It has no buttons: the
// main window starts its worker on UM_START_DEPLOY, which copies the ticked
// user folders into the backup folder, installs the boot entries that start
// the PE package, writes the marker file and the task INI that tell the PE
// environment what to install, waits for the drive check and asks the main
// window to end with a restart. When the boot entries or the task cannot be
// written, what was added is taken back and no restart is asked for.
#pragma once

#include <windows.h>

#include "framework/String.h"
#include "ui/ColorText_Static.h"
#include "ui/GIFControl.h"
#include "wizard/InstallPage.h"

class CRebootDlg : public CInstallPage {
public:
    enum { IDD = 137 };
    enum { kStatusId = 10110 };

    explicit CRebootDlg(CWnd* pParent = nullptr);
    ~CRebootDlg() override;

    // The preparation worker; started by the main window on UM_START_DEPLOY.
    static DWORD WINAPI PrepareThread(LPVOID param);
    // The whole preparation, on the worker thread.
    void PrepareRebootJob();
    // Copies every file below source to target with its path below source,
    // showing label and the count; files of the data and backup folders
    // (which may lie inside a user folder) are left out. The number copied.
    int BackupUserFolder(const CString& source, const CString& target, const CString& label);

    // Never closed: the main window waits on it at the end.
    HANDLE m_hPrepareThread;
    CGIFControl m_animation;
    CColorText_Static m_status;

    // Names the PE environment reads; it must use the same ones.
    static const wchar_t* MarkerFileName();
    static const wchar_t* TaskSectionName();
    // The task INI's keys in writing order; the last only for tab 4.
    static const wchar_t* const* TaskKeys(int* count);

protected:
    BOOL OnInitDialog() override;

private:
    // The status text, set on the page's own thread.
    void SetStatus(const CString& text);
    // The task INI (hidden, every value enciphered); FALSE when it could not
    // be written in full.
    BOOL WriteTaskIni();
    // Takes back the boot entries, shows why and stops the animation on its
    // fail picture; no restart follows.
    void FailPreparation(const CString& why);

    CFont m_statusFont;
};
