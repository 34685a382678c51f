/*
 * Runs the USB maker page: it creates the child controls, shows the set that belongs to the
 * current page state and sub-tab, and turns clicks into make jobs. LoadPage waits for the system
 * information and the catalog, then moves the page from state 0 to state 1. A start command stores
 * the disk and job kind, and StartJob switches to state 3 while BuildImageTasks, on its own
 * thread, queues the needed files. The download sequence then calls back into OnFileStarting,
 * OnFileDone, OnAllPresent or OnRunStopped, which record the next job thread or return to the
 * page. These callbacks reach the controls through OnPage; m_csJobs guards m_bMakeStarted and the
 * list of started jobs, and two events tell when each image file is settled.
 */
#include "usbmaker/UsbMaker.h"

#include "usbmaker/HotkeyDlg.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/FileHelpers.h"
#include "core/Ini.h"
#include "core/Literal.h"
#include "core/Platform.h"
#include "core/QuorvanApp.h"
#include "core/ShellHelpers.h"
#include "core/SkinPack.h"
#include "disk/BootEntries.h"
#include "disk/DiskTexts.h"
#include "ui/MenuXP.h"
#include "ui/MyMemDC.h"
#include "ui/MyMessageBox.h"

namespace {

// A COLORREF is laid out as 0x00BBGGRR, so 0x65AD17 means red 0x17, green 0xAD and blue 0x65.
// Colours copied from a web palette need their first and last bytes swapped.
const COLORREF kGreen = 0x65AD17;
const COLORREF kTitleColour = 0x787878;
const COLORREF kSeparatorColour = 0xCBCBCF;
const COLORREF kFrameColour = 0xCCCCCC;
const COLORREF kLabelColour = 0x212121;
const COLORREF kMenuHighlight = 0x66AE18;
// Compared with a row's bus_type in BuildLocalParts, which keeps USB disks out of the local
// install targets. It equals BusTypeUsb of the Windows storage headers.
const int kBusUsb = 7;
// In megabytes, so 2 GB. The test is "less than": a partition with exactly 2048 MB free is still
// offered, one with 2047.9 is not.
const double kLocalPartMinFreeMb = 2048.0;
// Work that the download threads hand to the page's own thread: lParam is a
// heap std::function that the page runs and frees.
const UINT UM_USB_ON_PAGE = WM_APP + 0x51;

const wchar_t* FaceName() { return LW(L"Microsoft YaHei"); }

// A negative height asks GDI for a character height instead of a cell height, so callers pass
// values such as -16. lstrcpynW cuts a face name that is too long and still ends it with a null.
LOGFONTW MakeFont(int height) {
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, FaceName(), LF_FACESIZE);
    return font;
}

// Texts drawn in one rectangle with word break and vertical centring.
void DrawLabel(CDC& dc, const RECT& rect, const wchar_t* text, UINT extra = 0) {
    // DrawText takes a writable rectangle, so the caller's const one is copied.
    CRect r(rect);
    dc.DrawText(CString(text), &r, DT_WORDBREAK | DT_VCENTER | extra);
}

// Outlines with the pen and fills with the brush that are selected at the time. OnPaint selects
// NULL_BRUSH first; with another brush the frame would paint over what lies inside it.
void DrawFrame(CDC& dc, const RECT& rect) {
    dc.Rectangle(&rect);
}

// Case is ignored because drive letters and paths are compared with it: "e:" and "E:" are the same
// drive.
bool SameText(const CString& a, const CString& b) {
    return a.CompareNoCase(b) == 0;
}

