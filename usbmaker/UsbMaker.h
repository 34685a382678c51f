// The USB boot-disk maker page: makes one stick at a time (the single page,
// three sub-tabs) or several at once (the batch page). Every control is made
// in code and hidden; the page state and the sub-tab decide which show.
// The loader thread prepares the page once both start-up events are set.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <vector>

#include "catalog/CatalogRecords.h"
#include "catalog/DownloadSequence.h"
#include "disk/UsbDiskManager.h"
#include "framework/Array.h"
#include "framework/Dialog.h"
#include "ui/AdvancedEdit.h"
#include "ui/ColorButton.h"
#include "ui/ColorText_Static.h"
#include "ui/FakeCombo.h"
#include "ui/GIFControl.h"
#include "ui/MyBatUsbListbox.h"
#include "ui/MyRadioButton.h"
#include "ui/MyUsbOsListbox.h"
#include "ui/MyusbListbox.h"
#include "ui/PicStaticCtrl.h"
#include "ui/xSkinButton.h"

class CMenuXP;

// One local partition offered for the local boot entry.
struct local_part_info {
    CString drive;       // "D:"
    CString free_text;   // free space as a size text
    CString size_text;   // partition size as a size text
    CString state_text;  // where it lies, or that the entry is installed
};

// The menu line of a local partition.
CString FormatLocalPartText(const local_part_info& part);

class CUsbMaker : public CDialogEx, public CDownloadSequenceHost {
public:
    enum { IDD = 131 };
    enum {
        kHomeId = 11109,
        kSubTab0Id = 10527,
        kSubTab1Id = 10528,
        kSubTab2Id = 10529,
        kHelpId = 10507,
        kDiskListId = 10508,
        kAllDisksId = 1020,
        kDiskMenuButtonId = 10722,
        kDiskTextId = 10618,
        kChoiceB0Id = 10524,
        kChoiceA0Id = 10520,
        kMakeMode0Id = 10510,
        kStartId = 10501,
        kBatchPageId = 10906,
        kBatchAllId = 10910,
        kBatchEjectId = 10915,
        kBatchClearId = 10914,
        kBatchListId = 10907,
        kBatchMethodId = 10911,
        kBatchOptionId = 10912,
        kBatchSlotsId = 10913,
        kBatchToolsId = 10904,
        kBatchCommandId = 10905,
        kBatchStartId = 10901,
        kSinglePageId = 10908,
        kSubTab1Radio0Id = 10530,
        kSubTab1Radio1Id = 10531,
        kImageFileEditId = 10619,
        kBrowseId = 10532,
        kDefaultImageId = 10534,
        kOpenFolderId = 10536,
        kToolWindowOptionId = 10535,
        kLocalPartButtonId = 10723,
        kLocalPartTextId = 10621,
        kLocalNumberId = 10620,
        kBootEntryId = 10509,
        kFileSystemToolId = 10506,
        kSizedMakeId = 10516,
        kMakeImageFileId = 10533,
        kToolsId = 10514,
        kDiskCommandId = 10505,
        kLinkId = 10515,
        kWithoutImageId = 10503,
        kWithImageId = 10502,
        kListAButtonId = 10720,
        kListBButtonId = 10721,
        kListAId = 10718,
        kListBId = 10719,
        kToolPerDisk0Id = 10615,
        kToolPerDisk1Id = 10616,
        kFirstDiskItemId = 10800,
        kFirstLocalPartItemId = 10850,
        kMaxDiskItems = 5,
        kMaxLocalPartItems = 10,
    };
    // What the job placeholders of later work have started, in order.
    enum JobThread { kMakeThread = 1, kImageFileThread, kBootEntryThread, kBatchPoolThread };

    explicit CUsbMaker(CWnd* pParent = nullptr);
    ~CUsbMaker() override;

    // The page's loader; started by the main window the first time the USB
    // tile is clicked, with the page as argument.
    static DWORD WINAPI LoadPageThread(LPVOID param);
    void LoadPage();
    // Reads the USB disks again (UM_USB_INIT, device notices, 1020); while a
    // job thread runs it only counts changes for the batch results.
    void RefreshDiskList();
    // Fills both image lists from the catalogue (loader, UM_CATALOG_READY).
    void FillImageLists();
    void StopImageDownloads();

    void SetPageState(int state, BOOL refresh);
    void SelectSubTab(int n);
    // The local partitions offered for the local boot entry (loader step).
    void BuildLocalParts();

    // The start commands' job thread (PrepareThread: the downloads).
    static DWORD WINAPI PrepareThread(LPVOID param);
    void BuildImageTasks();

    // The controls that state `state` (and for state 1, sub-tab `subTab`) shows.
    std::vector<CWnd*> ControlsOf(int state, int subTab);

