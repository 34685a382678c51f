// The batch page's list of USB sticks on a simulated machine: rows from the
// disk manager, ticks by click with the page's notice, the work records and
// the workers' reports copied back into the rows.
#include <gtest/gtest.h>

#include <process.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <vector>

#include "UsbListTestSupport.h"
#include "core/QuorvanApp.h"
#include "framework/Controls.h"
#include "ui/MyBatUsbListbox.h"

using namespace usblisttest;

namespace
{

// Rows are expected at this pixel height, so with the scroll position at 0 row n spans y 45n to
// 45n + 44. Three rows end at 135 and fit the 271-pixel list, so no test needs to scroll.
const int kRow = 45;
const RECT kListRect = {10, 10, 460, 281};  // the batch page's 450 x 271
const UINT kCheckAllId = 10910;

// Stands in for the USB page: answers the list's notice by setting its
// check-all box from IsAllChecked, and hands the workers' reports to the list.
class BatchPage : public uitest::TestHost
{
public:
    // A copy of one notice, with the text held in a CString, so a test can compare it after the
    // click without relying on the sender's structure still being there.
    struct Notice
    {
        WPARAM wParam;
        HWND hwndFrom;
        UINT_PTR idFrom;
        UINT code;
        int index;
        CString status;
        void* data;
        int checked;
    };

    // Not owned. It must point at a live list before a notice or a report arrives, because both
    // handlers below use it directly. The worker test redirects it to its own list and puts it
    // back at the end.
    CMyBatUsbListbox* list = nullptr;
    CButton checkAll;
    std::vector<Notice> notices;

    // Takes a notice only when both the control id and the code match; the rest goes to the base
    // class. The box is computed from the list while the notice is handled, so the list has to
    // toggle the row before it notifies: with rows 0 and 1 ticked, a click on row 2 must already
    // find three ticks here.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (wParam != CMyBatUsbListbox::kControlId || hdr->code != CMyBatUsbListbox::kCheckChanged)
            return TestHost::OnNotify(wParam, lParam, pResult);
        const NMUSBBATCHLIST* n = reinterpret_cast<const NMUSBBATCHLIST*>(lParam);
        notices.push_back({wParam, hdr->hwndFrom, hdr->idFrom, hdr->code, n->nIndex,
                           CString(n->pszStatus), n->pData, n->bChecked});
        // The notice's bChecked speaks for one row, but the box speaks for all of them, hence the
        // question to the list. SetCheck sends no BN_CLICKED, so this cannot loop back as a click
        // on the box.
        checkAll.SetCheck(list->IsAllChecked() ? BST_CHECKED : BST_UNCHECKED);
        *pResult = 0;
        return TRUE;
    }

    // Turns a posted report into a row update: lParam is the record's address, wParam the update
    // mode. The message holds no copy, so the record must outlive its time in the queue. Because
    // it is dispatched on the window's thread, workers reach the rows only through this call.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UM_BATCH_ITEM_STATUS)
        {
            list->UpdateItemStatus(reinterpret_cast<CMyBATWORKINGITEM*>(lParam), (int)wParam);
            return 0;
        }
        return TestHost::WindowProc(message, wParam, lParam);
    }
};

// Puts the page, the list and the all box on the simulated machine. The list starts without rows,
// so each test fills it with RefreshFromUsbDisks, which needs the manager pointer set at the end
// of SetUp.
class BatchListTest : public UsbListMachineTest
{
protected:
    void SetUp() override
    {
        UsbListMachineTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the windows would be built on a machine that is not ready.
        if (HasFatalFailure())
            return;
        page.list = &list;
        ASSERT_TRUE(page.Open(640, 360));
        ASSERT_TRUE(list.Create(&page, kListRect));
        ASSERT_TRUE(page.checkAll.Create(L"全选", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 300, 120, 320),
                                         &page, kCheckAllId));
        list.m_pUsbDiskManager = &manager;
    }

    void TearDown() override
    {
        // Child first, then parent, and both before the machine they draw from is taken down. This
        // also runs after a SetUp that failed halfway; DestroyWindow on a window that was never
        // created just returns FALSE.
        list.DestroyWindow();
        page.DestroyWindow();
        UsbListMachineTest::TearDown();
    }

    HWND List() const { return list.m_hWnd; }
    // Client y of a row's top edge: row 2 is at 90 unscrolled and at 60 when the list is scrolled
    // by 30.
    int RowTop(int n) const { return n * kRow - GetScrollPos(list.m_hWnd, SB_VERT); }
    // A record for the row, as GetCheckedItems makes one.
    static CMyBATWORKINGITEM RecordFor(int row, const CString& key)
    {
        // Only the row index and the drive key are set; status, code and target root keep their
        // initial values until a test sets them.
        CMyBATWORKINGITEM record;
        record.nRowIndex = row;
        record.strDriveKey = key;
        return record;
    }
    // Clicks at x 200, well right of the tick box probed at x 19, so the whole row has to act as
    // the target. The pumping lets the queued mouse input reach the list. A failed assertion here
    // leaves only this helper, and the calling test goes on to its own checks.
    void ClickRow(int n)
    {
        ASSERT_TRUE(uitest::MoveMouseToClient(List(), 200, RowTop(n) + 20));
        ASSERT_TRUE(uitest::Click());
        uitest::PumpFor(150);
    }
    // The status line of a row: where its text is drawn.
    RECT StatusBox(int n) const { return {80, RowTop(n) + 25, 300, RowTop(n) + 43}; }

    BatchPage page;
    CMyBatUsbListbox list;
};