// Looks only at the attributes, so a folder counts as existing too. An empty path gives false
// without asking the system.
bool FileExists(const CString& path) {
    return !path.IsEmpty() && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

CString FormatLocalPartText(const local_part_info& part) {
    CString text;
    // Format takes its texts as variable arguments, hence GetString for each one. The order of the
    // four arguments must follow the four %s: drive, total size, free size, state.
    text.Format(LW(L"分区 %s  总大小 %s  可用 %s  %s"), part.drive.GetString(), part.size_text.GetString(),
                part.free_text.GetString(), part.state_text.GetString());
    return text;
}

// Both events are manual-reset and start unset: once signalled they stay so for every waiter until
// BuildImageTasks resets them. An index or disk number of -1 means nothing is chosen. The 5 of
// m_nBatchSlots matches the text that CreateControls puts in the third batch combo, so change the
// two together. No window exists yet.
CUsbMaker::CUsbMaker(CWnd* pParent)
    : CDialogEx(IDD, pParent),
      m_nImageList(1),
      m_bHideModeButtons(0),
      m_nChosenImage(-1),
      m_nPageState(0),
      m_nSubTab(0),
      m_nMakeMode(0),
      m_nJobKind(0),
      m_nChoiceA(0),
      m_nChoiceB(0),
      m_nMakeOption(0),
      m_nBatchMethod(0),
      m_nBatchSlots(5),
      m_hBatchSemaphore(nullptr),
      m_bBatchPage(0),
      m_bBatchResultsShown(0),
      m_nDiskChangesSinceBatch(0),
      m_bShowAllDisks(0),
      m_pPopupMenu(nullptr),
      m_nDiskNumber(-1),
      m_bWithImage(0),
      m_bSizedPartition(0),
      m_bBusy(0),
      m_bMaking(0),
      m_bDownloading(0),
      m_bCopying(0),
      m_bUseDefaultImageFile(1),
      m_bImageChoice(1),
      m_nChosenLocalPart(0),
      m_nPerDiskTool(0),
      m_bPerDiskToolRunning(0),
      m_hOsImageReady(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hSecondImageReady(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_strKindText1(LW(L"PE")),
      m_strKindText2(LW(L"WIM")),
      m_strKindText3(LW(L"ISO")),
      m_hLoadThread(nullptr),
      m_hPrepareThread(nullptr),
      m_download(*this),
      m_paintFont(MakeFont(-16)),
      m_pCurrentFile(nullptr) {
    // The destructor deletes the same nine sections from a list of its own. A section added here
    // must be added there as well.
    for (CRITICAL_SECTION* cs : {&m_csToolRun, &m_csBatchList, &m_csPackPe0, &m_csPackPe2, &m_csToolWindow,
                                 &m_csErrorDialog, &m_csDiskSignature, &m_csImageBuild, &m_csJobs})
        InitializeCriticalSection(cs);
    m_bMakeStarted = false;
    // Both lists point at the page's one manager, so RefreshDiskList refreshes it once before it
    // fills them.
    m_listUsbDisks.m_pUsbDiskManager = &m_UsbDiskManager;
    m_listBatch.m_pUsbDiskManager = &m_UsbDiskManager;
}

CUsbMaker::~CUsbMaker() {
    // The sequence's threads and the prepare thread use the page: they end
    // (bounded) before it goes.
    m_bDownloading = 0;
    m_download.Shutdown();
    if (m_hPrepareThread) {
        // The prepare thread works on this object through the pointer it was given, so it gets up
        // to ten seconds to finish before the members go.
        WaitForSingleObject(m_hPrepareThread, 10000);
        CloseHandle(m_hPrepareThread);
    }
    if (m_pPopupMenu) {
        delete m_pPopupMenu;
        m_pPopupMenu = nullptr;
    }
    m_listImagesA.RemoveAllItems();
    m_listImagesB.RemoveAllItems();
    // Closed after the waits above, because BuildImageTasks and the download callbacks set the two
    // events. m_hBatchSemaphore starts as null, so null handles are skipped.
    for (HANDLE h : {m_hOsImageReady, m_hSecondImageReady, m_hBatchSemaphore}) {
        if (h)
            CloseHandle(h);
    }
    for (CRITICAL_SECTION* cs : {&m_csToolRun, &m_csBatchList, &m_csPackPe0, &m_csPackPe2, &m_csToolWindow,
                                 &m_csErrorDialog, &m_csDiskSignature, &m_csImageBuild, &m_csJobs})
        DeleteCriticalSection(cs);
}

// --- controls ----------------------------------------------------------------

void CUsbMaker::CreateSkinButton(CxSkinButton& button, UINT id, const RECT& rect, DWORD style,
                                 const wchar_t* caption, const wchar_t* skin) {
    // WS_VISIBLE is not added here: a button stays hidden until its state shows it, unless the
    // caller passes that style.
    button.Create(caption, WS_CHILD | WS_TABSTOP | style, rect, this, id);
    // The low four bits of a button style hold its type; WS_GROUP and WS_VISIBLE lie higher and
    // drop out. Radio buttons and check boxes keep a marked look, so their second picture is
    // "_checked"; the others use "_down". For the skin usb_tab0 the files are usb_tab0_normal.png,
    // usb_tab0_checked.png, usb_tab0_over.png and usb_tab0_disabled.png.
    const DWORD kind = style & 0x0F;
    const bool marked = kind == BS_AUTORADIOBUTTON || kind == BS_AUTOCHECKBOX;
    CString stem = skin;
    button.SetSkin(stem + LW(L"_normal.png"), stem + (marked ? LW(L"_checked.png") : LW(L"_down.png")),
                   stem + LW(L"_over.png"), stem + LW(L"_disabled.png"));
}

BOOL CUsbMaker::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CreateControls();
    // TRUE leaves the first keyboard focus to the dialog manager.
    return TRUE;
}

// Creates each child once. Only the loading picture, its text and the home button start visible,
// because the page begins in state 0. A new control that belongs to one state also needs an entry
// in ControlsOf, since that list is what a state change shows and hides.
void CUsbMaker::CreateControls() {
    const DWORD radio = BS_AUTORADIOBUTTON;
    const DWORD check = BS_AUTOCHECKBOX;

    m_gifLoading.Create(LW(L""), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, CRect(312, 100, 458, 246), this);
    // The loader stops on the first still only when the page cannot load.
    m_gifLoading.LoadImages(LW(L"common_busy.gif"), LW(L"common_busy_fail.png"), LW(L"common_busy_pass.png"));
    m_loadingText.Create(LW(L"正在加载，请稍候…"), WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(185, 300, 585, 320),
                         this);
    m_loadingText.m_crText = 0x333333;
    m_loadingText.SetBkColor(RGB(255, 255, 255));
    LOGFONTW font = MakeFont(-18);
    m_loadingText.SetFontIndirect(&font, FALSE);

    CreateSkinButton(m_btnHome, kHomeId, CRect(780, 5, 910, 35), WS_VISIBLE, LW(L"返回首页"), LW(L"page_home"));

    m_picSide.Create(LW(L""), WS_CHILD, CRect(560, 50, 887, 424), this);
    SetSkinPicture(m_picSide, LW(L"usb_side.png"));
    // A disabled child takes no mouse input, so clicks on the picture go to the page behind it.
    m_picSide.EnableWindow(FALSE);

    const wchar_t* tabs[] = {LW(L"一键制作"), LW(L"镜像文件"), LW(L"本地模式")};
    // WS_GROUP on the first tab and on the help button after the third bounds one radio group, so
    // checking a tab clears the other two. The ids must stay consecutive: OnCommand subtracts
    // kSubTab0Id to get the sub-tab. The left edges come out at 120, 250 and 380.
    for (int i = 0; i < 3; ++i) {
        CString skin;
        skin.Format(LW(L"usb_tab%d"), i);
        CreateSkinButton(m_btnSubTab[i], kSubTab0Id + i, CRect(120 + 130 * i, 10, 228 + 130 * i, 35),
                         radio | (i == 0 ? WS_GROUP : 0), tabs[i], skin);
    }
    m_btnSubTab[0].SetCheck(BST_CHECKED);
    CreateSkinButton(m_btnHelp, kHelpId, CRect(510, 10, 618, 35), WS_GROUP, LW(L"快捷键"), LW(L"usb_help"));

    // This list box is neither visible nor listed in ControlsOf. It holds the stick rows and the
    // current selection, while the user sees m_diskText and the popup menu built from its
    // captions. LBS_HASSTRINGS lets CheckChosenDisk read a row's device path back with GetText
    // although the rows are owner-drawn.
    m_listUsbDisks.Create(WS_CHILD | WS_VSCROLL | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOTIFY |
                              LBS_NOINTEGRALHEIGHT,
                          CRect(30, 58, 478, 244), this, kDiskListId);

    CreateSkinButton(m_chkAllDisks, kAllDisksId, CRect(450, 100, 540, 120), check | WS_GROUP, LW(L"显示本地硬盘"),
                     LW(L"usb_alldisks"));
    CreateSkinButton(m_btnDiskMenu, kDiskMenuButtonId, CRect(394, 92, 429, 127), 0, LW(L"选择U盘"),
                     LW(L"usb_menu"));
    // SS_NOTIFY makes the static text send click messages; without it a click on the text would
    // not open the disk menu.
    m_diskText.Create(LW(L""), WS_CHILD | SS_NOTIFY | SS_CENTERIMAGE, CRect(120, 95, 380, 124), this, kDiskTextId);
    m_diskText.m_crText = 0x424242;
    m_diskText.SetBkColor(RGB(255, 255, 255));
    font = MakeFont(-13);
    m_diskText.SetFontIndirect(&font, FALSE);

    const wchar_t* choicesB[] = {LW(L"USB-HDD"), LW(L"USB-ZIP"), LW(L"兼容")};
    const wchar_t* choicesA[] = {LW(L"NTFS"), LW(L"FAT32"), LW(L"exFAT")};
    const wchar_t* modes[] = {LW(L"标准模式"), LW(L"兼容模式"), LW(L"增强模式")};
    const wchar_t* modeTips[] = {LW(L"适合大多数电脑"), LW(L"适合较老的电脑"), LW(L"适合新式电脑")};
    // Each button's id is the first id of its row plus i, and OnCommand takes the difference as
    // the new value: clicking the third file system stores 2 in m_nChoiceA. The columns start at x
    // 120, 220 and 320.
    for (int i = 0; i < 3; ++i) {
        CString skin;
        skin.Format(LW(L"usb_choiceb%d"), i);
        CreateSkinButton(m_radioChoiceB[i], kChoiceB0Id + i, CRect(120 + 100 * i, 135, 200 + 100 * i, 165),
                         radio | (i == 0 ? WS_GROUP : 0), choicesB[i], skin);
        skin.Format(LW(L"usb_choicea%d"), i);
        CreateSkinButton(m_radioChoiceA[i], kChoiceA0Id + i, CRect(120 + 100 * i, 175, 200 + 100 * i, 205),
                         radio | (i == 0 ? WS_GROUP : 0), choicesA[i], skin);
        skin.Format(LW(L"usb_mode%d"), i);
        CreateSkinButton(m_radioMakeMode[i], kMakeMode0Id + i, CRect(120 + 100 * i, 215, 200 + 100 * i, 245),
                         radio | (i == 0 ? WS_GROUP : 0), modes[i], skin);
        m_radioMakeMode[i].SetToolTipText(modeTips[i]);
    }
    // The members behind these three rows start at 0, so the first button of each row is checked
    // to agree with them.
    m_radioChoiceB[0].SetCheck(BST_CHECKED);
    m_radioChoiceA[0].SetCheck(BST_CHECKED);
    m_radioMakeMode[0].SetCheck(BST_CHECKED);

    CreateSkinButton(m_btnStart, kStartId, CRect(120, 265, 270, 311), WS_GROUP, LW(L"开始制作"), LW(L"usb_start"));
    CreateSkinButton(m_chkBatchPage, kBatchPageId, CRect(280, 280, 376, 304), check | WS_GROUP, LW(L"批量制作"),
                     LW(L"usb_tobatch"));

    CreateSkinButton(m_chkBatchAll, kBatchAllId, CRect(60, 3, 110, 28), check | WS_GROUP, LW(L"全选"),
                     LW(L"usb_batchall"));
    // This button and m_chkBatchClear are left out of ControlsOf, so a change of state neither
    // shows nor hides them. OnSinglePage hides both when batch results were on show.
    m_btnBatchEject.Create(LW(L"弹出U盘"), WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON | BS_OWNERDRAW,
                           CRect(165, 5, 265, 25), this, kBatchEjectId);
    m_btnBatchEject.SetColors(RGB(255, 255, 255), kGreen, RGB(255, 255, 255), 0x65C817);
    m_btnBatchEject.SetFontHeight(-12, FaceName());
    CreateSkinButton(m_chkBatchClear, kBatchClearId, CRect(455, 3, 485, 28), check | WS_GROUP, LW(L"清除"),
                     LW(L"usb_batchclear"));
    m_chkBatchClear.SetToolTipText(LW(L"清除上次批量制作的结果"));
    m_listBatch.Create(this, CRect(55, 30, 505, 301));
    m_listBatch.ShowWindow(SW_HIDE);

    const RECT comboRects[] = {{115, 320, 225, 345}, {295, 320, 375, 345}, {448, 320, 508, 345}};
    const wchar_t* comboTexts[] = {LW(L"方式一"), LW(L"默认"), LW(L"5")};
    for (int i = 0; i < 3; ++i) {
        CFakeCombo& combo = m_comboBatch[i];
        combo.Create(comboTexts[i], WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, comboRects[i], this, kBatchMethodId + i);
        combo.SetFontHeight(-13, FaceName());
        combo.SetColors(0x666666, RGB(255, 255, 255), 0x666666, RGB(255, 255, 255));
    }

    CreateSkinButton(m_btnBatchTools, kBatchToolsId, CRect(70, 380, 120, 439), 0, LW(L"工具"),
                     LW(L"usb_batchtools"));
    CreateSkinButton(m_btnBatchCommand, kBatchCommandId, CRect(135, 380, 185, 439), 0, LW(L"命令"),
                     LW(L"usb_batchcmd"));
    CreateSkinButton(m_btnBatchStart, kBatchStartId, CRect(235, 380, 385, 426), 0, LW(L"批量制作"),
                     LW(L"usb_batchstart"));
    CreateSkinButton(m_chkSinglePage, kSinglePageId, CRect(395, 395, 491, 419), check | WS_GROUP, LW(L"单个制作"),
                     LW(L"usb_tosingle"));

    CreateSkinButton(m_radioSubTab1[0], kSubTab1Radio0Id, CRect(120, 220, 200, 250), radio | WS_GROUP,
                     LW(L"ISO"), LW(L"usb_fileiso"));
    CreateSkinButton(m_radioSubTab1[1], kSubTab1Radio1Id, CRect(220, 220, 300, 250), radio, LW(L"IMG"),
                     LW(L"usb_fileimg"));
    m_radioSubTab1[0].SetCheck(BST_CHECKED);

    // Read-only, so the path changes only through code that also sets m_strImageFile; the shown
    // text and the member stay equal.
    m_editImageFile.Create(WS_CHILD | ES_READONLY | ES_AUTOHSCROLL | WS_GROUP, CRect(120, 155, 370, 175), this,
                           kImageFileEditId);
    font = MakeFont(-13);
    m_editImageFile.SetFontIndirect(&font, FALSE);
    CreateSkinButton(m_btnBrowse, kBrowseId, CRect(380, 150, 430, 181), 0, LW(L"浏览"), LW(L"usb_browse"));
    CreateSkinButton(m_chkDefaultImage, kDefaultImageId, CRect(120, 190, 270, 210), check | WS_GROUP,
                     LW(L"使用默认位置"), LW(L"usb_defaultfile"));
    CreateSkinButton(m_btnOpenFolder, kOpenFolderId, CRect(280, 190, 370, 210), 0, LW(L"打开文件夹"),
                     LW(L"usb_openfolder"));
    CreateSkinButton(m_chkToolWindowOption, kToolWindowOptionId, CRect(310, 230, 388, 243), check | WS_GROUP,
                     LW(L"高级"), LW(L"usb_toolopt"));
    // Shares kStartId with m_btnStart. Both clicks arrive in OnStartMake, which tells them apart
    // by m_nSubTab.
    CreateSkinButton(m_btnStart1, kStartId, CRect(120, 270, 270, 316), WS_GROUP, LW(L"开始制作"),
                     LW(L"usb_start"));

    CreateSkinButton(m_btnLocalPartMenu, kLocalPartButtonId, CRect(394, 92, 429, 127), 0, LW(L"选择分区"),
                     LW(L"usb_menu"));
    m_localPartText.Create(LW(L""), WS_CHILD | SS_NOTIFY | SS_CENTERIMAGE, CRect(120, 95, 380, 124), this,
                           kLocalPartTextId);
    m_localPartText.m_crText = 0x424242;
    m_localPartText.SetBkColor(RGB(255, 255, 255));
    font = MakeFont(-14);
    m_localPartText.SetFontIndirect(&font, FALSE);
    // ES_NUMBER limits typing to digits, but the field can still be emptied, so a reader of it
    // must allow for no number. The label painted beside it gives the unit, seconds.
    m_editLocalNumber.Create(WS_CHILD | ES_NUMBER | ES_AUTOHSCROLL, CRect(120, 165, 180, 185), this,
                             kLocalNumberId);
    font = MakeFont(-13);
    m_editLocalNumber.SetFontIndirect(&font, FALSE);
    m_editLocalNumber.SetWindowText(LW(L"5"));
    CreateSkinButton(m_btnBootEntry, kBootEntryId, CRect(120, 225, 270, 271), 0, LW(L"安装到本地"),
                     LW(L"usb_bootentry"));

    CreateSkinButton(m_btnFileSystemTool, kFileSystemToolId, CRect(170, 375, 220, 434), 0, LW(L"格式转换"),
                     LW(L"usb_fstool"));
    CreateSkinButton(m_btnSizedMake, kSizedMakeId, CRect(235, 375, 285, 434), 0, LW(L"分区制作"),
                     LW(L"usb_sized"));
    // Occupies the same rectangle as m_btnSizedMake. They never show together, because ControlsOf
    // lists one for sub-tab 0 and the other for sub-tab 1.
    CreateSkinButton(m_btnMakeImageFile, kMakeImageFileId, CRect(235, 375, 285, 434), 0, LW(L"生成镜像"),
                     LW(L"usb_makefile"));
    CreateSkinButton(m_btnTools, kToolsId, CRect(300, 375, 350, 434), 0, LW(L"工具"), LW(L"usb_tools"));
    CreateSkinButton(m_btnDiskCommand, kDiskCommandId, CRect(365, 375, 415, 434), 0, LW(L"弹出"),
                     LW(L"usb_diskcmd"));
    CreateSkinButton(m_btnLink, kLinkId, CRect(430, 375, 480, 434), 0, LW(L"帮助"), LW(L"usb_weblink"));

    CreateSkinButton(m_btnWithoutImage, kWithoutImageId, CRect(35, 385, 215, 435), 0, LW(L"仅制作启动盘"),
                     LW(L"usb_noimage"));
    CreateSkinButton(m_btnWithImage, kWithImageId, CRect(260, 385, 440, 435), 0, LW(L"制作并复制系统"),
                     LW(L"usb_withimage"));

    CMyRadioButton* listButtons[] = {&m_radioListA, &m_radioListB};
    const wchar_t* listTexts[] = {LW(L"原版系统"), LW(L"精简系统")};
    // These positions suit both lists being offered in this order. FillImageLists moves the
    // buttons when the configured order or number differs.
    for (int i = 0; i < 2; ++i) {
        CMyRadioButton& button = *listButtons[i];
        button.m_crBk = RGB(255, 255, 255);
        button.Create(listTexts[i], WS_CHILD | WS_TABSTOP | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0),
                      CRect(150 + 120 * i, 8, 270 + 120 * i, 28), this, kListAButtonId + i);
        button.SetFontHeight(-11, FaceName());
    }
    m_radioListA.SetCheck(BST_CHECKED);
    m_listImagesA.Create(this, CRect(20, 35, 477, 365), kListAId);
    m_listImagesB.Create(this, CRect(20, 35, 477, 365), kListBId);
    m_listImagesA.ShowWindow(SW_HIDE);
    m_listImagesB.ShowWindow(SW_HIDE);

    m_gifBusy.Create(LW(L""), WS_CHILD | SS_OWNERDRAW, CRect(160, 110, 306, 256), this);
    // The two stills are given in the opposite order to those of m_gifLoading, so an argument of
    // Stop must not be copied from one picture to the other.
    m_gifBusy.LoadImages(LW(L"common_busy.gif"), LW(L"common_busy_pass.png"), LW(L"common_busy_fail.png"));
    m_statusText.Create(LW(L""), WS_CHILD | SS_CENTER, CRect(10, 260, 490, 285), this);
    m_statusText.m_crText = 0x333333;
    m_statusText.SetBkColor(RGB(255, 255, 255));
    font = MakeFont(-15);
    m_statusText.SetFontIndirect(&font, FALSE);
    m_statusText2.Create(LW(L""), WS_CHILD | SS_CENTER, CRect(5, 295, 495, 320), this);
    m_statusText2.m_crText = 0x333333;
    m_statusText2.SetBkColor(RGB(255, 255, 255));
    font = MakeFont(-13);
    m_statusText2.SetFontIndirect(&font, FALSE);
}

// The one table of which controls belong to a state, used for hiding as well as showing. subTab
// matters only in state 1, and an unknown state gives an empty list. The pointers refer to members
// of the page and are not to be deleted.
std::vector<CWnd*> CUsbMaker::ControlsOf(int state, int subTab) {
    switch (state) {
        case 0:
            return {&m_gifLoading, &m_loadingText, &m_btnHome};
        case 1: {
            std::vector<CWnd*> shown = {&m_btnSubTab[0], &m_btnSubTab[1], &m_btnSubTab[2], &m_btnHelp, &m_btnHome};
            std::vector<CWnd*> tab;
            if (subTab == 0) {
                tab = {&m_diskText,     &m_btnDiskMenu,       &m_chkAllDisks, &m_btnStart,
                       &m_chkBatchPage, &m_btnFileSystemTool, &m_btnSizedMake, &m_btnTools,
                       &m_btnDiskCommand, &m_btnLink};
                for (int i = 0; i < 3; ++i) {
                    tab.push_back(&m_radioChoiceB[i]);
                    tab.push_back(&m_radioMakeMode[i]);
                    tab.push_back(&m_radioChoiceA[i]);
                }
            } else if (subTab == 1) {
                tab = {&m_diskText,       &m_btnDiskMenu,     &m_chkAllDisks,         &m_btnStart1,
                       &m_chkDefaultImage, &m_btnOpenFolder,   &m_chkToolWindowOption, &m_radioSubTab1[0],
                       &m_radioSubTab1[1], &m_btnBrowse,       &m_btnMakeImageFile,    &m_editImageFile,
                       &m_btnTools,        &m_btnDiskCommand,  &m_btnLink};
            } else {
                tab = {&m_localPartText, &m_btnLocalPartMenu, &m_btnBootEntry, &m_editLocalNumber, &m_btnLink};
            }
            shown.insert(shown.end(), tab.begin(), tab.end());
            return shown;
        }
        // Used whole only to hide state 2. On entry SetPageState shows a part of it, depending on
        // which lists are offered and which one is current.
        case 2:
            return {&m_btnWithImage, &m_btnWithoutImage, &m_radioListA, &m_radioListB, &m_listImagesA,
                    &m_listImagesB};
        case 3:
            return {&m_gifBusy, &m_statusText, &m_statusText2};
        case 4:
            return {&m_listBatch,     &m_chkBatchAll,     &m_comboBatch[0],  &m_comboBatch[1], &m_comboBatch[2],
                    &m_btnBatchTools, &m_btnBatchCommand, &m_btnBatchStart, &m_chkSinglePage};
        default:
            return {};
    }
}

// A control whose window has not been created yet is skipped.
void CUsbMaker::ShowControls(const std::vector<CWnd*>& controls, int show) {
    for (CWnd* control : controls) {
        if (control->m_hWnd)
            control->ShowWindow(show);
    }
}

// --- states and sub-tabs -------------------------------------------------------

void CUsbMaker::SetPageState(int state, BOOL refresh) {
    // Asking for the current state does nothing at all, so refresh has no effect then either.
    if (state == m_nPageState)
        return;
    // The old set must be hidden before m_nPageState changes, since that member says which
    // controls are on show.
    ShowControls(ControlsOf(m_nPageState, m_nSubTab), SW_HIDE);
    if (m_nPageState == 3)
        m_gifBusy.Stop(0);
    m_nPageState = state;
    // OnPaint draws the labels by m_nPageState, so the new background is painted at once, before
    // the new controls appear on it.
    if (m_hWnd) {
        InvalidateRect(nullptr, TRUE);
        UpdateWindow();
    }
    switch (state) {
        case 1:
            ShowControls(ControlsOf(1, m_nSubTab), SW_SHOW);
            // Sub-tab 2 works on local partitions and needs no stick list. On the other two,
            // refresh rereads the disks; without it an empty list only gets its hint text.
            if (m_nSubTab == 0 || m_nSubTab == 1) {
                if (refresh)
                    RefreshDiskList();
                else if (m_listUsbDisks.m_hWnd && m_listUsbDisks.GetCount() == 0)
                    ShowNoDiskText();
            }
            // StartJob set this flag; returning to the page ends the job's busy time.
            m_bBusy = 0;
            break;
        case 2: {
            ShowControls({&m_btnWithImage, &m_btnWithoutImage}, SW_SHOW);
            if (!m_bHideModeButtons) {
                const CString& order = theApp.m_strUsbModeOrder;
                const CString& enabled = theApp.m_strUsbModeEnabled;
                // The two strings run in parallel: character i of enabled says whether the list
                // named by character i of order is offered. With order "fm" and enabled "10" only
                // m_radioListB appears. A shorter enabled string counts as not offered.
                for (int i = 0; i < 2 && i < order.GetLength(); ++i) {
                    if (i >= enabled.GetLength() || enabled[i] != L'1')
                        continue;
                    if (order[i] == L'm')
                        m_radioListA.ShowWindow(SW_SHOW);
                    else if (order[i] == L'f')
                        m_radioListB.ShowWindow(SW_SHOW);
                }
            }
            // m_nImageList is 0 when no list is offered; then neither list is shown or focused.
            CWnd* list = m_nImageList == 1 ? static_cast<CWnd*>(&m_listImagesA)
                                           : m_nImageList == 2 ? static_cast<CWnd*>(&m_listImagesB) : nullptr;
            if (list && list->m_hWnd) {
                list->ShowWindow(SW_SHOW);
                list->SetFocus();
            }
            break;
        }
        case 3:
            ShowControls(ControlsOf(3, 0), SW_SHOW);
            m_gifBusy.Play();
            break;
        case 4:
            ShowControls(ControlsOf(4, 0), SW_SHOW);
            break;
        default:
            break;
    }
    // The side picture is in no state's list and stays up over a change, so it is redrawn
    // separately.
    if (m_picSide.m_hWnd)
        m_picSide.Invalidate();
}

void CUsbMaker::SelectSubTab(int n) {
    // Values outside 0 to 2 are refused because m_nSubTab later indexes the three titles in
    // OnPaint. The page is expected to be in state 1: the controls shown below belong to it.
    if (n == m_nSubTab || n < 0 || n > 2)
        return;
    ShowControls(ControlsOf(1, m_nSubTab), SW_HIDE);
    m_nSubTab = n;
    ShowControls(ControlsOf(1, n), SW_SHOW);
    // The tab buttons, which stay shown, come back through the list above.
    for (int i = 0; i < 3; ++i)
        m_btnSubTab[i].SetCheck(i == n ? BST_CHECKED : BST_UNCHECKED);
    // The title, labels and frames are painted by OnPaint for the current sub-tab, so the whole
    // page must be redrawn.
    InvalidateRect(nullptr, TRUE);
}

// --- painting ------------------------------------------------------------------

BOOL CUsbMaker::OnEraseBkgnd(CDC*) {
    return TRUE;  // OnPaint covers every pixel
}

void CUsbMaker::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Everything below is drawn into a memory DC instead of straight to the window, which keeps
    // the white fill from flickering under the labels.
    CMyMemDC memory(&dc);
    CDC& m = memory;
    m.FillSolidRect(client.left, client.top, client.Width(), client.Height(), RGB(255, 255, 255));
    CPen edge(PS_SOLID, 1, kGreen);
    CPen* previousPen = m.SelectObject(&edge);
    m.MoveTo(client.left, client.top);
    m.LineTo(client.left, client.bottom - 1);
    m.LineTo(client.right - 1, client.bottom - 1);
    // LineTo leaves out its end point, so the line runs one pixel past the top to include the
    // corner. In a client area 470 high it goes from y 469 towards -1 and colours y 0. Left,
    // bottom and right get an edge; the top has none of its own.
    m.LineTo(client.right - 1, client.top - 1);
    m.SelectObject(previousPen);

    m.SetBkMode(TRANSPARENT);
    // With no fill brush, DrawFrame draws outlines only and leaves the white background inside
    // them.
    CGdiObject* previousBrush = m.SelectStockObject(NULL_BRUSH);
    // States 0 and 3 match neither branch: they get the background and the edge, and their
    // controls supply the rest.
    if (m_nPageState == 1) {
        LOGFONTW lf = MakeFont(-16);
        CFont font16;
        font16.CreateFontIndirect(&lf);
        lf.lfHeight = -18;
        CFont font18;
        font18.CreateFontIndirect(&lf);
        CFont* previousFont = m.SelectObject(&font16);
        m.SetTextColor(kTitleColour);
        const wchar_t* titles[] = {LW(L"一键制作"), LW(L"镜像文件"), LW(L"本地模式")};
        DrawLabel(m, CRect(30, 10, 130, 30), titles[m_nSubTab]);
        m.FillSolidRect(25, 37, 600, 1, kSeparatorColour);
        CPen frame(PS_SOLID, 1, kFrameColour);
        m.SelectObject(&frame);
        m.SelectObject(&font16);
        if (m_nSubTab == 0) {
            DrawFrame(m, CRect(118, 92, 396, 127));
            DrawLabel(m, CRect(35, 98, 110, 118), LW(L"选择U盘"));
            DrawLabel(m, CRect(35, 138, 110, 158), LW(L"启动方式"));
            DrawLabel(m, CRect(35, 178, 110, 198), LW(L"分区格式"));
            DrawLabel(m, CRect(35, 218, 110, 238), LW(L"制作模式"));
            m.SelectObject(&font18);
            DrawLabel(m, CRect(120, 325, 480, 350), LW(L"制作会清除U盘上的全部数据，请先备份。"));
        } else if (m_nSubTab == 1) {
            DrawFrame(m, CRect(118, 92, 396, 127));
            DrawFrame(m, CRect(118, 150, 378, 180));
            DrawLabel(m, CRect(35, 98, 110, 118), LW(L"选择U盘"));
            DrawLabel(m, CRect(35, 153, 110, 173), LW(L"镜像文件"));
            DrawLabel(m, CRect(35, 218, 110, 238), LW(L"文件类型"));
            m.SelectObject(&font18);
            DrawLabel(m, CRect(120, 340, 480, 365), LW(L"把镜像文件写入U盘，或生成镜像文件。"));
        } else {
            DrawFrame(m, CRect(118, 92, 396, 127));
            DrawFrame(m, CRect(118, 160, 198, 190));
            DrawLabel(m, CRect(202, 165, 222, 185), LW(L"秒"));
            DrawLabel(m, CRect(35, 98, 110, 118), LW(L"安装分区"));
            DrawLabel(m, CRect(35, 163, 110, 183), LW(L"等待时间"));
            DrawLabel(m, CRect(120, 300, 480, 325), LW(L"把启动环境装到本机，开机时可选择进入。"));
        }
        // The pen and fonts are locals of this block. GDI cannot delete an object that is still
        // selected into a DC, so the earlier ones go back in before the block ends.
        m.SelectObject(previousPen);
        m.SelectObject(previousFont);
    } else if (m_nPageState == 2 || m_nPageState == 4) {
        LOGFONTW lf = MakeFont(-13);
        CFont font13;
        font13.CreateFontIndirect(&lf);
        CFont* previousFont = m.SelectObject(&font13);
        m.SetTextColor(kLabelColour);
        if (m_nPageState == 2) {
            DrawLabel(m, CRect(25, 8, 425, 33), LW(L"选择系统"));
            CPen frame(PS_SOLID, 1, kFrameColour);
            m.SelectObject(&frame);
            DrawFrame(m, CRect(19, 34, 478, 366));
            m.SelectObject(previousPen);
        } else {
            DrawLabel(m, CRect(45, 323, 113, 343), LW(L"制作方式"), DT_RIGHT);
            DrawLabel(m, CRect(225, 323, 293, 343), LW(L"选项"), DT_RIGHT);
            DrawLabel(m, CRect(377, 323, 445, 343), LW(L"同时"), DT_RIGHT);
        }
        m.SelectObject(previousFont);
    }
    if (previousBrush)
        m.SelectObject(previousBrush);
}

