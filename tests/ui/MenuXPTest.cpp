/*
 * Checks CMenuXP, a menu that draws and measures its items from records stored as their item data,
 * by tracking real popups and by calling its methods directly. A tracked menu keeps the thread in
 * its own message loop, so the test's steps run from a timer inside that loop: g_script points at
 * the current TrackScript and ScriptTimer works through it. What is drawn is read back from the
 * screen with ScreenGrab. The other tests cover measuring, who frees which record or submenu, the
 * map from handles to objects, and the side bar.
 */
#include "ui/MenuXP.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "UiTestSupport.h"

namespace
{

const COLORREF kBack = RGB(255, 255, 255);
const COLORREF kBar = RGB(24, 174, 102);
const COLORREF kText = RGB(0, 0, 0);
const COLORREF kSelText = RGB(255, 0, 255);  // also the emboss of disabled items
const COLORREF kGrey = RGB(0, 0, 255);       // the disabled colour, told apart from the rest

// Records that count their deletions.
int g_deleted = 0;
struct CountedText : CMenuXPText
{
    CountedText(UINT id, LPCWSTR text) : CMenuXPText(id, text) {}
    // Overrides the base destructor, so a record deleted through a base pointer is counted too.
    ~CountedText() override { ++g_deleted; }
};
int g_subDeleted = 0;
struct CountedMenu : CMenuXP
{
    // Counts the C++ object going away, which is a separate matter from its menu handle being
    // destroyed.
    ~CountedMenu() override { ++g_subDeleted; }
};

// Pixels of a screen rectangle, row by row.
struct ScreenGrab
{
    CRect rect;
    std::vector<COLORREF> pixels;

    // `rect` must stay declared before `pixels`: members are initialised in that order, and the
    // vector's size is worked out from the rectangle.
    explicit ScreenGrab(const RECT& r) : rect(r), pixels((size_t)rect.Width() * rect.Height())
    {
        HDC screen = GetDC(NULL);
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = rect.Width();
        // A negative height makes the bitmap top-down, so the first row in memory is the top one,
        // as At expects.
        info.bmiHeader.biHeight = -rect.Height();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, rect.Width(), rect.Height(), screen, rect.left, rect.top, SRCCOPY);
        // GDI may batch its drawing; the flush makes sure the copy has landed before the bits are
        // read directly.
        GdiFlush();
        const DWORD* p = static_cast<const DWORD*>(bits);
        // At 32 bits a pixel the rows have no padding, so one running index covers the picture.
        // The bitmap keeps red in the high byte and COLORREF keeps it in the low one: 0x0018AE66
        // becomes RGB(24, 174, 102).
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF);
        // The bitmap has to be out of the device context before it can be deleted.
        SelectObject(mem, old);
        DeleteObject(dib);
        DeleteDC(mem);
        ReleaseDC(NULL, screen);
    }
    // Takes screen coordinates, and the point must lie inside `rect`. With left 100, top 50 and
    // width 200, the point (103, 52) is element 2 * 200 + 3 = 403.
    COLORREF At(int x, int y) const { return pixels[(size_t)(y - rect.top) * rect.Width() + (x - rect.left)]; }
    // Pixels of the colour (within tolerance) in a screen sub-rectangle.
    int Count(const RECT& r, COLORREF colour, int tolerance = 90) const
    {
        // The right and bottom edges are not included, as usual for a RECT, and the whole
        // rectangle has to lie inside the grabbed one.
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (uitest::SameColour(At(x, y), colour, tolerance))
                    ++n;
        return n;
    }
    // Leftmost and rightmost column of a row band holding that colour; -1: none.
    std::pair<int, int> InkColumns(const RECT& r, COLORREF colour) const
    {
        int first = -1, last = -1;
        for (int x = r.left; x < r.right; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                if (uitest::SameColour(At(x, y), colour, 90))
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    // One pixel is enough to mark a column, so the rest of it is skipped. `last`
                    // moves on with each marked column and ends at the rightmost.
                    break;
                }
        return {first, last};
    }
};