// Both cases fill the same list, so the second one also shows that a refill replaces the rows:
// after two rows it must hold exactly three, 135 pixels high, and not five.
TEST_F(BatchListTest, RowsComeFromTheManagerWithFixedMediaOnlyWhenAsked)
{
    struct Case
    {
        BOOL includeFixed;
        std::vector<int> disks;
        const wchar_t* png;
    };
    const Case cases[] = {{FALSE, {1, 2}, L"sticks"}, {TRUE, {1, 2, 3}, L"with-fixed"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.png);
        list.RefreshFromUsbDisks(c.includeFixed);
        ASSERT_EQ(list.GetItemCount(), (int)c.disks.size());
        ASSERT_EQ(list.GetDisplayCount(), (int)c.disks.size());
        EXPECT_EQ(list.GetTotalHeight(), kRow * (int)c.disks.size());
        for (int n = 0; n < (int)c.disks.size(); ++n)
        {
            USBBATCHLIST_ITEM* row = list.GetItem(n);
            EXPECT_EQ(row->nIndex, n);
            EXPECT_EQ(row->nHeight, kRow);
            EXPECT_EQ(row->strDriveKey.Compare(Path(c.disks[n])), 0) << n;
            EXPECT_EQ(Utf8(row->GetCaption()), Utf8(manager.GetDiskCaption(Path(c.disks[n])))) << n;
            EXPECT_EQ(row->bChecked, 0);
            EXPECT_TRUE(row->GetStatusText().IsEmpty());
            EXPECT_EQ(row->rcItem.top, n * kRow);
            // Unticked box, caption in black.
            EXPECT_PIXEL(List(), 19, RowTop(n) + 20, kBoxOff);
            EXPECT_GT(CountColour(List(), {50, RowTop(n) + 5, 300, RowTop(n) + 22}, 0x000000, 40), 10) << n;
        }
        EXPECT_EQ(Utf8(list.GetItem(0)->GetCaption()), "(E:F:) 磁盘1: SanDisk Cruzer Blade [17 GB]");
        // Rows, not the empty-list picture.
        EXPECT_PIXEL(List(), 225, 240, kWhite);
        uitest::SavePng(List(), c.png);
    }
}