    // Members, as their owner sets them.
    CUsbDiskManager m_UsbDiskManager;
    CMyusbListbox m_listUsbDisks;
    CMyBatUsbListbox m_listBatch;
    CMyUsbOsListbox m_listImagesA;
    CMyUsbOsListbox m_listImagesB;
    int m_nImageList;
    BOOL m_bHideModeButtons;
    int m_nChosenImage;
    int m_nPageState;
    int m_nSubTab;
    int m_nMakeMode;
    int m_nJobKind;
    int m_nChoiceA;
    int m_nChoiceB;
    int m_nMakeOption;
    int m_nBatchMethod;
    int m_nBatchSlots;
    HANDLE m_hBatchSemaphore;
    BOOL m_bBatchPage;
    BOOL m_bBatchResultsShown;
    int m_nDiskChangesSinceBatch;
    BOOL m_bShowAllDisks;
    CMenuXP* m_pPopupMenu;
    CString m_strDiskPath;
    int m_nDiskNumber;
    CString m_strTargetRoot;
    BOOL m_bWithImage;
    BOOL m_bSizedPartition;
    BOOL m_bBusy;
    BOOL m_bMaking;
    BOOL m_bDownloading;
    BOOL m_bCopying;
    CString m_strCopyName;
    CString m_strImageFile;
    CString m_strDefaultImageFile;
    BOOL m_bUseDefaultImageFile;
    BOOL m_bImageChoice;
    CArray<local_part_info> m_localParts;
    int m_nChosenLocalPart;
    int m_nPerDiskTool;
    BOOL m_bPerDiskToolRunning;
    HANDLE m_hOsImageReady;
    HANDLE m_hSecondImageReady;
    CRITICAL_SECTION m_csToolRun;
    CRITICAL_SECTION m_csBatchList;
    CRITICAL_SECTION m_csPackPe0;
    CRITICAL_SECTION m_csPackPe2;
    CRITICAL_SECTION m_csToolWindow;
    CRITICAL_SECTION m_csErrorDialog;
    CRITICAL_SECTION m_csDiskSignature;
    CRITICAL_SECTION m_csImageBuild;
    CString m_strKindText1;
    CString m_strKindText2;
    CString m_strKindText3;

    HANDLE m_hLoadThread;
    HANDLE m_hPrepareThread;

    // The page's download sequence (shared with the other pages' downloads).
    CDownloadSequence m_download;

    // Controls.
    CGIFControl m_gifLoading;
    CColorText_Static m_loadingText;
    CxSkinButton m_btnHome;
    CPicStaticCtrl m_picSide;
    CxSkinButton m_btnSubTab[3];
    CxSkinButton m_btnHelp;
    CxSkinButton m_chkAllDisks;
    CxSkinButton m_btnDiskMenu;
    CColorText_Static m_diskText;
    CxSkinButton m_radioChoiceB[3];
    CxSkinButton m_radioChoiceA[3];
    CxSkinButton m_radioMakeMode[3];
    CxSkinButton m_btnStart;
    CxSkinButton m_chkBatchPage;
    CxSkinButton m_chkBatchAll;
    CColorButton m_btnBatchEject;
    CxSkinButton m_chkBatchClear;
    CFakeCombo m_comboBatch[3];
    CxSkinButton m_btnBatchTools;
    CxSkinButton m_btnBatchCommand;
    CxSkinButton m_btnBatchStart;
    CxSkinButton m_chkSinglePage;
    CxSkinButton m_radioSubTab1[2];
    CAdvancedEdit m_editImageFile;
    CxSkinButton m_btnBrowse;
    CxSkinButton m_chkDefaultImage;
    CxSkinButton m_btnOpenFolder;
    CxSkinButton m_chkToolWindowOption;
    CxSkinButton m_btnStart1;
    CxSkinButton m_btnLocalPartMenu;
    CColorText_Static m_localPartText;
    CAdvancedEdit m_editLocalNumber;
    CxSkinButton m_btnBootEntry;
    CxSkinButton m_btnFileSystemTool;
    CxSkinButton m_btnSizedMake;
    CxSkinButton m_btnMakeImageFile;
    CxSkinButton m_btnTools;
    CxSkinButton m_btnDiskCommand;
    CxSkinButton m_btnLink;
    CxSkinButton m_btnWithoutImage;
    CxSkinButton m_btnWithImage;
    CMyRadioButton m_radioListA;
    CMyRadioButton m_radioListB;
    CGIFControl m_gifBusy;
    CColorText_Static m_statusText;
    CColorText_Static m_statusText2;

    // The job threads of later work are placeholders: what was started, in
    // order, and the disk path the job carried.
    struct StartedJob {
        int thread;
        int jobKind;
        CString diskPath;
    };
    std::vector<StartedJob> StartedJobs();
    // Tests: the tracked popup menu's window appeared (UI thread only).
    BOOL IsMenuTracked() const { return m_pPopupMenu != nullptr; }