class MenuXPTest : public uitest::UiTest
{
protected:
    void TearDown() override
    {
        uitest::ParkMouse();
        uitest::UiTest::TearDown();
    }
};

// The steps of one tracking run from a timer inside the menu's own loop; a
// step returns true when it is done, and the last one ends the menu.
struct TrackScript
{
    // A step that returns false is called again on the next tick, so it has to wait for its
    // condition before it does anything that must happen only once.
    std::vector<std::function<bool()>> steps;
    // The index of the step to run and, equally, the number of steps done.
    size_t next = 0;
    DWORD deadline = 0;
    bool timedOut = false;
};
// A timer procedure gets no pointer of the caller's, so the script reaches it through this global.
// It is set only while a menu is tracked; a tick that finds null does nothing.
TrackScript* g_script = nullptr;

void CALLBACK ScriptTimer(HWND, UINT, UINT_PTR, DWORD)
{
    // xdotool is waited for with the messages pumped: a tick may come meanwhile.
    static bool busy = false;
    if (busy || g_script == nullptr)
        return;
    busy = true;
    // Clears the flag on every way out, including the early return after a timeout; otherwise all
    // later ticks would be turned away.
    struct Reset
    {
        ~Reset() { busy = false; }
    } reset;
    TrackScript& s = *g_script;
    // Looked at before any step runs, so a step that never succeeds can't hold the menu open for
    // good. Ending the menu lets the tracking call return, and timedOut tells the test why.
    if (GetTickCount() > s.deadline)
    {
        s.timedOut = true;
        EndMenu();
        return;
    }
    // At most one step is done in a tick, which leaves the menu's loop time to handle input and
    // paint before the next step looks.
    if (s.next < s.steps.size() && s.steps[s.next]())
        ++s.next;
    if (s.next == s.steps.size())
        EndMenu();
}

// Tracks the menu at a screen point while the script runs.
bool TrackWithScript(CMenuXP& menu, CWnd* owner, int x, int y, TrackScript& script)
{
    script.deadline = GetTickCount() + 15000;
    g_script = &script;
    // With no window the system picks the timer's id, so the returned value is the one KillTimer
    // needs. The menu's own loop dispatches the ticks.
    UINT_PTR timer = SetTimer(NULL, 0, 100, ScriptTimer);
    // Returns only once the menu has closed, so all the steps run inside this call.
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, x, y, owner);
    KillTimer(NULL, timer);
    g_script = nullptr;
    // Both parts are needed: a menu closed early by something else doesn't time out, but it leaves
    // steps undone.
    return !script.timedOut && script.next == script.steps.size();
}

HWND MenuWindow()
{
    // #32768 is the system's window class for popup menus.
    HWND hWnd = FindWindowW(L"#32768", NULL);
    return hWnd != NULL && IsWindowVisible(hWnd) ? hWnd : NULL;
}

}  // namespace