TEST_F(BatchListTest, ClickTogglesARowAndTheNoticeKeepsThePagesAllBoxInStep)
{
    list.RefreshFromUsbDisks(TRUE);
    // Gives row 1 a status before any click, so the notices can be told apart: those for row 1
    // must carry this text, those for rows 0 and 2 an empty one. Mode 0 leaves the caption alone.
    CMyBATWORKINGITEM report = RecordFor(1, Path(2));
    report.SetStatus(L"上次：完成", 0);
    list.UpdateItemStatus(&report, 0);

    // One click and the state expected after it. The third step completes the set and checks the
    // all box; the fourth leaves rows 0 and 2 ticked, which is no longer all, so the box clears.
    struct Step
    {
        int row;
        int checked;
        BOOL allBox;
    };
    // Ticking every row by hand checks the all box; unticking one clears it.
    const Step steps[] = {{0, 1, FALSE}, {1, 1, FALSE}, {2, 1, TRUE}, {1, 0, FALSE}, {1, 1, TRUE}};
    size_t expectedNotices = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "row " << s.row << " to " << s.checked);
        ClickRow(s.row);
        // Asserted, since back() on an empty vector is undefined. The running count catches a
        // click that sends two notices as well as one that sends none.
        ASSERT_EQ(page.notices.size(), ++expectedNotices);
        const BatchPage::Notice& n = page.notices.back();
        EXPECT_EQ(n.wParam, CMyBatUsbListbox::kControlId);
        EXPECT_EQ(n.hwndFrom, List());
        EXPECT_EQ(n.idFrom, CMyBatUsbListbox::kControlId);
        // OnNotify has already matched the code with kCheckChanged; the literal pins the
        // constant's value, so renumbering it fails here.
        EXPECT_EQ(n.code, 1u);
        EXPECT_EQ(n.index, s.row);
        EXPECT_EQ(Utf8(n.status), s.row == 1 ? "上次：完成" : "");
        EXPECT_EQ(n.data, nullptr);
        EXPECT_EQ(n.checked, s.checked);
        EXPECT_EQ(list.GetItem(s.row)->bChecked, s.checked);
        EXPECT_EQ(page.checkAll.GetCheck(), s.allBox ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_PIXEL(List(), 19, RowTop(s.row) + 20, s.checked ? kBoxOn : kBoxOff);
    }
    EXPECT_EQ(::GetFocus(), List());
    uitest::SavePng(List(), L"all-ticked");

    // Below the last row nothing toggles and nothing is sent.
    ASSERT_TRUE(uitest::MoveMouseToClient(List(), 200, 3 * kRow + 40));
    // The pointer is at y 175, 40 pixels under the end of the last row at 135.
    ASSERT_TRUE(uitest::Click());
    uitest::PumpFor(150);
    EXPECT_EQ(page.notices.size(), expectedNotices);
    EXPECT_TRUE(list.IsAllChecked());
    // The 32-bit layout: 12 bytes of NMHDR plus four fields of 4 bytes, the index, two pointers
    // and the tick. An added field or wider pointers would change the sum.
    EXPECT_EQ(sizeof(NMUSBBATCHLIST), 28u);
}

TEST_F(BatchListTest, SetAllCheckedTicksEveryRowWithoutANotice)
{
    list.RefreshFromUsbDisks(TRUE);
    struct Case
    {
        std::vector<int> ticked;
        BOOL all;
        BOOL none;
    };
    const Case cases[] = {{{}, FALSE, TRUE}, {{1}, FALSE, FALSE}, {{0, 2}, FALSE, FALSE}, {{0, 1, 2}, TRUE, FALSE}};
    for (const Case& c : cases)
    {
        // Each case needs a clean start. Otherwise the tick of case {1} would survive into case
        // {0, 2}, and three ticked rows would count as all.
        list.SetAllChecked(FALSE);
        for (int n : c.ticked)
            list.GetItem(n)->bChecked = 1;
        EXPECT_EQ(list.IsAllChecked(), c.all) << c.ticked.size() << " ticked";
        EXPECT_EQ(list.IsNoneChecked(), c.none) << c.ticked.size() << " ticked";
    }

    list.SetAllChecked(TRUE);
    EXPECT_TRUE(list.IsAllChecked());
    for (int n = 0; n < 3; ++n)
        EXPECT_PIXEL(List(), 19, RowTop(n) + 20, kBoxOn);
    uitest::SavePng(List(), L"ticked");
    list.SetAllChecked(FALSE);
    EXPECT_TRUE(list.IsNoneChecked());
    for (int n = 0; n < 3; ++n)
        EXPECT_PIXEL(List(), 19, RowTop(n) + 20, kBoxOff);
    EXPECT_TRUE(page.notices.empty());
}

// The same click is made twice, locked and unlocked. The second one ticking the row shows that the
// lock stopped the first, not a click that missed. Even a locked list takes the focus.
TEST_F(BatchListTest, LockedListKeepsItsTicks)
{
    list.RefreshFromUsbDisks(FALSE);
    list.m_bLocked = TRUE;
    ClickRow(0);
    EXPECT_EQ(list.GetItem(0)->bChecked, 0);
    EXPECT_TRUE(page.notices.empty());
    EXPECT_EQ(::GetFocus(), List());
    EXPECT_PIXEL(List(), 19, RowTop(0) + 20, kBoxOff);

    list.m_bLocked = FALSE;
    ClickRow(0);
    EXPECT_EQ(list.GetItem(0)->bChecked, 1);
    EXPECT_EQ(page.notices.size(), 1u);
}