// --- loading -------------------------------------------------------------------

DWORD WINAPI CUsbMaker::LoadPageThread(LPVOID param) {
    static_cast<CUsbMaker*>(param)->LoadPage();
    return 0;
}

// Runs on a thread of its own. Calls such as SetWindowText on the page's controls send messages to
// the page's thread and wait for it, so that thread must keep handling messages and must not block
// on this one.
void CUsbMaker::LoadPage() {
    m_btnHome.ShowWindow(SW_HIDE);
    m_gifLoading.Play();
    // Neither wait has a time limit. The members of theApp read below, such as the data folder and
    // the catalog flag, are looked at only after both events are set.
    WaitForSingleObject(theApp.m_hSystemInfoReady, INFINITE);
    WaitForSingleObject(theApp.m_hCatalogReady, INFINITE);

    if (theApp.m_nDataDirPlacement == 0) {
        m_loadingText.SetWindowText(LW(L"没有可存放数据的分区，部分功能不可用"));
    } else if (theApp.m_bCatalogLoaded) {
        // The system lists are filled only for data placements 1 and 2. For other values
        // m_bImageChoice becomes 0, and OnStartMake then goes straight to the job without the
        // choice page.
        if (theApp.m_nDataDirPlacement == 1 || theApp.m_nDataDirPlacement == 2) {
            m_bImageChoice = 1;
            FillImageLists();
        } else {
            m_bImageChoice = 0;
        }
    } else {
        m_bImageChoice = 0;
        // Without a catalog the page can still work from files already on disk. The first three
        // entries are looked up, but only index 1 or 2 can be chosen, and the lower one wins: with
        // states 2, 0 and 3 after the lookup, found is 2.
        int found = -1;
        for (int i = 0; i < 3 && i < theApp.m_localPeEntries.GetSize(); ++i) {
            COnlinefileinfo& entry = theApp.m_localPeEntries[i];
            if (entry.m_nState == 0)
                entry.FindLocalCopy();
            if (i > 0 && found < 0 && (entry.m_nState == 2 || entry.m_nState == 3))
                found = i;
        }
        // No usable copy: the page stays in state 0 with the failure picture and a home button,
        // and the parent gets no UM_USB_INIT.
        if (found < 0) {
            m_loadingText.SetWindowText(LW(L"无法获取启动盘所需文件，请检查网络后重试"));
            m_gifLoading.Stop(1);
            m_btnHome.ShowWindow(SW_SHOW);
            return;
        }
        theApp.m_nUsbPeIndex = found;
    }

    // With the data folder "D:\Data" and the program name "Maker" this gives "D:\Data\Maker.iso".
    // Member, edit field and check box are set together so that all three agree.
    m_strDefaultImageFile = theApp.m_strDataDir + LW(L"\\") + theApp.m_strAppName + LW(L".iso");
    m_strImageFile = m_strDefaultImageFile;
    m_editImageFile.SetWindowText(m_strImageFile);
    m_chkDefaultImage.SetCheck(BST_CHECKED);

    m_gifLoading.Stop(0);
    m_gifLoading.ShowWindow(SW_HIDE);
    m_loadingText.ShowWindow(SW_HIDE);

    BuildLocalParts();

    const CString record = LocalBootRecordPath();
    // The record file names the drive of an earlier local install. If that drive is among the
    // partitions it becomes the chosen one, m_bLocalBootInstalled locks the choice, and the button
    // takes its removal look. A drive that is not found leaves the data partition chosen.
    if (FileExists(record)) {
        CIni ini(record);
        ini.SetSection(LocalBootRecordSection());
        CString drive = ini.ReadString(LocalBootRecordTargetKey(), NoDriveLetterText());
        for (INT_PTR i = 0; !drive.IsEmpty() && i < m_localParts.GetSize(); ++i) {
            if (SameText(drive, m_localParts[i].drive)) {
                m_nChosenLocalPart = static_cast<int>(i);
                m_localParts[i].state_text = LW(L"(已安装)");
                theApp.m_bLocalBootInstalled = TRUE;
                m_btnBootEntry.SetSkin(LW(L"usb_bootremove_normal.png"), LW(L"usb_bootremove_down.png"),
                                       LW(L"usb_bootremove_over.png"), LW(L"usb_bootremove_disabled.png"));
                m_btnBootEntry.Invalidate();
                break;
            }
        }
    }
    if (m_nChosenLocalPart < m_localParts.GetSize())
        m_localPartText.SetWindowText(FormatLocalPartText(m_localParts[m_nChosenLocalPart]));

    // FALSE leaves the disks unread here; an empty list only shows its hint. The parent is told
    // next, with a sent message, so this thread goes on after the parent has handled it.
    SetPageState(1, FALSE);
    m_picSide.ShowWindow(SW_SHOW);
    if (CWnd* parent = GetParent())
        ::SendMessageW(parent->m_hWnd, UM_USB_INIT, 0, 0);
    m_btnHome.ShowWindow(SW_SHOW);
}