// Default item bold, TAB accelerator right-aligned, disabled embossed, the
// highlight following the pointer; cancelled, nothing is chosen.
TEST_F(MenuXPTest, TrackedPopupDrawsItsItemsFromTheRecords)
{
    uitest::TestHost host;
    ASSERT_TRUE(host.Open(160, 60));

    CMenuXP menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.SetMenuFont(-13, L"Tahoma", FALSE, FALSE));
    menu.SetBackColor(kBack);
    menu.SetSelectedBarColor(kBar);
    menu.m_clrText = kText;
    menu.m_clrSelectedText = kSelText;
    menu.m_clrDisabledText = kGrey;
    const wchar_t* text = L"Same\tCtrl+W";
    // For an owner-drawn item the text argument is stored as item data, so the record travels as a
    // pointer cast to a string. The menu frees these records, which is why they are made with new
    // and not deleted here.
    menu.AppendMenu(MF_OWNERDRAW, 1001, (LPCWSTR) new CMenuXPText(1001, text));
    menu.AppendMenu(MF_OWNERDRAW | MF_SEPARATOR, 0, (LPCWSTR) new CMenuXPSeparator);
    menu.AppendMenu(MF_OWNERDRAW, 1002, (LPCWSTR) new CMenuXPText(1002, text));
    menu.AppendMenu(MF_OWNERDRAW | MF_GRAYED, 1003, (LPCWSTR) new CMenuXPText(1003, text));
    menu.SetDefaultItem(1001);

    // Filled by the first step and used by the later ones, so it has to live outside the lambdas.
    CRect item[4];
    auto itemRect = [&](int pos) {
        CRect r;
        GetMenuItemRect(NULL, menu.m_hMenu, (UINT)pos, &r);
        return r;
    };
    // The text part of an item: from left + 2 to right - item height (20).
    auto textBand = [](const CRect& r) { return CRect(r.left + 2, r.top, r.right - 20, r.bottom); };
    // Left half and right half of the text band: the label and the accelerator.
    auto leftHalf = [&](const CRect& r) {
        CRect b = textBand(r);
        return CRect(b.left, b.top, b.left + b.Width() / 2, b.bottom);
    };
    auto rightHalf = [&](const CRect& r) {
        CRect b = textBand(r);
        return CRect(b.left + b.Width() / 2, b.top, b.right, b.bottom);
    };

    TrackScript script;
    script.steps.push_back([&] {
        HWND popup = MenuWindow();
        if (popup == NULL)
            return false;
        for (int i = 0; i < 4; ++i)
            item[i] = itemRect(i);
        CRect window;
        GetWindowRect(popup, &window);
        ScreenGrab grab(window);
        // The window can be visible before its items are drawn. Until the first item shows text
        // the step gives up and is tried again, before any expectation has been checked.
        if (grab.Count(textBand(item[0]), kText) == 0)
            return false;  // not painted yet
        uitest::SavePng(popup, L"closed");

        // Accelerators end at the text band's right edge; labels start at its left.
        for (int i : {0, 2})
        {
            // The label is looked for in the left half and the accelerator in the right, so
            // neither can stand in for the other.
            auto label = grab.InkColumns(leftHalf(item[i]), kText);
            auto accel = grab.InkColumns(rightHalf(item[i]), kText);
            EXPECT_GE(label.first, textBand(item[i]).left) << "item " << i;
            EXPECT_LE(label.first, textBand(item[i]).left + 3) << "item " << i;
            EXPECT_GE(accel.second, textBand(item[i]).right - 4) << "item " << i;
            EXPECT_LT(accel.second, textBand(item[i]).right) << "item " << i;
        }
        // The default item's label is bold: more ink than the same label plain.
        const int boldInk = grab.Count(leftHalf(item[0]), kText);
        const int plainInk = grab.Count(leftHalf(item[2]), kText);
        // Asks for over a fifth more ink: with 100 plain pixels, the bold label needs more than
        // 120.
        EXPECT_GT(boldInk, plainInk * 6 / 5) << boldInk << " vs " << plainInk;
        // Disabled: grey text with its light copy, no normal text colour.
        EXPECT_GT(grab.Count(item[3], kGrey), 10);
        EXPECT_GT(grab.Count(item[3], kSelText), 10);
        EXPECT_EQ(grab.Count(item[3], kText), 0);
        // The separator is an etched line on the background, not text.
        EXPECT_EQ(grab.Count(item[1], kText, 10), 0);
        EXPECT_TRUE(uitest::SameColour(grab.At(item[1].left + 4, item[1].top), kBack, 10));
        EXPECT_TRUE(uitest::SameColour(grab.At(item[0].left + 1, item[0].top + 1), kBack, 10));
        // The move is the step's last act; the next step waits for the highlight to arrive.
        uitest::MoveMouseToScreen(item[2].left + 3, item[2].CenterPoint().y);
        return true;
    });
    script.steps.push_back([&] {
        HWND popup = MenuWindow();
        ScreenGrab grab(item[2]);
        // The corner of the item lies clear of the text, so the bar colour there shows that the
        // highlight has been drawn.
        if (!uitest::SameColour(grab.At(item[2].left + 1, item[2].top + 1), kBar, 10))
            return false;
        uitest::SavePng(popup, L"hot");
        EXPECT_GT(grab.Count(item[2], kSelText), 20);
        EXPECT_EQ(grab.Count(item[2], kText), 0);
        uitest::MoveMouseToScreen(item[3].left + 3, item[3].CenterPoint().y);
        return true;
    });
    script.steps.push_back([&] {
        HWND popup = MenuWindow();
        ScreenGrab grab(item[3]);
        if (!uitest::SameColour(grab.At(item[3].left + 1, item[3].top + 1), kBar, 10))
            return false;
        uitest::SavePng(popup, L"hot-disabled");
        // Selected and disabled: only the grey text, no light copy.
        EXPECT_GT(grab.Count(item[3], kGrey), 10);
        EXPECT_EQ(grab.Count(item[3], kSelText), 0);
        return true;
    });

    ASSERT_TRUE(TrackWithScript(menu, &host, 60, 60, script)) << "stopped at step " << script.next;
    // A chosen command would arrive as a posted message, so messages are pumped before the counts
    // are checked for zero.
    uitest::PumpFor(100);
    EXPECT_EQ(host.CommandCount(1001, 0) + host.CommandCount(1002, 0) + host.CommandCount(1003, 0), 0);
}