TEST_F(BatchListTest, HoverIsTrackedButNotDrawn)
{
    list.RefreshFromUsbDisks(TRUE);
    // Row 1 at y 83, right of the text. The same spot is then compared in all three rows, so a
    // highlight on the hot row would show up as a pixel that is not white.
    ASSERT_TRUE(uitest::MoveMouseToClient(List(), 300, RowTop(1) + 38));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == 1; }));
    uitest::PumpFor(100);
    for (int n = 0; n < 3; ++n)
        EXPECT_PIXEL(List(), 400, RowTop(n) + 38, kWhite);
    // A point on the page outside the list's rectangle; leaving the list must reset the hot row to
    // -1.
    ASSERT_TRUE(uitest::MoveMouseToClient(page.m_hWnd, 635, 355));
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetHotRow() == -1; }));
}

TEST_F(BatchListTest, EmptyListShowsItsPictureAndCountsAsAllAndNoneChecked)
{
    list.RefreshFromUsbDisks(TRUE);
    ASSERT_EQ(list.GetItemCount(), 3);
    for (int disk : {1, 2, 3})
        Unplug(disk);
    // The manager has to reread the disks before the list is refilled, because the list takes its
    // rows from the manager and not from the machine.
    manager.RefreshUsbDisks();
    list.RefreshFromUsbDisks(TRUE);

    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetDisplayCount(), 0);
    EXPECT_EQ(oslisttest::ScrollInfo(List()).nMax, 0);
    // With no rows there is no unticked one to deny "all" and no ticked one to deny "none". Code
    // that needs at least one stick must therefore ask for the item count too.
    EXPECT_TRUE(list.IsAllChecked());
    EXPECT_TRUE(list.IsNoneChecked());
    EXPECT_EQ(list.GetCheckedItems(TRUE).GetSize(), 0);
    // The picture from (1, 34), 448 x 200, inside the green frame.
    for (POINT pt : {POINT{1, 34}, POINT{225, 134}, POINT{448, 233}})
        EXPECT_PIXEL(List(), pt.x, pt.y, kEmptyPicture);
    // One point on each edge of the 450 x 271 list, whose last column is 449 and last row 270. The
    // white points after it lie in the bands between the frame and the picture, which covers y 34
    // to 233.
    for (POINT pt : {POINT{0, 5}, POINT{449, 150}, POINT{200, 0}, POINT{200, 270}})
        EXPECT_PIXEL(List(), pt.x, pt.y, kGreen);
    for (POINT pt : {POINT{225, 20}, POINT{225, 250}})
        EXPECT_PIXEL(List(), pt.x, pt.y, kWhite);
    // A click on the empty list changes nothing.
    ASSERT_TRUE(uitest::MoveMouseToClient(List(), 200, 100));
    ASSERT_TRUE(uitest::Click());
    uitest::PumpFor(150);
    EXPECT_TRUE(page.notices.empty());
    uitest::SavePng(List());
}

// Writes into the caller's records from another thread. The array needs at least two elements and
// must not be resized while this runs. The second record gets no target root, so the test can see
// that it stays empty.
unsigned __stdcall WriteTwoReports(void* param)
{
    CArray<CMyBATWORKINGITEM>* records = static_cast<CArray<CMyBATWORKINGITEM>*>(param);
    (*records)[0].SetStatus(L"写入镜像 40%", 0);
    (*records)[0].SetTargetRoot(L"E:\\");
    (*records)[1].SetStatus(L"U盘容量不足", 2);
    return 0;
}