// Builds the targets for a local install. The data partition comes first and is added without
// conditions, so the list is never empty and index 0 is a valid default.
void CUsbMaker::BuildLocalParts() {
    m_localParts.RemoveAll();
    local_part_info data;
    data.drive = theApp.m_strDataDir.Left(2);
    data.state_text = LW(L"(数据分区)");
    m_localParts.Add(data);
    m_nChosenLocalPart = 0;
    CDiskInfoManager* inventory = theApp.m_pDiskManager;
    // Without the disk inventory only the data partition is offered, and its size texts stay
    // empty.
    if (!inventory)
        return;
    const CArray<total_partition_info>& rows = inventory->m_arrTotalPartition;
    const INT_PTR systemRow = theApp.m_nSystemRow;
    // An index outside the rows gives -1, meaning the system disk is unknown.
    const int systemDisk = systemRow >= 0 && systemRow < rows.GetSize() ? rows[systemRow].disk_number : -1;
    // walk 0: the system disk (or every disk when it is unknown), walk 1: the others
    for (int walk = 0; walk < (systemDisk >= 0 ? 2 : 1); ++walk) {
        for (INT_PTR i = rows.GetSize() - 1; i >= 0; --i) {
            const total_partition_info& row = rows[i];
            if (systemDisk >= 0 && (walk == 0) != (row.disk_number == systemDisk))
                continue;
            // Leaves out USB disks, partitions without a letter, those that hold a temporary
            // letter, and those with too little free space.
            if (row.bus_type == kBusUsb || row.drive_letter == NoDriveLetterText() || row.drive_letter.IsEmpty() ||
                row.temp_letter != NoTempLetterText() || row.free_mb < kLocalPartMinFreeMb)
                continue;
            // The data partition is already in the list, so its row only supplies the two sizes;
            // adding it again would offer the same drive twice.
            if (SameText(row.drive_letter, m_localParts[0].drive)) {
                m_localParts[0].free_text = FormatSizeFromMb(row.free_mb);
                m_localParts[0].size_text = FormatSizeFromMb(row.size_mb);
                continue;
            }
            local_part_info part;
            part.drive = row.drive_letter;
            part.free_text = FormatSizeFromMb(row.free_mb);
            part.size_text = FormatSizeFromMb(row.size_mb);
            part.state_text = systemDisk < 0 ? LW(L"(本机硬盘)") : walk == 0 ? LW(L"(系统盘所在硬盘)")
                                                                               : LW(L"(其他硬盘)");
            m_localParts.Add(part);
        }
    }
}