// A click on an item: the owner hears the record's command id, whether the
// page tracks through the object or with the menu's handle.
TEST_F(MenuXPTest, ChosenItemReachesTheOwnerAsItsCommand)
{
    for (bool throughObject : {true, false})
    {
        SCOPED_TRACE(throughObject ? "CMenu::TrackPopupMenu" : "::TrackPopupMenu");
        uitest::TestHost host;
        ASSERT_TRUE(host.Open(160, 60));
        CMenuXP menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AppendMenu(MF_OWNERDRAW, 10800, (LPCWSTR) new CMenuXPText(10800, L"First"));
        menu.AppendMenu(MF_OWNERDRAW | MF_SEPARATOR, 0, (LPCWSTR) new CMenuXPSeparator);
        menu.AppendMenu(MF_OWNERDRAW, 10801, (LPCWSTR) new CMenuXPText(10801, L"Second"));

        CRect first;
        TrackScript script;
        script.steps.push_back([&] {
            if (MenuWindow() == NULL)
                return false;
            // Read while the menu is open, since its items are laid out by then; the height is
            // checked after tracking ends.
            GetMenuItemRect(NULL, menu.m_hMenu, 0, &first);
            CRect r;
            GetMenuItemRect(NULL, menu.m_hMenu, 2, &r);
            uitest::MoveMouseToScreen(r.left + 5, r.CenterPoint().y);
            uitest::Click();
            // Returns true whatever the click did, so the click happens only once; the result is
            // judged after tracking.
            return true;
        });
        script.steps.push_back([&] { return MenuWindow() == NULL; });
        // Does by hand what TrackWithScript does, because one of the two rounds tracks through the
        // bare handle.
        g_script = &script;
        script.deadline = GetTickCount() + 15000;
        UINT_PTR timer = SetTimer(NULL, 0, 100, ScriptTimer);
        if (throughObject)
            menu.TrackPopupMenu(0, 60, 60, &host);
        else
            ::TrackPopupMenu(menu.m_hMenu, 0, 60, 60, 0, host.m_hWnd, NULL);
        KillTimer(NULL, timer);
        g_script = nullptr;
        // Only the timeout is checked, not that every step ran: the click closes the menu, and
        // tracking may return before another tick gets to the last step.
        ASSERT_FALSE(script.timedOut);
        EXPECT_EQ(first.Height(), 24) << "measured by the menu: item height + 4";
        // The command is posted to the owner, so it is only seen once the messages are pumped.
        EXPECT_TRUE(uitest::WaitUntil([&] { return host.CommandCount(10801, 0) == 1; }));
        EXPECT_EQ(host.CommandCount(10800, 0), 0);
    }
}