TEST_F(BatchListTest, CheckedItemsWithoutRebuildAreTheRecordsTheWorkersWrote)
{
    list.RefreshFromUsbDisks(TRUE);
    list.GetItem(0)->bChecked = 1;
    list.GetItem(2)->bChecked = 1;
    // A reference to the list's own array, rebuilt from the ticks because of TRUE. Row 1 is left
    // unticked so that array index and row index differ: records[1] belongs to row 2.
    CArray<CMyBATWORKINGITEM>& records = list.GetCheckedItems(TRUE);
    ASSERT_EQ(records.GetSize(), 2);
    const int rows[2] = {0, 2};
    for (int n = 0; n < 2; ++n)
    {
        CString status;
        // Starts at a value no report here uses, so a GetStatus that left it untouched would fail
        // the comparison with 0.
        int code = -1;
        records[n].GetStatus(status, code);
        EXPECT_EQ(records[n].nRowIndex, rows[n]);
        EXPECT_EQ(records[n].strDriveKey.Compare(list.GetItem(rows[n])->strDriveKey), 0);
        EXPECT_TRUE(status.IsEmpty());
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(records[n].GetTargetRoot().IsEmpty());
    }
    // Kept to show later that the elements did not move. The array object could stay the same
    // while its storage was reallocated, and a worker holding a record's address would then write
    // to freed memory.
    const CMyBATWORKINGITEM* first = &records[0];

    HANDLE worker = (HANDLE)_beginthreadex(nullptr, 0, WriteTwoReports, &records, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    CloseHandle(worker);

    // Changed ticks do not touch the records of the job that runs.
    list.GetItem(0)->bChecked = 0;
    // FALSE hands back the existing array, so row 0 keeps its record although its tick is gone.
    CArray<CMyBATWORKINGITEM>& again = list.GetCheckedItems(FALSE);
    EXPECT_EQ(&again, &records);
    ASSERT_EQ(again.GetSize(), 2);
    EXPECT_EQ(&again[0], first);
    struct Expected
    {
        const char* status;
        int code;
        const char* root;
    } expected[2] = {{"写入镜像 40%", 0, "E:\\"}, {"U盘容量不足", 2, ""}};
    for (int n = 0; n < 2; ++n)
    {
        CString status;
        int code = -1;
        again[n].GetStatus(status, code);
        EXPECT_EQ(Utf8(status), expected[n].status);
        EXPECT_EQ(code, expected[n].code);
        EXPECT_EQ(Utf8(again[n].GetTargetRoot()), expected[n].root);
    }

    // A new job starts from the ticks, with fresh records.
    CArray<CMyBATWORKINGITEM>& fresh = list.GetCheckedItems(TRUE);
    // Only row 2 is still ticked, so it now has record 0. Its status is empty although the
    // previous record for that row ended with code 2.
    ASSERT_EQ(fresh.GetSize(), 1);
    EXPECT_EQ(fresh[0].nRowIndex, 2);
    CString status;
    int code = -1;
    fresh[0].GetStatus(status, code);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(code, 0);
}

TEST_F(BatchListTest, ReportsCopyTheStatusAndModesReadOrCutTheCaption)
{
    list.RefreshFromUsbDisks(FALSE);
    USBBATCHLIST_ITEM* row = list.GetItem(0);
    CMyBATWORKINGITEM report = RecordFor(0, Path(1));
    const CString caption = manager.GetDiskCaption(Path(1));

    // Mode 3: the caption is cut right after its first ')' when text follows it.
    struct Cut
    {
        const wchar_t* before;
        const wchar_t* after;
    };
    // In the last entry the first ')' closes the letters, so the later one after x plays no part.
    // The second entry has nothing behind its ')' and the next two have no ')' at all, so these
    // three stay as they are.
    const Cut cuts[] = {
        {L"a) b", L"a)"}, {L"a)", L"a)"}, {L"ab", L"ab"}, {L"", L""}, {L"(E:F:) 磁盘1: x) y", L"(E:F:)"},
    };
    int step = 0;
    for (const Cut& c : cuts)
    {
        row->SetCaption(c.before);
        CString text;
        text.Format(L"第%d步", ++step);
        // The codes run 1, 0, 1, 0, 1 while the text counts up, so text or code left over from the
        // previous round would be noticed.
        report.SetStatus(text, step % 2);
        list.UpdateItemStatus(&report, 3);
        EXPECT_EQ(Utf8(row->GetCaption()), Utf8(c.after)) << Utf8(c.before);
        CString status;
        int code = -1;
        row->GetStatus(status, code);
        EXPECT_EQ(Utf8(status), Utf8(text));
        EXPECT_EQ(code, step % 2);
    }

    // Mode 0 and unknown modes keep the caption; 2 reads it again.
    for (int mode : {0, 7, -1})
    {
        // Set again in every round, so a mode that changed the caption cannot hide behind the
        // round before it.
        row->SetCaption(L"旧的标题");
        list.UpdateItemStatus(&report, mode);
        EXPECT_EQ(Utf8(row->GetCaption()), "旧的标题") << mode;
    }
    list.UpdateItemStatus(&report, 2);
    EXPECT_EQ(Utf8(row->GetCaption()), Utf8(caption));

    // Only mode 1 rescans the volumes first: a manager that has not read them
    // yet shows no letters until then.
    CUsbDiskManager unscanned;
    // Reads the disks but not the volumes, so this manager knows the stick's name and size while
    // its letters are still missing: the caption begins with "()" until mode 1 makes it "(E:F:)".
    unscanned.RefreshUsbDisks();
    list.m_pUsbDiskManager = &unscanned;
    list.UpdateItemStatus(&report, 2);
    EXPECT_EQ(Utf8(row->GetCaption()), "() 磁盘1: SanDisk Cruzer Blade [17 GB]");
    list.UpdateItemStatus(&report, 1);
    EXPECT_EQ(Utf8(row->GetCaption()), "(E:F:) 磁盘1: SanDisk Cruzer Blade [17 GB]");
    // The local manager is destroyed when the test returns, while the list lives on until
    // TearDown, so the pointer must go back before then.
    list.m_pUsbDiskManager = &manager;
    uitest::SavePng(List());
}

TEST_F(BatchListTest, StatusIsGreenForCodeZeroAndRedOtherwise)
{
    list.RefreshFromUsbDisks(FALSE);
    CMyBATWORKINGITEM report = RecordFor(0, Path(1));
    struct Case
    {
        int code;
        COLORREF shown;
        COLORREF notShown;
        const wchar_t* png;
    };
    const Case cases[] = {{0, kGreen, kRed, L"code0"}, {1, kRed, kGreen, L"code1"}, {2, kRed, kGreen, L"code2"},
                          {-5, kRed, kGreen, L"code-5"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // Solid blocks give large areas of the full text colour, so the count does not hang on
        // thin, smoothed strokes.
        report.SetStatus(L"■■■■■■ 状态", c.code);
        // Goes through the page's WindowProc as a worker's report does. The record is a local of
        // the test and stays alive while the pumping below delivers the message.
        page.PostMessage(UM_BATCH_ITEM_STATUS, 0, (LPARAM)&report);
        uitest::PumpFor(100);
        EXPECT_GT(CountColour(List(), StatusBox(0), c.shown), 40);
        // Also shows that the repaint wiped the previous case: after code 0 has drawn green, code
        // 1 must leave none of it.
        EXPECT_EQ(CountColour(List(), StatusBox(0), c.notShown), 0);
        // The other row shows no status at all.
        EXPECT_EQ(CountColour(List(), StatusBox(1), c.shown), 0);
        uitest::SavePng(List(), c.png);
    }
}

TEST_F(BatchListTest, ReportsForSticksThatAreGoneLeaveTheRowsAlone)
{
    list.RefreshFromUsbDisks(TRUE);
    list.SetAllChecked(TRUE);
    CArray<CMyBATWORKINGITEM>& records = list.GetCheckedItems(TRUE);
    ASSERT_EQ(records.GetSize(), 3);
    const CString firstCaption = list.GetItem(0)->GetCaption();

    // The first stick is pulled out; the manager no longer knows it, but the
    // row still stands: its status is taken, its caption is not emptied.
    Unplug(1);
    manager.RefreshUsbDisks();
    // Both modes read the caption again, but the manager has none for this key now. The row has to
    // keep its old caption and still accept the status.
    for (int mode : {1, 2})
    {
        records[0].SetStatus(L"U盘已拔出", 1);
        list.UpdateItemStatus(&records[0], mode);
        EXPECT_EQ(Utf8(list.GetItem(0)->GetCaption()), Utf8(firstCaption)) << mode;
        EXPECT_EQ(Utf8(list.GetItem(0)->GetStatusText()), "U盘已拔出") << mode;
    }

    // After a refill the rows are other sticks' (or none): the old job's
    // reports are not theirs.
    list.RefreshFromUsbDisks(TRUE);
    // Rows 0 and 1 now belong to sticks 2 and 3. By index alone, the record of stick 1 would land
    // on stick 2 and that of stick 2 on stick 3, so the key has to match as well; the third
    // record's index 2 lies past the end.
    ASSERT_EQ(list.GetItemCount(), 2);
    const CString captions[2] = {list.GetItem(0)->GetCaption(), list.GetItem(1)->GetCaption()};
    for (INT_PTR n = 0; n < records.GetSize(); ++n)
    {
        records[n].SetStatus(L"旧任务的报告", 1);
        for (int mode : {0, 1, 2, 3})
            list.UpdateItemStatus(&records[n], mode);
    }
    for (int n = 0; n < 2; ++n)
    {
        EXPECT_TRUE(list.GetItem(n)->GetStatusText().IsEmpty()) << n;
        EXPECT_EQ(Utf8(list.GetItem(n)->GetCaption()), Utf8(captions[n])) << n;
    }
    uitest::SavePng(List());
}

// A worker's report: the same worker, step and code at both ends of a long
// text, so a text or a pair read half-written does not parse.
CString ReportText(int worker, int step)
{
    // For worker 2 at step 5 the code is (2 + 5) % 3 = 1, followed by 600 + 194 = 794 dots and the
    // tail 2/5/1. The filler's length depends on the worker, so a mix of two workers' texts also
    // has the wrong length.
    CString text;
    text.Format(L"工作线程%d 第%d步 code=%d ", worker, step, (worker + step) % 3);
    CString tail;
    tail.Format(L" 线程%d/%d/%d", worker, step, (worker + step) % 3);
    return text + CString(L'.', 600 + 97 * worker) + tail;
}

// Reads worker, step and code from the front, then rebuilds the full text from them and compares
// it all. The code passed in must equal the written one, which ties the pair together. An empty
// text counts as whole, because records and rows start without a report.
bool IsWholeReport(const CString& text, int code)
{
    if (text.IsEmpty())
        return true;
    int worker = -1, step = -1, written = -1;
    if (swscanf(text.GetString(), L"工作线程%d 第%d步 code=%d", &worker, &step, &written) != 3)
        return false;
    return written == code && code == (worker + step) % 3 && text.Compare(ReportText(worker, step)) == 0;
}

// The tests' list checks, at every row it paints, that the status text and
// code it reads belong to one report.
class CheckingBatchList : public CMyBatUsbListbox
{
public:
    std::atomic<int> paintedRows{0};
    std::atomic<int> torn{0};

protected:
    // Rows are filled on this same thread by UpdateItemStatus, so a torn pair seen here was copied
    // that way out of a record. The check comes before the normal painting, which still takes
    // place.
    void DrawListItem(CDC* pDC, const CRect& rc, USBBATCHLIST_ITEM* pItem) override
    {
        CString text;
        int code = 0;
        pItem->GetStatus(text, code);
        if (!IsWholeReport(text, code))
            ++torn;
        ++paintedRows;
        CMyBatUsbListbox::DrawListItem(pDC, rc, pItem);
    }
};

// The last step is therefore 1999, a number the worker test searches for literally; change both
// together.
const int kSteps = 2000;

// Points into the test's locals, so the test has to wait for the workers before it returns.
struct WorkerArgs
{
    CMyBATWORKINGITEM* record;
    HWND page;
    int worker;
    std::atomic<int>* badRoots;
};

unsigned __stdcall ReportingWorker(void* param)
{
    WorkerArgs* args = static_cast<WorkerArgs*>(param);
    for (int n = 0; n < kSteps; ++n)
    {
        args->record->SetStatus(ReportText(args->worker, n), (args->worker + n) % 3);
        CString root;
        root.Format(L"%c:\\工作%d", L'E' + args->worker, n);
        args->record->SetTargetRoot(root);
        const CString back = args->record->GetTargetRoot();
        // Other workers write to the same record, so the root read back may be theirs and only its
        // shape can be checked: a letter, a colon, then the fixed folder start at index 2. The
        // length test comes first to keep back[1] in range.
        if (back.GetLength() < 4 || back[1] != L':' || back.Find(L"\\工作") != 2)
            ++*args->badRoots;
        // Posts 500 reports plus one for the last step, 501 per worker and 5010 for ten, under the
        // default limit of 10,000 posted messages in a queue. Step 1999 is no multiple of 4, so
        // without the extra post the final text might never reach the row.
        if (n % 4 == 0 || n == kSteps - 1)
            PostMessageW(args->page, UM_BATCH_ITEM_STATUS, n % 8 == 0 ? 2 : 0, (LPARAM)args->record);
    }
    return 0;
}

// Reads the records as the batch status refresh does, from a thread of its own.
struct ReaderArgs
{
    CArray<CMyBATWORKINGITEM>* records;
    std::atomic<bool>* stop;
    std::atomic<int>* torn;
    std::atomic<int>* reads;
};

unsigned __stdcall RecordReader(void* param)
{
    ReaderArgs* args = static_cast<ReaderArgs*>(param);
    // Runs until the test sets stop. The array must not be rebuilt meanwhile, which is why the
    // test asks only for GetCheckedItems(FALSE) while this thread lives.
    while (!*args->stop)
    {
        for (INT_PTR n = 0; n < args->records->GetSize(); ++n)
        {
            CString text;
            int code = 0;
            (*args->records)[n].GetStatus(text, code);
            if (!IsWholeReport(text, code))
                ++*args->torn;
            ++*args->reads;
        }
    }
    return 0;
}

TEST_F(BatchListTest, TenWorkersReportingDuringPaintsNeverTearAStatus)
{
    CheckingBatchList checking;
    ASSERT_TRUE(checking.Create(&page, CRect(470, 10, 630, 281)));
    checking.m_pUsbDiskManager = &manager;
    // Reports posted to the page must reach this list; the pointer is set back before the local
    // list is destroyed.
    page.list = &checking;
    checking.RefreshFromUsbDisks(TRUE);
    checking.SetAllChecked(TRUE);
    CArray<CMyBATWORKINGITEM>& records = checking.GetCheckedItems(TRUE);
    ASSERT_EQ(records.GetSize(), 3);

    std::atomic<bool> stop{false};
    std::atomic<int> readerTorn{0}, reads{0};
    ReaderArgs readerArgs = {&records, &stop, &readerTorn, &reads};
    HANDLE reader = (HANDLE)_beginthreadex(nullptr, 0, RecordReader, &readerArgs, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    // Several workers share a record, as when reports race on one stick.
    std::atomic<int> badRoots{0};
    // Sized up front and never grown, so the addresses handed to the threads stay valid.
    std::vector<WorkerArgs> args(10);
    std::vector<HANDLE> threads;
    for (int w = 0; w < 10; ++w)
    {
        // Record 0 is shared by workers 0, 3, 6 and 9, record 1 by 1, 4 and 7, record 2 by 2, 5
        // and 8.
        args[w] = {&records[w % 3], page.m_hWnd, w, &badRoots};
        HANDLE h = (HANDLE)_beginthreadex(nullptr, 0, ReportingWorker, &args[w], 0, nullptr);
        ASSERT_NE(h, nullptr);
        threads.push_back(h);
    }
    // Paint while they report.
    int sweeps = 0;
    // A timeout of 0 only polls. This thread must not block, as it has to deliver the posted
    // reports and paint while the workers run.
    while (WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, 0) == WAIT_TIMEOUT)
    {
        checking.Invalidate(FALSE);
        checking.UpdateWindow();
        EXPECT_EQ(&checking.GetCheckedItems(FALSE), &records);
        uitest::PumpFor(5);
        ++sweeps;
    }
    for (HANDLE h : threads)
        CloseHandle(h);
    // Set only after the last worker has ended, so the reader overlaps the whole run. Its thread
    // is awaited because it uses locals of this test.
    stop = true;
    EXPECT_EQ(WaitForSingleObject(reader, 5000), WAIT_OBJECT_0);
    CloseHandle(reader);
    // The reports still queued reach the rows too.
    uitest::PumpFor(300);
    checking.Invalidate(FALSE);
    checking.UpdateWindow();

    // Proof that painting and reading took place; without it, zero torn reports could mean that
    // nothing was looked at.
    EXPECT_GT(sweeps, 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(checking.paintedRows.load(), 3);
    EXPECT_EQ(checking.torn.load(), 0);
    EXPECT_EQ(readerTorn.load(), 0);
    EXPECT_EQ(badRoots.load(), 0);
    for (int n = 0; n < 3; ++n)
    {
        CString rowText, recordText;
        // Different starting values, so two calls that set nothing would not compare as equal.
        int rowCode = -1, recordCode = -2;
        checking.GetItem(n)->GetStatus(rowText, rowCode);
        records[n].GetStatus(recordText, recordCode);
        EXPECT_EQ(Utf8(rowText), Utf8(recordText)) << n;
        EXPECT_EQ(rowCode, recordCode) << n;
        // Whichever worker writes a record last does so with its own final step and posts
        // afterwards, so the row must end at step 1999 no matter who won.
        EXPECT_NE(rowText.Find(L"第1999步"), -1) << Utf8(rowText.Left(20));
    }
    page.list = &list;
    uitest::SavePng(checking.m_hWnd);
}

}  // namespace