// --- disk list -----------------------------------------------------------------

void CUsbMaker::EnableStartControls(BOOL enable) {
    // The commands that act on sticks, for the single and the batch page alike. m_btnMakeImageFile
    // is not among them, as OnMakeImageFile runs without a chosen stick.
    CWnd* controls[] = {&m_btnStart,      &m_btnStart1,     &m_btnDiskCommand, &m_btnFileSystemTool,
                        &m_btnTools,      &m_btnSizedMake,  &m_chkBatchPage,   &m_btnBatchTools,
                        &m_btnBatchCommand, &m_btnBatchStart};
    for (CWnd* control : controls) {
        if (control->m_hWnd)
            control->EnableWindow(enable);
    }
}

void CUsbMaker::ShowNoDiskText() {
    m_diskText.SetWindowText(m_nSubTab == 1 ? LW(L"请插入要写入镜像的U盘") : LW(L"请插入U盘"));
}

void CUsbMaker::CloseTrackedMenu() {
    // Null when no list menu is open, which makes a call at any other time harmless.
    if (!m_pPopupMenu)
        return;
    // The menu's tracking call is still on the stack: it is ended here and
    // the call's owner deletes the menu once tracking returns.
    m_pPopupMenu = nullptr;
    ::EndMenu();
}

void CUsbMaker::RefreshDiskList() {
    // Counted before the early return below, so a change of disks during a batch is remembered
    // too. OnSinglePage uses the count to decide on a refresh.
    if (m_bBatchResultsShown)
        ++m_nDiskChangesSinceBatch;
    // During a make the list and its selection stay as they are.
    if (m_bMaking || !m_hWnd)
        return;
    // Disabled first and enabled again only at the end, so with no stick found the commands remain
    // disabled. An open menu is closed because its items number the old rows.
    EnableStartControls(FALSE);
    CloseTrackedMenu();

    m_UsbDiskManager.RefreshUsbDisks();
    m_UsbDiskManager.RefreshVolumes();
    m_listUsbDisks.FillFromUsbDisks(m_bShowAllDisks);
    // With batch results on show, the rows keep their results (their status
    // refresh comes with the batch work).
    if (!m_bBatchResultsShown)
        m_listBatch.RefreshFromUsbDisks(m_bShowAllDisks);

    if (m_listUsbDisks.GetCount() == 0) {
        ShowNoDiskText();
        return;
    }
    // Each refresh selects the first row again; an earlier choice is not carried over. The text
    // beside it must follow, as the user sees only that.
    m_listUsbDisks.SetCurSel(0);
    m_diskText.SetWindowText(m_listUsbDisks.GetItemCaption(0));
    EnableStartControls(TRUE);
    // The rows may be new, so the "select all" mark is applied to them again.
    m_listBatch.SetAllChecked(m_chkBatchAll.GetCheck() == BST_CHECKED);
}

void CUsbMaker::OnToggleAllDisks() {
    // The flag is flipped without reading the check box. They agree because both start unset and
    // each click changes both.
    m_bShowAllDisks = !m_bShowAllDisks;
    RefreshDiskList();
}

// --- menus ---------------------------------------------------------------------

void CUsbMaker::TrackListMenu(const std::vector<CString>& texts, UINT firstId, UINT defaultId) {
    CMenuXP* menu = new CMenuXP();
    menu->CreatePopupMenu();
    menu->SetMenuFont(-13, FaceName(), FALSE, FALSE);
    menu->SetBackColor(RGB(255, 255, 255));
    menu->SetSelectedBarColor(kMenuHighlight);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Separators stand between entries and have id 0. The ids come from the text's index
        // alone, so the third text is firstId + 2 whatever the number of separators.
        if (i > 0)
            menu->AppendMenu(MF_OWNERDRAW | MF_SEPARATOR, 0, reinterpret_cast<LPCWSTR>(new CMenuXPSeparator));
        const UINT id = firstId + static_cast<UINT>(i);
        menu->AppendMenu(MF_OWNERDRAW, id, reinterpret_cast<LPCWSTR>(new CMenuXPText(id, texts[i])));
    }
    if (defaultId)
        menu->SetDefaultItem(defaultId);
    // Published so that CloseTrackedMenu can end the menu while it is being tracked:
    // TrackPopupMenu handles messages, and a disk refresh may arrive during the call.
    m_pPopupMenu = menu;
    // In page coordinates, just below the frame that OnPaint draws from y 92 to 127 around the
    // chosen entry.
    CPoint at(118, 128);
    ClientToScreen(&at);
    menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, this);
    // CloseTrackedMenu may have cleared the member already. It is reset only if it still names
    // this menu, and the menu is deleted here in both cases, so it is freed exactly once.
    if (m_pPopupMenu == menu)
        m_pPopupMenu = nullptr;
    delete menu;
}

void CUsbMaker::OnDiskMenu() {
    const int count = m_listUsbDisks.GetCount();
    if (count <= 0)
        return;
    std::vector<CString> texts;
    // The same limit bounds the id range that OnCommand accepts for disks. More items would get
    // ids outside that range.
    for (int i = 0; i < count && i < kMaxDiskItems; ++i)
        texts.push_back(m_listUsbDisks.GetItemCaption(i));
    const int selected = m_listUsbDisks.GetCurSel();
    // A default id of 0 means no entry is marked as the current one.
    TrackListMenu(texts, kFirstDiskItemId, selected >= 0 ? kFirstDiskItemId + selected : 0);
}

void CUsbMaker::OnChooseDisk(UINT id) {
    const int row = static_cast<int>(id) - kFirstDiskItemId;
    // The row is checked against the list again, because a refresh may have shortened it after the
    // menu was filled.
    if (row < 0 || row >= m_listUsbDisks.GetCount())
        return;
    m_listUsbDisks.SetCurSel(row);
    m_diskText.SetWindowText(m_listUsbDisks.GetItemCaption(row));
}

void CUsbMaker::OnLocalPartMenu() {
    // While a local install exists its partition must remain the chosen one, so the menu does not
    // open.
    if (theApp.m_bLocalBootInstalled || m_localParts.GetSize() == 0)
        return;
    std::vector<CString> texts;
    for (INT_PTR i = 0; i < m_localParts.GetSize() && i < kMaxLocalPartItems; ++i)
        texts.push_back(FormatLocalPartText(m_localParts[i]));
    TrackListMenu(texts, kFirstLocalPartItemId, kFirstLocalPartItemId);
}

void CUsbMaker::OnChooseLocalPart(UINT id) {
    const int row = static_cast<int>(id) - kFirstLocalPartItemId;
    if (row < 0 || row >= m_localParts.GetSize() || row == m_nChosenLocalPart)
        return;
    m_nChosenLocalPart = row;
    m_localPartText.SetWindowText(FormatLocalPartText(m_localParts[row]));
}