TEST_F(MenuXPTest, MeasureFollowsTheRecordKinds)
{
    CMenuXP menu;
    ASSERT_TRUE(menu.SetMenuFont(-13, L"Tahoma", FALSE, FALSE));
    // The text is measured in a bold copy of the menu font.
    auto boldExtent = [](LPCWSTR text) {
        LOGFONTW lf = {};
        lf.lfHeight = -13;
        lf.lfWeight = FW_BOLD;
        lstrcpyW(lf.lfFaceName, L"Tahoma");
        HFONT font = CreateFontIndirectW(&lf);
        HDC dc = GetDC(NULL);
        HGDIOBJ old = SelectObject(dc, font);
        RECT r = {0, 0, 0, 0};
        // DT_CALCRECT draws nothing; it only grows the rectangle to the size of the text.
        DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
        SelectObject(dc, old);
        ReleaseDC(NULL, dc);
        DeleteObject(font);
        return CSize(r.right - r.left, r.bottom - r.top);
    };
    // The expected widths hold `+ 1 - checkWidth`. With text 120 wide and a check mark of 13, the
    // plain text record gives 2 * 20 + 120 + 12 + 1 - 13 = 160, and the side bar gives 26 + 1 - 13
    // = 14.
    const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
    const CSize wide = boldExtent(L"A longer item\tCtrl+L");
    ASSERT_GT(wide.cx, 0);

    CMenuXPText text(1, L"A longer item\tCtrl+L");
    CMenuXPText shortItem(2, L"A longer item\tCtrl+L");
    // The record's own height would be 8 + 4 = 12.
    shortItem.m_nSize = 8;  // smaller than the text: the text's height wins
    CMenuXPText button(3, L"A longer item\tCtrl+L");
    // Its text adds nothing to the width, which is worked out from the item's height instead.
    button.m_bButtonOnly = true;
    CMenuXPSeparator separator;
    CMenuXPText bar(0, L"Side");
    bar.m_bSideBar = true;
    bar.m_nSize = 26;
    CMenuXPText foreign(4, L"not ours");
    // Without the magic number the record counts as someone else's, and MeasureItem must leave the
    // structure as it found it.
    foreign.m_dwMagicNum = 0;

    struct Case
    {
        const char* name;
        CMenuXPItem* record;
        int width;
        int height;
    } cases[] = {
        {"text", &text, 2 * 20 + wide.cx + 12 + 1 - checkWidth, std::max(24, (int)wide.cy)},
        {"small item height", &shortItem, 2 * 8 + wide.cx + 12 + 1 - checkWidth,
         std::max(12, (int)wide.cy)},
        {"button only", &button, std::max(24, (int)wide.cy) + 1 - checkWidth,
         std::max(24, (int)wide.cy)},
        {"separator", &separator, 1 - checkWidth, GetSystemMetrics(SM_CYMENUCHECK) / 2},
        {"side bar", &bar, 26 + 1 - checkWidth, 0},
        {"no magic: untouched", &foreign, 777, 55},
    };
    for (const Case& c : cases)
    {
        MEASUREITEMSTRUCT mis = {};
        mis.CtlType = ODT_MENU;
        mis.itemData = (ULONG_PTR)c.record;
        // Starting values that no other case expects, so a structure left untouched can be told
        // from one that was measured.
        mis.itemWidth = 777;
        mis.itemHeight = 55;
        menu.MeasureItem(&mis);
        // The field is unsigned, and a separator's width of 1 - checkWidth is below zero on a
        // usual system. Casting back to int turns the wrapped value into the negative one
        // expected.
        EXPECT_EQ((int)mis.itemWidth, c.width) << c.name;
        EXPECT_EQ((int)mis.itemHeight, c.height) << c.name;
    }
    // The item data stays null here, so MeasureItem has to notice that before it reads a record.
    MEASUREITEMSTRUCT none = {};
    none.CtlType = ODT_MENU;
    none.itemWidth = 9;
    menu.MeasureItem(&none);
    EXPECT_EQ(none.itemWidth, 9u) << "no record";
}