    // --- make steps: console tools, disk steps, staging and image copies ---
    // (UsbMakeSteps.cpp, UsbStaging.cpp)
    // Runs a format-and-write tool of the work folder on disk `disk`, showing
    // its dots as percent; FALSE when it could not be run at all.
    BOOL RunConsoleTool(const int& disk, const CString& toolPath, const CString& caption, const CString& nameOverride);
    BOOL BatchRunConsoleTool(CMyBATWORKINGITEM* item, const int& disk, const CString& toolPath, const CString& caption,
                             const CString& nameOverride);
    // 0 size found, 1 the repeated preparation failed, 2 refused, 3 no number.
    int ToolSizeInMegabytes(CString program, int disk, int* sizeMb);
    // 0 on success: the device node restarted, or the restart tool's exit code.
    int ReattachDisk(const CString& diskPath);
    // Copies the record's download to target. The result is TRUE whenever
    // the copy was attempted; `copied` (when given) says whether it was made.
    BOOL CopyWithProgress(const COnlinefileinfo& record, const CString& target, BOOL* copied = nullptr);
    BOOL BatchCopyWithProgress(const COnlinefileinfo& record, const CString& target, CMyBATWORKINGITEM* item,
                               BOOL* copied = nullptr);
    BOOL StageAndPackRecord(int peIndex, const CString& target, BOOL option);
    BOOL StageRecordFiles(int peIndex, const CString& staging, BOOL option);
    BOOL BatchStageAndPackRecord(CMyBATWORKINGITEM* item, int peIndex, const CString& target, BOOL extra);
    BOOL BatchStageRecordFiles(CMyBATWORKINGITEM* item, int peIndex, const CString& staging, BOOL extra);
    BOOL BuildImageFile(const CString& target, const CString& option);
    BOOL StageImageFiles(const CString& staging);
    static DWORD WINAPI ImageFileThread(LPVOID param);
    void MakeImageFileJob();
    // --- end of make steps ---

    // CDownloadSequenceHost
    void PostTaskEnded(WPARAM wParam, LPARAM lParam) override;
    void OnFileStarting(const COnlinefileinfo& file) override;
    void OnFileDone() override;
    void OnAllPresent() override;
    void OnRunStopped(LPARAM reason) override;
    void OnProgress(int percent, LONG speed, LONGLONG remainingSeconds) override;
    void OnVerifying(const COnlinefileinfo& file) override;
    void OnVerifyProgress(int percent) override;
    void Report(const CString& text) override;
    // A failing PE file ends the job; any other file is given up and the job goes on.
    BOOL IsRequired(const COnlinefileinfo& file) override { return file.m_bPeRequired; }
    // This page draws every link from the primary list.
    BOOL UsesListB(const COnlinefileinfo&) override { return FALSE; }
    CString MirrorUrl(const COnlinefileinfo& file, const CString& url) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnPaint() override;
    // A page never closes itself: only the main window ends.
    void OnOK() override {}
    void OnCancel() override {}

    void OnToggleAllDisks();
    void OnStartMake();
    void OnMakeWithImage();
    void OnMakeWithoutImage();
    void OnMakeSizedPartition();
    void OnMakeImageFile();
    void OnToggleDefaultImageFile();
    void OnBrowseImageFile();
    void OnOpenImageFolder();
    void OnDiskMenu();
    void OnChooseDisk(UINT id);
    void OnLocalPartMenu();
    void OnChooseLocalPart(UINT id);
    void OnToolsMenu();
    void OnImageListA();
    void OnImageListB();
    void OnBatchPage();
    void OnSinglePage();
    // The modal help on the keys that open a machine's boot menu.
    void OnShowHotkeyHelp();
    LRESULT OnBatchItemStatus(WPARAM wParam, LPARAM lParam);

private:
    void CreateControls();
    void CreateSkinButton(CxSkinButton& button, UINT id, const RECT& rect, DWORD style, const wchar_t* caption,
                          const wchar_t* skin);
    void ShowControls(const std::vector<CWnd*>& controls, int show);
    void EnableStartControls(BOOL enable);
    void CloseTrackedMenu();
    // A popup of the page's menu look with `texts` as items from firstId.
    void TrackListMenu(const std::vector<CString>& texts, UINT firstId, UINT defaultId);
    void StartJob();
    // The chosen row's disk, unless there is none, its path is empty or it
    // holds the running program (each explained in a box).
    BOOL CheckChosenDisk(CString* pPath, int* pDiskNumber);
    // Stands in for a job thread of later work.
    void StartJobThread(int thread);
    void SetStatus(int line, const CString& text);
    // Runs fn on the page's thread (at once when already there).
    void OnPage(const std::function<void()>& fn);
    void ShowNoDiskText();
    void SetEventsBehindCursor();
    int KindOf(const COnlinefileinfo* file);
    // Appends when the record must be fetched; else reports it present and
    // sets the kind's event.
    void QueueIfNeeded(COnlinefileinfo& file, int kind);

    LOGFONTW m_paintFont;
    CRITICAL_SECTION m_csJobs;
    std::vector<StartedJob> m_startedJobs;
    std::vector<std::pair<COnlinefileinfo*, int>> m_kinds;
    const COnlinefileinfo* m_pCurrentFile;
    bool m_bMakeStarted;  // under m_csJobs
};