void CUsbMaker::OnToolsMenu() {
    // This menu lives on the stack and is not stored in m_pPopupMenu, so CloseTrackedMenu does not
    // end it.
    CMenuXP menu;
    menu.CreatePopupMenu();
    menu.SetMenuFont(-13, FaceName(), FALSE, FALSE);
    menu.SetBackColor(RGB(255, 255, 255));
    menu.SetSelectedBarColor(kMenuHighlight);
    menu.AppendMenu(MF_OWNERDRAW, kToolPerDisk0Id,
                    reinterpret_cast<LPCWSTR>(new CMenuXPText(kToolPerDisk0Id, LW(L"U盘检测"))));
    menu.AppendMenu(MF_OWNERDRAW | MF_SEPARATOR, 0, reinterpret_cast<LPCWSTR>(new CMenuXPSeparator));
    menu.AppendMenu(MF_OWNERDRAW, kToolPerDisk1Id,
                    reinterpret_cast<LPCWSTR>(new CMenuXPText(kToolPerDisk1Id, LW(L"U盘修复"))));
    CPoint at(350, 330);
    ClientToScreen(&at);
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, this);
}

// --- image lists ---------------------------------------------------------------

void CUsbMaker::FillImageLists() {
    // Old rows go first, so that a second call does not show entries twice.
    m_listImagesA.RemoveAllItems();
    m_listImagesB.RemoveAllItems();

    const CString& order = theApp.m_strUsbModeOrder;
    const CString& enabled = theApp.m_strUsbModeEnabled;
    int offered = 0;
    m_nImageList = 0;
    m_radioListA.SetCheck(BST_UNCHECKED);
    m_radioListB.SetCheck(BST_UNCHECKED);
    // Offered buttons are packed from the left: the first goes to x 150, a second to x 270. The
    // first one is checked and decides m_nImageList. With order "fm" and enabled "01", f is
    // skipped, m lands at 150 and m_nImageList becomes 1. If none is offered it stays 0.
    for (int i = 0; i < 2 && i < order.GetLength(); ++i) {
        CMyRadioButton* button = order[i] == L'm' ? &m_radioListA : order[i] == L'f' ? &m_radioListB : nullptr;
        if (!button || i >= enabled.GetLength() || enabled[i] != L'1')
            continue;
        if (button->m_hWnd)
            button->MoveWindow(150 + 120 * offered, 8, 120, 20);
        if (offered == 0) {
            button->SetCheck(BST_CHECKED);
            m_nImageList = button == &m_radioListA ? 1 : 2;
        }
        ++offered;
    }
    // With one list there is nothing to switch, so the buttons can be hidden, but only if
    // m_bUsbModeOption is set as well.
    m_bHideModeButtons = offered == 1 && theApp.m_bUsbModeOption;

    const int size = static_cast<int>(theApp.m_osEntries.GetSize());
    // Entries below split go to list A, the others to list B. The clamp keeps split within 0 and
    // size: with 10 entries, 4 gives 4 and 6, -1 puts everything in B, and 50 puts everything in
    // A.
    const int split = std::min(std::max(theApp.m_nTabEnd1, 0), size);
    for (int i = 0; i < size; ++i) {
        COnlinefileinfo& entry = theApp.m_osEntries[i];
        if (entry.m_bForUsb != 1)
            continue;
        USBOSLIST_ITEM* row = new USBOSLIST_ITEM;
        row->nHeight = 66;
        row->bAdded = 1;
        // The row points into theApp.m_osEntries. Growing or refilling that array can move its
        // elements, after which these lists must be filled again. nCatIndex counts in the whole
        // array, so skipped entries leave gaps.
        row->pEntry = &entry;
        row->nCatIndex = i;
        (i < split ? m_listImagesA : m_listImagesB).AddItem(row);
    }
    m_listImagesA.RebuildList();
    m_listImagesB.RebuildList();
}

void CUsbMaker::OnImageListA() {
    // Both conditions are needed: m_nImageList can already be 1 while the list itself is still
    // hidden.
    if (m_nImageList == 1 && m_listImagesA.IsWindowVisible())
        return;
    if (m_listImagesB.IsWindowVisible())
        m_listImagesB.ShowWindow(SW_HIDE);
    m_listImagesA.ShowWindow(SW_SHOW);
    m_listImagesA.SetFocus();
    // Decides which list's selection OnMakeWithImage reads.
    m_nImageList = 1;
}

void CUsbMaker::OnImageListB() {
    if (m_nImageList == 2 && m_listImagesB.IsWindowVisible())
        return;
    if (m_listImagesA.IsWindowVisible())
        m_listImagesA.ShowWindow(SW_HIDE);
    // Shown and focused so that the keyboard works in it at once. Nothing here clears list A's
    // selection; it just no longer counts for the make.
    m_listImagesB.ShowWindow(SW_SHOW);
    m_listImagesB.SetFocus();
    m_nImageList = 2;
}

// --- start commands ------------------------------------------------------------

BOOL CUsbMaker::CheckChosenDisk(CString* pPath, int* pDiskNumber) {
    // Checks the selected stick and tells the user itself what is wrong, so callers simply return
    // on FALSE. The two outputs are written only on success.
    const int row = m_listUsbDisks.GetCurSel();
    if (row < 0 || row >= m_listUsbDisks.GetCount()) {
        ShowMyMessageBox(0x30, FALSE, LW(L"请先插入并选择要制作的U盘。"), 0);
        return FALSE;
    }
    CString path;
    // A row's text is the device path; what the user reads is the separate caption from
    // GetItemCaption.
    m_listUsbDisks.GetText(row, path);
    if (path.IsEmpty()) {
        ShowMyMessageBox(0x30, FALSE, LW(L"无法识别所选的U盘，请重新插入后再试。"), 0);
        return FALSE;
    }
    const int diskNumber = m_UsbDiskManager.GetDiskNumber(path);
    CArray<usb_disk_part_info> parts;
    if (diskNumber >= 0)
        m_UsbDiskManager.ListDiskPartitions(diskNumber, parts);
    // A make wipes the stick, so the drive this program runs from is refused. Only the first two
    // characters count: a program at "E:\Tools\x.exe" gives "E:", which matches a partition listed
    // as "e:\".
    const CString programDrive = theApp.m_strModulePath.Left(2);
    for (INT_PTR i = 0; i < parts.GetSize(); ++i) {
        if (!parts[i].drive.IsEmpty() && SameText(parts[i].drive.Left(2), programDrive)) {
            ShowMyMessageBox(0x30, FALSE, LW(L"本程序正在所选的U盘上运行，请把程序复制到其他位置后再制作。"), 0);
            return FALSE;
        }
    }
    *pPath = path;
    *pDiskNumber = diskNumber;
    return TRUE;
}

void CUsbMaker::OnStartMake() {
    CString path;
    int diskNumber = -1;
    if (!CheckChosenDisk(&path, &diskNumber))
        return;
    // 0x34 is MB_YESNO (0x04) together with MB_ICONWARNING (0x30). Any answer other than yes
    // leaves the members of the page unchanged.
    if (ShowMyMessageBox(0x34, FALSE, LW(L"制作启动盘会清除U盘上的全部数据，确定继续吗？"), 0) != IDYES)
        return;
    m_strDiskPath = path;
    m_nDiskNumber = diskNumber;
    m_bSizedPartition = 0;
    // Sub-tab 1 writes an image file and gives kind 3. On sub-tab 0 the kind is the make mode, 0
    // to 2.
    m_nJobKind = m_nSubTab != 0 ? 3 : m_nMakeMode;
    // The user must first pick a system: state 2 opens, and OnMakeWithImage or OnMakeWithoutImage
    // starts the job later with the disk stored here.
    if (m_nJobKind != 3 && m_bImageChoice) {
        SetPageState(2, FALSE);
        return;
    }
    m_bWithImage = 0;
    StartJob();
}

void CUsbMaker::OnMakeWithImage() {
    // Only the current list counts. The value is used as an index into theApp.m_osEntries, so it
    // is checked against that array, and a bad one is put back to -1 before the user is asked to
    // choose.
    m_nChosenImage = m_nImageList == 1 ? m_listImagesA.m_nSelected : m_nImageList == 2 ? m_listImagesB.m_nSelected
                                                                                        : -1;
    if (m_nChosenImage < 0 || m_nChosenImage >= theApp.m_osEntries.GetSize()) {
        m_nChosenImage = -1;
        ShowMyMessageBox(0x20, TRUE, LW(L"请先在列表中选择要复制到U盘的系统。"), 10);
        return;
    }
    m_bWithImage = 1;
    StartJob();
}

void CUsbMaker::OnMakeWithoutImage() {
    // m_nChosenImage may still hold an earlier choice. BuildImageTasks looks at m_bWithImage too,
    // so the old choice is not downloaded.
    m_bWithImage = 0;
    StartJob();
}

void CUsbMaker::OnMakeSizedPartition() {
    // The same stick checks as the start: this make wipes the stick too.
    CString path;
    int diskNumber = -1;
    if (!CheckChosenDisk(&path, &diskNumber))
        return;
    if (ShowMyMessageBox(0x34, FALSE, LW(L"将按设定的大小在U盘上分区并制作，U盘上的数据会被清除，确定继续吗？"), 0) !=
        IDYES)
        return;
    m_strDiskPath = path;
    m_nDiskNumber = diskNumber;
    m_bWithImage = 0;
    // Besides choosing the kind of make, this flag stops BuildImageTasks from queueing
    // m_fixedEntry4. OnStartMake sets it back to 0. No system is copied here, so the choice page
    // is skipped.
    m_bSizedPartition = 1;
    m_nJobKind = m_nMakeMode;
    StartJob();
}

void CUsbMaker::OnMakeImageFile() {
    // Asks only when there is something to replace; a no leaves the page as it was.
    if (FileExists(m_strImageFile)) {
        CString question;
        question.Format(LW(L"镜像文件 %s 已存在，要替换它吗？"), m_strImageFile.GetString());
        if (ShowMyMessageBox(0x34, FALSE, question, 0) != IDYES)
            return;
    }
    // Kind 4 has two effects later: BuildImageTasks does not treat the existing image as the
    // finished source, and OnAllPresent picks the image file thread.
    m_nJobKind = 4;
    StartJob();
}