TEST_F(MenuXPTest, ClearItemDataFreesOnlyOurRecordsAndMenus)
{
    g_deleted = 0;
    g_subDeleted = 0;
    // These two are on the stack, so the menu must never delete them. They are declared outside
    // the inner block, so their own destructors add to g_deleted only after the last check.
    CountedText foreign(9, L"foreign");
    foreign.m_dwMagicNum = 0x12345678;
    // Keeps its magic number; what must protect it is that its item is a plain string and not
    // owner-drawn.
    CountedText plainData(8, L"on a string item");
    {
        CMenuXP menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AppendMenu(MF_OWNERDRAW, 1, (LPCWSTR) new CountedText(1, L"one"));
        menu.AppendMenu(MF_OWNERDRAW, 2, (LPCWSTR)&foreign);
        menu.AppendMenu(MF_STRING, 3, L"string item");
        MENUITEMINFOW data = {sizeof(data)};
        data.fMask = MIIM_DATA;
        data.dwItemData = (ULONG_PTR)&plainData;
        // Data for a string item has to be set separately, because AppendMenu takes the text in
        // that place. TRUE means that 2 is a position, not a command id.
        SetMenuItemInfoW(menu.m_hMenu, 2, TRUE, &data);
        // Separators can carry records too; this is the second of the menu's own records that must
        // be freed.
        menu.AppendMenu(MF_OWNERDRAW | MF_SEPARATOR, 0, (LPCWSTR) new CountedText(0, L""));

        // Made with new because ClearItemData deletes a CMenuXP submenu together with its records;
        // an object on the stack would not survive that.
        auto* sub = new CountedMenu;
        ASSERT_TRUE(sub->CreatePopupMenu());
        sub->AppendMenu(MF_OWNERDRAW, 5, (LPCWSTR) new CountedText(5, L"in the submenu"));
        menu.AppendMenu(MF_POPUP, (UINT_PTR)sub->m_hMenu, L"sub");
        CMenu plainSub;
        ASSERT_TRUE(plainSub.CreatePopupMenu());
        menu.AppendMenu(MF_POPUP, (UINT_PTR)plainSub.m_hMenu, L"plain sub");
        HMENU plainHandle = plainSub.Detach();  // the menu destroys it with itself

        menu.ClearItemData();
        EXPECT_EQ(g_deleted, 3) << "two records of the menu, one of the submenu";
        EXPECT_EQ(g_subDeleted, 1);
        EXPECT_EQ(CMenu::FromHandlePermanent(plainHandle), nullptr);
        // The freed records are gone from the items; the rest keep their data.
        MENUITEMINFOW info = {sizeof(info)};
        info.fMask = MIIM_DATA;
        ASSERT_TRUE(menu.GetMenuItemInfo(0, &info, TRUE));
        // The pointer must be cleared and not just freed, or the second ClearItemData would reach
        // a deleted record.
        EXPECT_EQ(info.dwItemData, 0u);
        ASSERT_TRUE(menu.GetMenuItemInfo(1, &info, TRUE));
        EXPECT_EQ(info.dwItemData, (ULONG_PTR)&foreign);
        ASSERT_TRUE(menu.GetMenuItemInfo(2, &info, TRUE));
        EXPECT_EQ(info.dwItemData, (ULONG_PTR)&plainData);
        // Six items were appended and one was removed; the plain CMenu submenu stays.
        EXPECT_EQ(menu.GetMenuItemCount(), 5u) << "the CMenuXP submenu was taken out";

        menu.ClearItemData();  // again, as the destructor will: nothing twice
        EXPECT_EQ(g_deleted, 3);
    }
    // By now the menu's destructor has run as well, and it must not have freed anything a second
    // time.
    EXPECT_EQ(g_deleted, 3);
    EXPECT_EQ(g_subDeleted, 1);
}