void CUsbMaker::StartJob() {
    m_bBusy = 1;
    // Switches to the status page before the thread starts, so the thread's first texts appear on
    // visible controls.
    SetPageState(3, FALSE);
    if (m_hPrepareThread) {
        // The last job's prepare thread has ended by now (its sequence ran out).
        WaitForSingleObject(m_hPrepareThread, 5000);
        // Closing the handle does not end a thread; it only gives up this reference before the
        // member is overwritten.
        CloseHandle(m_hPrepareThread);
    }
    m_hPrepareThread = CreateThread(nullptr, 0, PrepareThread, this, 0, nullptr);
}

// --- image file of sub-tab 1 -----------------------------------------------------

void CUsbMaker::OnToggleDefaultImageFile() {
    // Switching the default on brings the default path back. Switching it off keeps the current
    // path until the user browses for another.
    m_bUseDefaultImageFile = !m_bUseDefaultImageFile;
    if (m_bUseDefaultImageFile && !SameText(m_strImageFile, m_strDefaultImageFile)) {
        m_strImageFile = m_strDefaultImageFile;
        m_editImageFile.SetWindowText(m_strImageFile);
    }
}

void CUsbMaker::OnBrowseImageFile() {
    wchar_t file[MAX_PATH] = {};
    CString filter = LW(L"镜像文件 (*.iso;*.img)|*.iso;*.img|所有文件 (*.*)|*.*||");
    // The dialog wants name and pattern texts separated by null characters, with two nulls at the
    // end. The trailing "||" supplies those.
    filter.Replace(L'|', L'\0');
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = theApp.m_strDataDir;
    const CString title = LW(L"选择镜像文件");
    ofn.lpstrTitle = title;
    // The folder must exist but the file need not, so a new name can be entered for
    // OnMakeImageFile to create.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // False for cancel as well as for an error; both leave the path alone.
    if (!GetOpenFileNameW(&ofn))
        return;
    CString path = file;
    if (path.IsEmpty() || SameText(path, m_strImageFile))
        return;
    m_strImageFile = path;
    m_editImageFile.SetWindowText(path);
    // Picking the default file by hand ticks the check box again, so the box always tells whether
    // the path is the default one.
    m_bUseDefaultImageFile = SameText(path, m_strDefaultImageFile);
    m_chkDefaultImage.SetCheck(m_bUseDefaultImageFile ? BST_CHECKED : BST_UNCHECKED);
}

void CUsbMaker::OnOpenImageFolder() {
    Platform().ShellExecuteW(m_hWnd, LW(L"open"), GetFolderPart(m_strImageFile), nullptr, nullptr, SW_SHOWNORMAL);
}

// --- pages ---------------------------------------------------------------------

void CUsbMaker::OnBatchPage() {
    m_bBatchPage = 1;
    // The box serves as a link between pages. It is cleared at once so that it looks unmarked when
    // this page comes back.
    m_chkBatchPage.SetCheck(BST_UNCHECKED);
    SetPageState(4, FALSE);
}

void CUsbMaker::OnSinglePage() {
    BOOL refresh = FALSE;
    if (m_bBatchResultsShown) {
        m_chkBatchClear.ShowWindow(SW_HIDE);
        m_btnBatchEject.ShowWindow(SW_HIDE);
        // Cleared before SetPageState, because RefreshDiskList refills the batch list only when no
        // results are on show. The refresh is asked for when disks changed while the results were
        // displayed.
        m_bBatchResultsShown = 0;
        if (m_nDiskChangesSinceBatch >= 1) {
            m_nDiskChangesSinceBatch = 0;
            refresh = TRUE;
        }
    }
    m_bBatchPage = 0;
    m_chkSinglePage.SetCheck(BST_UNCHECKED);
    SetPageState(1, refresh);
}

LRESULT CUsbMaker::OnBatchItemStatus(WPARAM wParam, LPARAM lParam) {
    CMyBATWORKINGITEM* item = reinterpret_cast<CMyBATWORKINGITEM*>(lParam);
    // wParam is unsigned, so one comparison limits the status to 0 through 3. The item comes as a
    // plain pointer and must stay alive until this message has been handled.
    if (!item || wParam > 3)
        return 0;
    // Status 1 rereads the volumes before the row is updated.
    if (wParam == 1)
        m_UsbDiskManager.RefreshVolumes();
    m_listBatch.UpdateItemStatus(item, static_cast<int>(wParam));
    return 0;
}

// --- messages ------------------------------------------------------------------

BOOL CUsbMaker::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Menu items come with code 0; the texts' clicks with STN_CLICKED (0) too.
    if (code != BN_CLICKED)
        return CDialogEx::OnCommand(wParam, lParam);
    // List menu items are recognised by id range, since their number varies with the sticks
    // present. The local partitions below work the same way.
    if (id >= kFirstDiskItemId && id < kFirstDiskItemId + kMaxDiskItems) {
        OnChooseDisk(id);
        return TRUE;
    }
    if (id >= kFirstLocalPartItemId && id < kFirstLocalPartItemId + kMaxLocalPartItems) {
        OnChooseLocalPart(id);
        return TRUE;
    }
    auto radio = [](int& member, int value) {
        if (member != value)
            member = value;
    };
    switch (id) {
        case kAllDisksId: OnToggleAllDisks(); return TRUE;
        case kStartId: OnStartMake(); return TRUE;
        case kWithImageId: OnMakeWithImage(); return TRUE;
        case kWithoutImageId: OnMakeWithoutImage(); return TRUE;
        case kMakeMode0Id: case kMakeMode0Id + 1: case kMakeMode0Id + 2:
            radio(m_nMakeMode, id - kMakeMode0Id);
            return TRUE;
        case kChoiceA0Id: case kChoiceA0Id + 1: case kChoiceA0Id + 2:
            radio(m_nChoiceA, id - kChoiceA0Id);
            return TRUE;
        case kChoiceB0Id: case kChoiceB0Id + 1: case kChoiceB0Id + 2:
            radio(m_nChoiceB, id - kChoiceB0Id);
            return TRUE;
        case kSubTab0Id: case kSubTab1Id: case kSubTab2Id:
            SelectSubTab(id - kSubTab0Id);
            return TRUE;
        case kToolsId: OnToolsMenu(); return TRUE;
        case kLinkId: OpenLinkOrBrowser(theApp.m_strUsbLinkUrl); return TRUE;
        case kSizedMakeId: OnMakeSizedPartition(); return TRUE;
        case kBrowseId: OnBrowseImageFile(); return TRUE;
        case kMakeImageFileId: OnMakeImageFile(); return TRUE;
        case kDefaultImageId: OnToggleDefaultImageFile(); return TRUE;
        case kOpenFolderId: OnOpenImageFolder(); return TRUE;
        case kDiskTextId: case kDiskMenuButtonId: OnDiskMenu(); return TRUE;
        case kLocalPartTextId: case kLocalPartButtonId: OnLocalPartMenu(); return TRUE;
        case kListAButtonId: OnImageListA(); return TRUE;
        case kListBButtonId: OnImageListB(); return TRUE;
        case kBatchPageId: OnBatchPage(); return TRUE;
        case kSinglePageId: OnSinglePage(); return TRUE;
        case kHelpId: OnShowHotkeyHelp(); return TRUE;
        case kHomeId:
            // Posted, so this handler returns before the parent acts on the message.
            if (m_hWnd)
                ::PostMessageW(::GetParent(m_hWnd), UM_GO_HOME, 0, 0);
            return TRUE;
        default:
            break;
    }
    return CDialogEx::OnCommand(wParam, lParam);
}

void CUsbMaker::OnShowHotkeyHelp() {
    Chotkey help(this);
    help.DoModal();
}

LRESULT CUsbMaker::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case UM_TASK_ENDED:
            // Task ends are posted by PostTaskEnded, so the download sequence handles them on the
            // page's thread.
            m_download.OnTaskEnded(wParam, lParam);
            return 0;
        case UM_BATCH_ITEM_STATUS:
            return OnBatchItemStatus(wParam, lParam);
        case UM_USB_ON_PAGE: {
            // Takes over the function that OnPage put on the heap; the pointer frees it even if
            // the call throws.
            std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lParam));
            if (fn)
                (*fn)();
            return 0;
        }
        default:
            break;
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

// --- downloads -----------------------------------------------------------------

DWORD WINAPI CUsbMaker::PrepareThread(LPVOID param) {
    static_cast<CUsbMaker*>(param)->BuildImageTasks();
    return 0;
}

// Finds the kind by the entry's address. Kind 1 is the chosen system and 2 the second image, each
// with its event; 0 covers the other files and is also the answer for an unknown entry.
int CUsbMaker::KindOf(const COnlinefileinfo* file) {
    for (const auto& entry : m_kinds) {
        if (entry.first == file)
            return entry.second;
    }
    return 0;
}

void CUsbMaker::QueueIfNeeded(COnlinefileinfo& file, int kind) {
    if (m_download.NeedsDownload(file)) {
        if (theApp.m_bDebug) {
            CString text;
            text.Format(LW(L"需要下载：%s"), file.m_strTitle.GetString());
            ShowMyMessageBox(0x40, FALSE, text, 0);
        }
        m_download.AddTask(&file, kind);
        // Kept beside the task list because the callbacks receive only the file and look its kind
        // up here. Entries are stored by address and must not move during the run.
        m_kinds.push_back({&file, kind});
        return;
    }
    // The file is already there, so no download will signal it later. Its event has to be set now,
    // or a waiter would wait for nothing.
    Report(CString(LW(L"usb_present_")) + file.m_strId);
    if (kind == 1)
        SetEvent(m_hOsImageReady);
    else if (kind == 2)
        SetEvent(m_hSecondImageReady);
}