// Menu objects are found by handle; measure and draw requests for items of
// an unbound menu are left to the system.
TEST_F(MenuXPTest, HandleMapFollowsCreateAttachAndDestroy)
{
    CMenuXP menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    HMENU handle = menu.m_hMenu;
    EXPECT_EQ(CMenu::FromHandlePermanent(handle), &menu);
    EXPECT_EQ(CMenu::FromHandle(handle), &menu);

    CMenu other;
    EXPECT_FALSE(other.Attach(handle)) << "one object per menu";

    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_MENU;
    // For menu items this field carries the menu's handle, which is how the dispatcher finds the
    // object. The item data is left at zero, since only the lookup is tested.
    dis.hwndItem = (HWND)handle;
    EXPECT_TRUE(AfxDispatchMenuDrawItem(&dis));
    ASSERT_TRUE(menu.DestroyMenu());
    EXPECT_EQ(menu.m_hMenu, nullptr);
    EXPECT_EQ(CMenu::FromHandlePermanent(handle), nullptr);
    // The old handle value now serves only as a key that must no longer be found.
    EXPECT_FALSE(AfxDispatchMenuDrawItem(&dis));

    HMENU loose = CreatePopupMenu();
    // No object is bound to this handle, so FromHandle makes a temporary wrapper. DeleteTempMap
    // below ends it, and `temp` must not be used after that.
    CMenu* temp = CMenu::FromHandle(loose);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(CMenu::FromHandlePermanent(loose), nullptr);
    CMenu::DeleteTempMap();
    EXPECT_TRUE(IsMenu(loose)) << "a wrapper never destroys its menu";
    // No object owns this menu, so the test has to destroy it itself.
    DestroyMenu(loose);
}

// The side bar: a gradient from the top colour to black, its text in white.
TEST_F(MenuXPTest, SideBarIsAGradientWithWhiteText)
{
    CMenuXP menu;
    HDC screen = GetDC(NULL);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(CDC::FromHandle(screen)));
    CBitmap bitmap;
    // Made to match the screen and not `dc`: a new memory context holds a one-colour bitmap, and a
    // match for that would lose the colours.
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(CDC::FromHandle(screen), 30, 200));
    ReleaseDC(NULL, screen);
    CBitmap* old = dc.SelectObject(&bitmap);
    // Green is in neither the gradient nor the text, so the columns from 24 on show whether
    // DrawSideBar stays inside its rectangle.
    dc.FillSolidRect(0, 0, 30, 200, RGB(0, 255, 0));

    menu.DrawSideBar(&dc, CRect(0, 0, 24, 200), L"Quorvan");
    // Blue falls evenly from 0xC0 at the top to 0 at the foot: halfway down, at row 100 of 200, it
    // is 192 / 2 = 96, or 0x60. Column 22 is near the bar's right edge.
    EXPECT_TRUE(uitest::SameColour(dc.GetPixel(22, 0), RGB(0, 0, 0xC0), 4));
    EXPECT_TRUE(uitest::SameColour(dc.GetPixel(22, 100), RGB(0, 0, 0x60), 6));
    EXPECT_TRUE(uitest::SameColour(dc.GetPixel(22, 199), RGB(0, 0, 0), 4));
    EXPECT_TRUE(uitest::SameColour(dc.GetPixel(26, 100), RGB(0, 255, 0), 0)) << "only the rectangle";
    int white = 0;
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 24; ++x)
            white += uitest::SameColour(dc.GetPixel(x, y), RGB(255, 255, 255), 60) ? 1 : 0;
    EXPECT_GT(white, 20) << "the text, written bottom-up near the foot";
    // The bitmap was declared after `dc` and so is destroyed first; it must be out of the context
    // by then.
    dc.SelectObject(old);
}