void CUsbMaker::BuildImageTasks() {
    SetStatus(0, LW(L"正在检查所需文件…"));
    // Drops what the last job left behind. The events must be reset before any file is queued,
    // because QueueIfNeeded may set them again straight away.
    m_download.ClearTasks();
    m_kinds.clear();
    m_pCurrentFile = nullptr;
    ResetEvent(m_hOsImageReady);
    ResetEvent(m_hSecondImageReady);
    EnterCriticalSection(&m_csJobs);
    m_bMakeStarted = false;
    LeaveCriticalSection(&m_csJobs);

    CArray<COnlinefileinfo, COnlinefileinfo&>& pe = theApp.m_localPeEntries;
    // Each case asks for the single page first: m_nSubTab keeps its value while the batch page is
    // open and must not steer a batch job. The local sub-tab needs just one entry and touches
    // neither event.
    if (!m_bBatchPage && m_nSubTab == 2) {
        if (theApp.m_nPeIndex >= 0 && theApp.m_nPeIndex < pe.GetSize()) {
            Report(LW(L"usb_job_bootentry"));
            QueueIfNeeded(pe[theApp.m_nPeIndex], 0);
        }
    } else if (!m_bBatchPage && m_nSubTab == 1 && FileExists(m_strImageFile) && m_nJobKind != 4) {
        // The image to write is already on disk, so nothing is queued and both events count as
        // settled.
        SetEvent(m_hOsImageReady);
        SetEvent(m_hSecondImageReady);
    } else {
        CString job;
        job.Format(LW(L"usb_job_%d"), m_nJobKind);
        Report(job);
        if (pe.GetSize() > 0)
            QueueIfNeeded(pe[0], 0);
        // Index 0 was queued just above, so only a higher index adds a second entry.
        if (theApp.m_nUsbPeIndex > 0 && theApp.m_nUsbPeIndex < pe.GetSize())
            QueueIfNeeded(pe[theApp.m_nUsbPeIndex], 0);
        if (!theApp.m_fixedEntry1.m_strId.IsEmpty())
            QueueIfNeeded(theApp.m_fixedEntry1, 0);
        if (!m_bBatchPage && m_nSubTab == 0 && m_bWithImage && m_nChosenImage >= 0 &&
            m_nChosenImage < theApp.m_osEntries.GetSize())
            QueueIfNeeded(theApp.m_osEntries[m_nChosenImage], 1);
        else
            SetEvent(m_hOsImageReady);  // not wanted by this job
        // Batch and sized makes do not use the second image, and an empty id means there is none
        // to fetch. Setting the event keeps a waiter from hanging.
        if (m_bBatchPage || m_bSizedPartition || theApp.m_fixedEntry4.m_strId.IsEmpty())
            SetEvent(m_hSecondImageReady);
        else
            QueueIfNeeded(theApp.m_fixedEntry4, 2);
    }
    // Set before the run begins, so that a callback which clears it cannot be overtaken by this
    // line.
    m_bDownloading = 1;
    const LPARAM first = m_download.BeginRun();
    if (m_download.TaskCount() > 0 && theApp.m_bDebug)
        ShowMyMessageBox(0x40, FALSE, LW(L"开始下载所需文件。"), 0);
    // There is no early exit for an empty task list: the run is begun and its first event posted
    // either way.
    m_download.PostFirstEvent(first);
}

CString CUsbMaker::MirrorUrl(const COnlinefileinfo& file, const CString& url) {
    return theApp.m_bIniBootSystem ? PlainMirrorUrl(url, file) : url;
}

void CUsbMaker::PostTaskEnded(WPARAM wParam, LPARAM lParam) {
    if (m_hWnd)
        ::PostMessageW(m_hWnd, UM_TASK_ENDED, wParam, lParam);
}

// Every entry the cursor has passed is present or given up: its event is set.
void CUsbMaker::SetEventsBehindCursor() {
    const int cursor = m_download.Cursor();
    // A negative cursor means the run has gone through the whole list. With four tasks, cursor 2
    // covers tasks 0 and 1, and cursor -1 covers all four. Setting a manual-reset event again
    // changes nothing, so repeated calls do no harm.
    const int end = cursor < 0 ? m_download.TaskCount() : std::min(cursor, m_download.TaskCount());
    for (int i = 0; i < end; ++i) {
        const int kind = m_download.Task(i).nKind;
        if (kind == 1)
            SetEvent(m_hOsImageReady);
        else if (kind == 2)
            SetEvent(m_hSecondImageReady);
    }
}

void CUsbMaker::OnFileStarting(const COnlinefileinfo& file) {
    SetEventsBehindCursor();
    // Kept as a pointer for the progress and failure texts, so the entry must outlive the run.
    m_pCurrentFile = &file;
    const int kind = KindOf(&file);
    CString text;
    text.Format(LW(L"正在下载 %s"), file.m_strTitle.GetString());
    // Kind 0 reports on the first status line and the images on the second, which leaves the first
    // line free for the make that may run at the same time.
    SetStatus(kind == 0 ? 0 : 1, text);
    // The PE files come first: the stick is prepared while the images still download.
    if (!m_bBatchPage && (kind == 1 || kind == 2)) {
        bool start = false;
        // Test and set happen under one lock, so of two images only the first starts the make;
        // OnAllPresent checks the same flag. A batch is excluded here and starts only once
        // everything is present.
        EnterCriticalSection(&m_csJobs);
        if (!m_bMakeStarted) {
            m_bMakeStarted = true;
            start = true;
        }
        LeaveCriticalSection(&m_csJobs);
        // Called after leaving m_csJobs, which StartJobThread enters itself.
        if (start)
            StartJobThread(kMakeThread);
    }
}

void CUsbMaker::OnFileDone() {
    if (const COnlinefileinfo* done = m_pCurrentFile) {
        CString text;
        text.Format(LW(L"%s 下载完成"), done->m_strTitle.GetString());
        SetStatus(KindOf(done) == 0 ? 0 : 1, text);
    }
    SetEventsBehindCursor();
}

void CUsbMaker::OnAllPresent() {
    SetEventsBehindCursor();
    m_bDownloading = 0;
    EnterCriticalSection(&m_csJobs);
    // Read and set under the lock, so the make is started either here or in OnFileStarting, not in
    // both.
    const bool makeStarted = m_bMakeStarted;
    m_bMakeStarted = true;
    LeaveCriticalSection(&m_csJobs);
    // The make was started while the images were downloading, so only the status is left to
    // report, and not while copying is using it.
    if (makeStarted) {
        if (m_nSubTab == 0 && !m_bCopying)
            SetStatus(1, LW(L"所需文件已全部下载完成"));
        return;
    }
    // The batch test comes first because m_nSubTab and m_nJobKind still hold values from the
    // single page.
    if (m_bBatchPage) {
        OnPage([this] { SetPageState(4, FALSE); });
        StartJobThread(kBatchPoolThread);
    } else if (m_nSubTab == 2) {
        StartJobThread(kBootEntryThread);
    } else if (m_nJobKind == 4) {
        StartJobThread(kImageFileThread);
    } else {
        StartJobThread(kMakeThread);
    }
}

void CUsbMaker::OnRunStopped(LPARAM reason) {
    m_bDownloading = 0;
    theApp.m_log.Log(1, LW(L"USB page: downloads stopped (reason %ld)"), static_cast<long>(reason));
    CString text = reason == kTaskEngineUnavailable ? CString(LW(L"下载组件无法启动，请重新打开本程序后再试。"))
                                                    : CString(LW(L"所需文件下载失败，请检查网络后再试。"));
    // A failed file is named when one is known. If the download component did not start, no file
    // is to blame and the general text stays.
    if (m_pCurrentFile && reason != kTaskEngineUnavailable)
        text = CString(LW(L"文件下载失败：")) + m_pCurrentFile->m_strTitle;
    // The text is captured by value because this usually runs later, after the callback has
    // returned. The page goes back to state 1 once the message is closed.
    OnPage([this, text] {
        ShowMyMessageBox(0x10, TRUE, text, 10);
        SetPageState(1, FALSE);
    });
}

void CUsbMaker::OnProgress(int percent, LONG, LONGLONG) {
    // BuildImageTasks clears the current file, so progress that arrives before the next file
    // starts has no title to show.
    if (!m_pCurrentFile)
        return;
    CString text;
    text.Format(LW(L"正在下载 %s：%d%%"), m_pCurrentFile->m_strTitle.GetString(), percent);
    SetStatus(KindOf(m_pCurrentFile) == 0 ? 0 : 1, text);
}

void CUsbMaker::OnVerifying(const COnlinefileinfo& file) {
    CString text;
    text.Format(LW(L"正在校验 %s"), file.m_strTitle.GetString());
    // Verification reports on the first line for every kind of file, unlike the download texts.
    SetStatus(0, text);
}

void CUsbMaker::OnVerifyProgress(int percent) {
    CString text;
    text.Format(LW(L"正在校验：%d%%"), percent);
    SetStatus(0, text);
}

void CUsbMaker::Report(const CString& text) {
    theApp.PostReportEvent(text);
}

void CUsbMaker::OnPage(const std::function<void()>& fn) {
    if (!m_hWnd)
        return;
    // On the page's own thread the function runs at once, before OnPage returns; from other
    // threads it runs later. A function passed in must therefore hold copies, not references to
    // the caller's locals.
    if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) {
        fn();
        return;
    }
    // Posted, never sent: the page's thread may be waiting for this one.
    std::function<void()>* copy = new std::function<void()>(fn);
    // If posting fails no one will receive the function, so it is freed here.
    if (!::PostMessageW(m_hWnd, UM_USB_ON_PAGE, 0, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}

void CUsbMaker::SetStatus(int line, const CString& text) {
    OnPage([this, line, text] {
        CColorText_Static& status = line == 0 ? m_statusText : m_statusText2;
        if (status.m_hWnd)
            status.SetWindowText(text);
    });
}

void CUsbMaker::StopImageDownloads() {
    if (!m_bDownloading)
        return;
    // Cleared before stopping, so a second call returns early.
    m_bDownloading = 0;
    m_download.StopDownload();
}

// --- job threads of later work -------------------------------------------------

void CUsbMaker::StartJobThread(int thread) {
    // Records the request with the job kind and disk path as they are now, so later changes on the
    // page do not alter the entry. The lock is needed because callbacks on other threads may add
    // entries.
    EnterCriticalSection(&m_csJobs);
    m_startedJobs.push_back({thread, m_nJobKind, m_strDiskPath});
    LeaveCriticalSection(&m_csJobs);
    theApp.m_log.Log(1, LW(L"USB page: job thread %d for job %d on %s"), thread, m_nJobKind,
                     m_strDiskPath.GetString());
}

std::vector<CUsbMaker::StartedJob> CUsbMaker::StartedJobs() {
    EnterCriticalSection(&m_csJobs);
    // A copy is handed out, so the caller can walk it without the lock while new jobs are added.
    std::vector<StartedJob> jobs = m_startedJobs;
    LeaveCriticalSection(&m_csJobs);
    return jobs;
}
