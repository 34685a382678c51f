#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "framework/Controls.h"
#include "framework/WinApp.h"
#include "ui/AdvComboBox.h"
#include "ui/DropWnd.h"
#include "ui/VisualStylesHelper.h"
#include "ui/XCombo.h"
#include "ui/XEdit.h"
#include "ui/XListCtrl.h"
#include "ui/XListMessages.h"

namespace
{

// The control id of the combos placed straight on the host; CodesOf filters by it unless told
// otherwise.
const UINT kComboId = 500;

// A key press posted to the focused window, so that it passes the
// framework's pre-translation as typed keys do.
void PressKey(UINT vk)
{
    // Read once: both messages are addressed before either is handled, so the key-up still goes to
    // this window if the key-down moves the focus.
    HWND target = GetFocus();
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    // The low word is a repeat count of 1; the two top bits mark a key that was down and is now
    // released, as a real key-up does.
    PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
    uitest::PumpFor(30);
}

void TypeText(const wchar_t* text)
{
    // Characters go in as WM_CHAR with no key-down before them, and all are queued before the
    // pump, so they reach the window that had the focus at the call.
    for (const wchar_t* p = text; *p; ++p)
        PostMessageW(GetFocus(), WM_CHAR, *p, 1);
    uitest::PumpFor(30);
}

// The combo's notifications to the host, in order.
std::vector<UINT> CodesOf(const uitest::TestHost& host, UINT id = kComboId)
{
    // The log also holds other controls' commands. Keeping the order lets a test compare the whole
    // sequence; tests clear host.commands to start a new one.
    std::vector<UINT> codes;
    for (const auto& c : host.commands)
        if (c.id == id)
            codes.push_back(c.code);
    return codes;
}

// Stands in for the list control: the window the editors report to. It
// records the registered messages it hears, with the combo's choice or the
// edit's text at that moment.
class OwnerStandIn : public CWnd
{
public:
    struct Heard
    {
        UINT message;
        std::wstring text;
    };
    // One entry per report, in order of arrival, so its size shows whether an editor reported
    // twice.
    std::vector<Heard> heard;
    // Not owned. WindowProc reads through it, so a test must set it back to null once it has
    // deleted the editor.
    CWnd* editor = nullptr;
    CFont font;

    BOOL Open(CWnd* parent, const RECT& rect)
    {
        // Made before the window, so WM_GETFONT has a handle to give from creation on; the editor
        // tests expect the edit to use this same handle.
        font.CreateFontW(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        return CreateEx(0, NULL, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, 600);
    }
    int Count(UINT message) const
    {
        int n = 0;
        for (const Heard& h : heard)
            n += h.message == message ? 1 : 0;
        return n;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_GETFONT)
            return (LRESULT)font.GetSafeHandle();
        // The numbers of registered messages are known only at run time, so they are compared here
        // and cannot be case labels.
        if (message == WM_XCOMBOLIST_COMPLETE || message == WM_XCOMBOLIST_VK_ESCAPE ||
            message == WM_XEDIT_KILL_FOCUS || message == WM_XEDIT_VK_ESCAPE)
        {
            CString text;
            // The tests set editor before the editor's window is created, so the handle is checked
            // as well as the pointer.
            if (editor != nullptr && editor->m_hWnd != NULL)
                editor->GetWindowText(text);
            // The text is copied now because the editor may be gone by the time a test looks at
            // the entry.
            heard.push_back({message, std::wstring((LPCWSTR)text)});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ComboFamilyTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        uitest::UiTest::SetUp();
        ASSERT_TRUE(host.Open(320, 240));
    }
    void TearDown() override
    {
        // Tests here move the real pointer, which outlives their windows, so it is parked before
        // the next test starts.
        uitest::ParkMouse();
        uitest::UiTest::TearDown();
    }
    uitest::TestHost host;
};

}  // namespace

TEST_F(ComboFamilyTest, ClassAndRegisteredMessagesExist)
{
    // Only constructed, never created as a window: the window class must be registered by this
    // point without one.
    CAdvComboBox combo;
    WNDCLASSEXW wc = {sizeof(wc)};
    ASSERT_TRUE(GetClassInfoExW(AfxGetInstanceHandle(), L"SuperComboBox", &wc));
    EXPECT_EQ(wc.style, (UINT)(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    EXPECT_EQ(wc.hbrBackground, (HBRUSH)5);
    EXPECT_EQ(wc.hCursor, LoadCursorW(NULL, IDC_ARROW));

    struct
    {
        const wchar_t* name;
        UINT value;
    } messages[] = {
        {L"WM_XLISTCTRL_CHECKBOX_CLICKED", WM_XLISTCTRL_CHECKBOX_CLICKED},
        {L"WM_XLISTCTRL_COMBO_SELECTION", WM_XLISTCTRL_COMBO_SELECTION},
        {L"WM_XLISTCTRL_EDIT_END", WM_XLISTCTRL_EDIT_END},
        {L"WM_XCOMBOLIST_COMPLETE", WM_XCOMBOLIST_COMPLETE},
        {L"WM_XCOMBOLIST_VK_ESCAPE", WM_XCOMBOLIST_VK_ESCAPE},
        {L"WM_XCOMBOLIST_KEYDOWN", WM_XCOMBOLIST_KEYDOWN},
        {L"WM_XCOMBOLIST_LBUTTONUP", WM_XCOMBOLIST_LBUTTONUP},
        {L"WM_XCOMBOLIST_VK_RETURN", WM_XCOMBOLIST_VK_RETURN},
        {L"WM_XEDIT_KILL_FOCUS", WM_XEDIT_KILL_FOCUS},
        {L"WM_XEDIT_VK_ESCAPE", WM_XEDIT_VK_ESCAPE},
    };
    std::vector<UINT> seen;
    for (const auto& m : messages)
    {
        // RegisterWindowMessageW gives 0 on failure and 0xC000 or above on success, so this also
        // catches a variable that was never filled.
        EXPECT_GE(m.value, 0xC000u) << m.name;
        // Registering the same name again returns the same number, which ties each variable to its
        // own name.
        EXPECT_EQ(m.value, RegisterWindowMessageW(m.name)) << m.name;
        // Each value is compared with those before it, so by the end every pair has been checked.
        for (UINT other : seen)
            EXPECT_NE(m.value, other) << m.name;
        seen.push_back(m.value);
    }
    // Loaded during static initialisation, with the application object.
    EXPECT_NE(VisualStylesHelper::Module(), nullptr);
}

TEST_F(ComboFamilyTest, ThemedDrawingOnlyWithAllFourFacts)
{
    // The rows expecting TRUE spell the scheme in mixed, lower and upper case. Each row expecting
    // FALSE breaks one condition: version 5, a scheme that is unknown, empty or null, no theme, or
    // no loaded module.
    struct Case
    {
        DWORD comctl;
        const wchar_t* scheme;
        BOOL themed, loaded;
        BOOL expected;
    } cases[] = {
        {6, L"NormalColor", TRUE, TRUE, TRUE},
        {6, L"homestead", TRUE, TRUE, TRUE},
        {6, L"METALLIC", TRUE, TRUE, TRUE},
        {5, L"normalcolor", TRUE, TRUE, FALSE},
        {6, L"Aero", TRUE, TRUE, FALSE},
        {6, L"", TRUE, TRUE, FALSE},
        {6, nullptr, TRUE, TRUE, FALSE},
        {6, L"normalcolor", FALSE, TRUE, FALSE},
        {6, L"normalcolor", TRUE, FALSE, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisualStylesHelper::DecideVisualStyles(c.comctl, c.scheme, c.themed, c.loaded),
                  c.expected)
            << c.comctl << " " << (c.scheme ? c.scheme : L"(null)") << " " << c.themed << c.loaded;
    // Wine runs without a theme: the classic branch draws here.
    EXPECT_FALSE(VisualStylesHelper::UseVisualStyles());

    // Freed, the module's functions do nothing and fail; loaded again, they bind anew.
    ASSERT_NE(VisualStylesHelper::Module(), nullptr);
    // The module is shared by the whole process. Only EXPECT is used between Free and Load, so a
    // failed check cannot leave it unloaded for later tests.
    VisualStylesHelper::Free();
    EXPECT_EQ(VisualStylesHelper::Module(), nullptr);
    EXPECT_EQ(VisualStylesHelper::OpenThemeData(host.m_hWnd, L"COMBOBOX"), nullptr);
    EXPECT_EQ(VisualStylesHelper::CloseThemeData(NULL), E_FAIL);
    EXPECT_FALSE(VisualStylesHelper::IsAppThemed());
    ASSERT_TRUE(VisualStylesHelper::Load());
    EXPECT_NE(VisualStylesHelper::Module(), nullptr);
    wchar_t scheme[64] = {};
    // E_FAIL is what a function without the module answers, as CloseThemeData did above. Any other
    // result, even another error, shows that the call reached the new module.
    EXPECT_NE(VisualStylesHelper::GetCurrentThemeName(NULL, 0, scheme, 64, NULL, 0), E_FAIL)
        << "bound again from the new module";
}

TEST_F(ComboFamilyTest, AnswersTheStandardComboMessages)
{
    CAdvComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 170, 32), &host, kComboId));
    HWND h = combo.m_hWnd;
    // The answer is the new item's index. Without CBS_SORT the items stay in the order added: 0,
    // 1, 2.
    EXPECT_EQ(SendMessageW(h, CB_ADDSTRING, 0, (LPARAM)L"Alpha"), 0);
    EXPECT_EQ(SendMessageW(h, CB_ADDSTRING, 0, (LPARAM)L"beta"), 1);
    EXPECT_EQ(SendMessageW(h, CB_ADDSTRING, 0, (LPARAM)L"Gamma"), 2);
    EXPECT_EQ(SendMessageW(h, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(h, CB_GETCURSEL, 0, 0), -1);

    // The steps share one combo, so each starts from the choice the step before it left. The wrap
    // step starts after index 2, the last item, goes on at 0 and finds Alpha for "a"; the step
    // without a match then leaves 0 chosen.
    struct Step
    {
        const char* name;
        UINT message;
        WPARAM wParam;
        const wchar_t* text;
        LRESULT result;
        int selAfter;
    } steps[] = {
        {"select 1", CB_SETCURSEL, 1, nullptr, 1, 1},
        {"select past the end clears", CB_SETCURSEL, 7, nullptr, CB_ERR, -1},
        {"prefix without case", CB_SELECTSTRING, (WPARAM)-1, L"GAM", 2, 2},
        {"search wraps past the start", CB_SELECTSTRING, 2, L"a", 0, 0},
        {"no match keeps the choice", CB_SELECTSTRING, (WPARAM)-1, L"zzz", CB_ERR, 0},
        {"top index", CB_SETTOPINDEX, 2, nullptr, 0, 0},
        {"top index out of range", CB_SETTOPINDEX, 5, nullptr, CB_ERR, 0},
    };
    for (const Step& s : steps)
    {
        // Steps without text pass null here, since their messages make no use of lParam.
        EXPECT_EQ(SendMessageW(h, s.message, s.wParam, (LPARAM)s.text), s.result) << s.name;
        EXPECT_EQ(SendMessageW(h, CB_GETCURSEL, 0, 0), s.selAfter) << s.name;
    }
    // The 2 set by the valid step; the refused 5 did not change it.
    EXPECT_EQ(SendMessageW(h, CB_GETTOPINDEX, 0, 0), 2);
    wchar_t buffer[16] = {};
    // Lengths leave out the terminating null: "beta" gives 4.
    EXPECT_EQ(SendMessageW(h, CB_GETLBTEXTLEN, 1, 0), 4);
    EXPECT_EQ(SendMessageW(h, CB_GETLBTEXT, 1, (LPARAM)buffer), 4);
    EXPECT_STREQ(buffer, L"beta");
    // With three items, 3 is the first index past the end.
    EXPECT_EQ(SendMessageW(h, CB_GETLBTEXT, 3, (LPARAM)buffer), CB_ERR);
    EXPECT_EQ(SendMessageW(h, CB_GETLBTEXTLEN, -1, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(h, CB_RESETCONTENT, 0, 0), CB_OKAY);
    EXPECT_EQ(SendMessageW(h, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(h, CB_GETCURSEL, 0, 0), -1);
    // Pumped so that a notice posted rather than sent would be in the log too.
    uitest::PumpFor(20);
    EXPECT_TRUE(CodesOf(host).empty()) << "changes made by messages are not reported";
}

// Up and Down skip disabled items; each change tells the parent SELENDOK, then SELCHANGE.
TEST_F(ComboFamilyTest, KeysAndWheelSkipDisabledItems)
{
    CAdvComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 170, 32), &host, kComboId));
    for (const wchar_t* text : {L"one", L"two (off)", L"three", L"four", L"five", L"six", L"seven"})
        combo.AddString(text);
    combo.SetItemDisabled(1, TRUE);
    // Sets the page size: the first page down in the table goes from 0 to 3.
    combo.SetDefaultVisibleItems(3);
    combo.SetFocus();
    uitest::PumpFor(30);
    host.commands.clear();

    // The steps run on from each other. The second page down lands on 5, not on the last item,
    // which leaves the wheel step item 6 to move to.
    struct Step
    {
        const char* name;
        UINT vk;  // 0: the wheel
        // Deltas add up across messages: the first 60 of a 120 notch moves nothing, the second
        // completes it and moves the choice from 6 to 5.
        short wheel;
        int selAfter;
    } steps[] = {
        {"down from none", VK_DOWN, 0, 0},
        {"down skips the disabled", VK_DOWN, 0, 2},
        {"up skips it too", VK_UP, 0, 0},
        {"up at the top stays", VK_UP, 0, 0},
        {"page down: a page of the drop-down", VK_NEXT, 0, 3},
        {"page down to the end", VK_NEXT, 0, 5},
        {"wheel down", 0, -WHEEL_DELTA, 6},
        {"half a notch does nothing", 0, WHEEL_DELTA / 2, 6},
        {"the other half moves up", 0, WHEEL_DELTA / 2, 5},
    };
    for (const Step& s : steps)
    {
        // Read before the input, so the expected notices can be worked out: a step that leaves the
        // choice alone, such as up at the top, must report nothing.
        const int before = combo.GetCurSel();
        host.commands.clear();
        if (s.vk != 0)
            PressKey(s.vk);
        else
            combo.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)s.wheel), 0);
        EXPECT_EQ(combo.GetCurSel(), s.selAfter) << s.name;
        const std::vector<UINT> expected =
            before == s.selAfter ? std::vector<UINT>{} : std::vector<UINT>{CBN_SELENDOK, CBN_SELCHANGE};
        EXPECT_EQ(CodesOf(host), expected) << s.name;
    }
    // The focused combo shows its choice in the highlight colours.
    combo.RedrawWindow();
    EXPECT_TRUE(uitest::WaitForPixel(combo.m_hWnd, 100, 4, GetSysColor(COLOR_HIGHLIGHT)));
    uitest::SavePng(host.m_hWnd, L"focused");
}

TEST_F(ComboFamilyTest, DropDownOpensUnderTheComboAndChoosesByClick)
{
    CAdvComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(20, 20, 180, 42), &host, kComboId));
    for (const wchar_t* text : {L"one", L"two (off)", L"three", L"four", L"five", L"six", L"seven", L"eight"})
        combo.AddString(text);
    combo.SetItemDisabled(1, TRUE);
    combo.SetCurSel(0);
    // Cleared before the click, so the log checked below starts with the CBN_SETFOCUS that the
    // click brings.
    host.commands.clear();

    CRect client;
    combo.GetClientRect(&client);
    // Six pixels in from the right edge, where the drop button is.
    ASSERT_TRUE(uitest::MoveMouseToClient(combo.m_hWnd, client.right - 6, client.Height() / 2));
    ASSERT_TRUE(uitest::Click());
    ASSERT_TRUE(uitest::WaitUntil([&] { return combo.GetDroppedState() != FALSE; }));
    CDropWnd* drop = combo.GetDropWnd();
    ASSERT_NE(drop, nullptr);
    CRect comboRect, dropRect;
    combo.GetWindowRect(&comboRect);
    drop->GetWindowRect(&dropRect);
    EXPECT_EQ(dropRect.top, comboRect.bottom);
    EXPECT_EQ(dropRect.left, comboRect.left);
    // No number of visible lines was set here, so this is the default; the scroll bar checked next
    // is there because eight items do not fit in five lines.
    EXPECT_EQ(drop->GetVisibleLines(), 5);
    EXPECT_NE(drop->ScrollBar().m_hWnd, nullptr) << "eight lines, five shown";
    EXPECT_EQ(GetFocus(), combo.m_hWnd) << "the drop-down takes no focus";
    // Line n's middle lies at n * line + line / 2 in the list box; the clicks below aim by this.
    const int line = drop->GetLineHeight();
    // The current item's line is highlighted.
    EXPECT_TRUE(uitest::WaitForPixel(drop->ListBox().m_hWnd, 2, line / 2, GetSysColor(COLOR_HIGHLIGHT)));
    uitest::SavePng(NULL, L"open");

    // The wheel scrolls the open list by three lines, not past its end.
    combo.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-WHEEL_DELTA), 0);
    // Eight lines with five shown put the last possible top line at 8 - 5 = 3. One notch gets
    // there, so the second has nowhere to go.
    EXPECT_EQ(drop->GetTopIndex(), 3);
    combo.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-WHEEL_DELTA), 0);
    EXPECT_EQ(drop->GetTopIndex(), 3);
    combo.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)WHEEL_DELTA), 0);
    EXPECT_EQ(drop->GetTopIndex(), 0);
    EXPECT_EQ(combo.GetCurSel(), 0) << "scrolling the open list chooses nothing";

    // A click on the disabled line does nothing; a click on "three" chooses it.
    ASSERT_TRUE(uitest::MoveMouseToClient(drop->ListBox().m_hWnd, 10, line + line / 2));
    ASSERT_TRUE(uitest::Click());
    // A fixed pause, because the click should change nothing and so gives no condition to wait
    // for.
    uitest::PumpFor(150);
    EXPECT_TRUE(combo.GetDroppedState());
    EXPECT_EQ(combo.GetCurSel(), 0);
    ASSERT_TRUE(uitest::MoveMouseToClient(drop->ListBox().m_hWnd, 10, 2 * line + line / 2));
    // Pointing at a line makes it current. Waiting for that makes sure the move was handled before
    // the click.
    ASSERT_TRUE(uitest::WaitUntil([&] { return drop->ListBox().GetCurSel() == 2; }));
    ASSERT_TRUE(uitest::Click());
    ASSERT_TRUE(uitest::WaitUntil([&] { return !combo.GetDroppedState(); }));
    EXPECT_EQ(combo.GetCurSel(), 2);
    // One log for the whole visit: the drop-down closes before the choice is reported, and neither
    // the wheel nor the click on the disabled line adds a code.
    EXPECT_EQ(CodesOf(host), (std::vector<UINT>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDOK,
                                                 CBN_SELCHANGE}));

    // Opened again, a click outside closes it without a choice.
    host.commands.clear();
    combo.ShowDropDown(TRUE);
    ASSERT_TRUE(combo.GetDroppedState());
    // To the right of the combo and its drop-down, which start at x 20 and are far narrower than
    // this, but still inside the host.
    ASSERT_TRUE(uitest::MoveMouseToClient(host.m_hWnd, 300, 220));
    ASSERT_TRUE(uitest::Click());
    ASSERT_TRUE(uitest::WaitUntil([&] { return !combo.GetDroppedState(); }));
    EXPECT_EQ(combo.GetCurSel(), 2);
    // No selection codes, and no second CBN_SETFOCUS, since the combo kept the focus throughout.
    EXPECT_EQ(CodesOf(host), (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP}));
}

TEST_F(ComboFamilyTest, EditablePartCompletesTypedText)
{
    CAdvComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWN, CRect(10, 10, 170, 32), &host, kComboId));
    for (const wchar_t* text : {L"Apple", L"Apricot", L"Banana"})
        combo.AddString(text);
    combo.SetFocus();
    uitest::PumpFor(20);
    CWnd* edit = combo.GetDlgItem(CAdvComboBox::IDC_COMBOEDIT);
    ASSERT_NE(edit, nullptr);
    // Focus given to the combo is passed to its inner edit, which is why TypeText and PressKey
    // reach the edit.
    EXPECT_EQ(GetFocus(), edit->m_hWnd);

    // Apple also begins with "a" and "ap"; only the third letter singles out Apricot, so
    // completion must run again for each character.
    TypeText(L"apr");
    CString text;
    combo.GetWindowText(text);
    EXPECT_STREQ(text, L"Apricot") << "completed from the first item that begins so";
    // EM_GETSEL packs the start in the low word and the end in the high word: three letters typed,
    // seven in "Apricot".
    DWORD sel = (DWORD)edit->SendMessage(EM_GETSEL);
    EXPECT_EQ(LOWORD(sel), 3) << "the completed part is selected";
    EXPECT_EQ(HIWORD(sel), 7);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_GE(host.CommandCount(kComboId, CBN_EDITCHANGE), 1);

    // Backspace takes the completion away and is not completed again.
    PressKey(VK_BACK);
    combo.GetWindowText(text);
    // Backspace removes the selected "icot". The capital A stays because completion had put the
    // item's spelling in place of the typed letters. "Apr" is no item, so no choice is left.
    EXPECT_STREQ(text, L"Apr");
    EXPECT_EQ(combo.GetCurSel(), -1);
}

// The in-place combo reports once to its owner: Enter or a click commits,
// Escape cancels, and the focus leaving commits.
TEST_F(ComboFamilyTest, XComboReportsCommitAndCancelToItsOwnerList)
{
    enum class End
    {
        Enter,
        Escape,
        FocusAway,
        ClickLine
    };
    struct Case
    {
        const char* name;
        End end;
        UINT expected;
    } cases[] = {
        {"Enter", End::Enter, WM_XCOMBOLIST_COMPLETE},
        {"Escape", End::Escape, WM_XCOMBOLIST_VK_ESCAPE},
        {"focus to another control", End::FocusAway, WM_XCOMBOLIST_COMPLETE},
        {"click on a line", End::ClickLine, WM_XCOMBOLIST_COMPLETE},
    };
    // Somewhere for the focus to go. It lies below the owner, which ends at y 150, so the two do
    // not overlap.
    CButton other;
    ASSERT_TRUE(other.Create(L"other", WS_CHILD | WS_VISIBLE, CRect(200, 180, 300, 220), &host, 700));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new owner for each case, so heard starts empty.
        OwnerStandIn owner;
        ASSERT_TRUE(owner.Open(&host, CRect(10, 10, 250, 150)));
        // Over a cell of the stand-in list, as the list opens it.
        auto* combo = new CXCombo(&owner);
        // Set before Create, so that a report made during creation would be recorded with its
        // editor known.
        owner.editor = combo;
        ASSERT_TRUE(combo->Create(WS_CHILD | WS_VISIBLE, CRect(20, 30, 180, 52), &owner, 1));
        EXPECT_TRUE((combo->GetExStyle() & WS_EX_CONTROLPARENT) != 0);
        for (const wchar_t* text : {L"Yes", L"No", L"Maybe"})
            combo->AddString(text);
        combo->SetCurSel(0);
        combo->SetFocus();
        uitest::PumpFor(20);

        switch (c.end)
        {
        case End::Enter:
            // Moves from "Yes" to "No", so the text checked after Enter shows the new choice and
            // not the one the combo opened with.
            PressKey(VK_DOWN);
            PressKey(VK_RETURN);
            break;
        case End::Escape:
            // Changes the choice first, so that Escape has something to cancel.
            PressKey(VK_DOWN);
            PressKey(VK_ESCAPE);
            break;
        case End::FocusAway:
            other.SetFocus();
            uitest::PumpFor(20);
            break;
        case End::ClickLine:
        {
            combo->ShowDropDown(TRUE);
            ASSERT_TRUE(combo->GetDroppedState());
            CDropWnd* drop = combo->GetDropWnd();
            // Three pixels into the third line, which is "Maybe" at index 2.
            ASSERT_TRUE(uitest::MoveMouseToClient(drop->ListBox().m_hWnd, 10,
                                                  2 * drop->GetLineHeight() + 3));
            ASSERT_TRUE(uitest::Click());
            ASSERT_TRUE(uitest::WaitUntil([&] { return !owner.heard.empty(); }));
            EXPECT_EQ(combo->GetCurSel(), 2);
            break;
        }
        }
        ASSERT_TRUE(uitest::WaitUntil([&] { return !owner.heard.empty(); }));
        EXPECT_EQ(owner.heard[0].message, c.expected);
        if (c.end == End::Enter)
        {
            EXPECT_EQ(owner.heard[0].text, L"No");
        }

        // The owner destroys the editor as the list does: the focus leaving
        // then reports nothing more (a cancel stays a cancel).
        combo->SetFocus();
        // Destroying the focused window takes its focus away, which would count as a commit if the
        // combo had not already reported.
        combo->DestroyWindow();
        delete combo;
        owner.editor = nullptr;
        // Gives a late posted report the chance to arrive before the count is checked.
        uitest::PumpFor(20);
        EXPECT_EQ(owner.heard.size(), 1u);
        owner.DestroyWindow();
    }
}

TEST_F(ComboFamilyTest, XEditStartsSelectedAndReportsOnce)
{
    enum class End
    {
        Enter,
        Escape,
        FocusAway
    };
    struct Case
    {
        const char* name;
        End end;
        UINT expected;
    } cases[] = {
        {"Enter", End::Enter, WM_XEDIT_KILL_FOCUS},
        {"Escape", End::Escape, WM_XEDIT_VK_ESCAPE},
        {"focus lost", End::FocusAway, WM_XEDIT_KILL_FOCUS},
    };
    // Takes the focus when a case needs the edit to lose it.
    CButton other;
    ASSERT_TRUE(other.Create(L"other", WS_CHILD | WS_VISIBLE, CRect(200, 180, 300, 220), &host, 700));
    bool saved = false;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnerStandIn owner;
        ASSERT_TRUE(owner.Open(&host, CRect(10, 10, 250, 150)));
        auto* edit = new CXEdit(&owner, L"start text");
        owner.editor = edit;
        ASSERT_TRUE(edit->Create(WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL,
                                 CRect(20, 30, 180, 52), &owner, 99));
        int start = -1, end = -1;
        edit->GetSel(start, end);
        // All ten characters of "start text" are selected, so the first typed letter replaces
        // them.
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 10);
        EXPECT_EQ(GetFocus(), edit->m_hWnd);
        // The edit holds the mouse capture from the start; the case that moves the focus by hand
        // releases it first.
        EXPECT_EQ(GetCapture(), edit->m_hWnd);
        EXPECT_EQ(edit->GetFont(), (HFONT)owner.font.GetSafeHandle());
        // One picture is enough, as the edit looks the same at this point in each case.
        if (!saved)
        {
            EXPECT_TRUE(uitest::WaitForPixel(edit->m_hWnd, 0, 5, GetSysColor(COLOR_INACTIVECAPTION)))
                << "the 1-pixel frame";
            uitest::SavePng(host.m_hWnd, L"edit");
            saved = true;
        }

        TypeText(L"typed");
        switch (c.end)
        {
        case End::Enter: PressKey(VK_RETURN); break;
        case End::Escape: PressKey(VK_ESCAPE); break;
        case End::FocusAway:
            ReleaseCapture();
            other.SetFocus();
            uitest::PumpFor(20);
            break;
        }
        // ASSERT, not EXPECT, because the next lines index the first entry.
        ASSERT_EQ(owner.heard.size(), 1u);
        EXPECT_EQ(owner.heard[0].message, c.expected);
        // This holds for Escape too: the edit does not put its old text back. The message alone
        // tells the owner to cancel, and GetStartText still has the old text.
        EXPECT_EQ(owner.heard[0].text, L"typed");
        EXPECT_STREQ(edit->GetStartText(), L"start text");

        // Gains and loses the focus once more before it is destroyed, so a second report would
        // show in the count below.
        edit->SetFocus();
        other.SetFocus();
        edit->DestroyWindow();
        delete edit;
        owner.editor = nullptr;
        uitest::PumpFor(20);
        EXPECT_EQ(owner.heard.size(), 1u) << "at most one report in its life";
        owner.DestroyWindow();
    }
}

// The list's parent: the notices it hears.
class ListParent : public uitest::TestHost
{
public:
    std::vector<UINT> notices;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Noted first and then passed on, so the host's own handling still runs.
        if (message == WM_XLISTCTRL_COMBO_SELECTION || message == WM_XLISTCTRL_EDIT_END)
            notices.push_back(message);
        return uitest::TestHost::WindowProc(message, wParam, lParam);
    }
};

// A left click posted to a window at a client point: the list, the combo and
// the drop-down read the point from the message.
void PostClick(HWND hWnd, int x, int y)
{
    // The real pointer does not move. Both messages are queued before the pump, so the button-up
    // goes to this window whatever the button-down opens.
    PostMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    uitest::PumpFor(100);
}

using ComboOnListTest = uitest::UiTest;

// The editors on a flagged cell of the real list, ended by the mouse or by
// the focus moving on (the keys are the list's own tests): each commits and
// the parent hears the list's notice once.
TEST_F(ComboOnListTest, EditorsOnAListCellCommitByMouseAndByFocusLeaving)
{
    ListParent parent;
    ASSERT_TRUE(parent.Open(360, 240));
    CXListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL,
                            CRect(10, 10, 350, 170), &parent, 10150));
    ASSERT_EQ(list.InsertColumn(0, L"Drive", LVCFMT_LEFT, 80), 0);
    ASSERT_EQ(list.InsertColumn(1, L"Value", LVCFMT_LEFT, 200), 1);
    ASSERT_EQ(list.InsertItem(0, L"C:"), 0);
    ASSERT_EQ(list.InsertItem(1, L"D:"), 1);
    CStringArray choices;
    for (const wchar_t* choice : {L"first", L"second", L"third"})
        choices.Add(choice);
    ASSERT_TRUE(list.SetItemText(0, 1, L"first"));
    // Row 0 gets a combo and row 1 an edit, both in column 1, so one list serves both kinds of
    // editor.
    ASSERT_TRUE(list.SetComboBox(0, 1, TRUE, &choices, 5, -1));
    ASSERT_TRUE(list.SetItemText(1, 1, L"typed over"));
    ASSERT_TRUE(list.SetEdit(1, 1));
    CButton other;
    ASSERT_TRUE(other.Create(L"other", WS_CHILD | WS_VISIBLE, CRect(250, 190, 350, 230), &parent, 700));

    // Clicks 20 pixels into the column 1 cell at mid-height. The cell is measured anew each time,
    // and the click is meant to open whichever editor the cell was flagged with.
    auto openOn = [&](int item) {
        CRect cell;
        list.GetCellRect(item, 1, cell);
        PostClick(list.m_hWnd, cell.left + 20, cell.CenterPoint().y);
    };

    // The combo: its drop-down opened with a click, a line chosen with another.
    openOn(0);
    CXCombo* combo = list.GetComboEditor();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCurSel(), 0) << "opened on the cell's text";
    CRect face;
    combo->GetClientRect(&face);
    PostClick(combo->m_hWnd, face.right - 6, face.Height() / 2);
    ASSERT_TRUE(combo->GetDroppedState());
    CDropWnd* drop = combo->GetDropWnd();
    ASSERT_NE(drop, nullptr);
    uitest::PumpFor(100);
    uitest::SavePng(NULL, L"list-combo");
    // Three pixels into the third line, "third".
    PostClick(drop->ListBox().m_hWnd, 10, 2 * drop->GetLineHeight() + 3);
    // The editor goes away once it has committed, so this pointer must not be used again; the next
    // opening fetches a new one.
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetComboEditor() == nullptr; }));
    EXPECT_STREQ(list.GetItemText(0, 1), L"third");
    EXPECT_EQ(parent.notices, (std::vector<UINT>{WM_XLISTCTRL_COMBO_SELECTION}));

    // The combo again: the focus goes to another control.
    parent.notices.clear();
    uitest::PumpFor(600);  // no double click with the last press
    openOn(0);
    combo = list.GetComboEditor();
    ASSERT_NE(combo, nullptr);
    // Setting the choice from code does not end the editing; the focus leaving on the next line
    // does, and must commit this value.
    combo->SetCurSel(1);
    other.SetFocus();
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetComboEditor() == nullptr; }));
    EXPECT_STREQ(list.GetItemText(0, 1), L"second");
    EXPECT_EQ(parent.notices, (std::vector<UINT>{WM_XLISTCTRL_COMBO_SELECTION}));

    // The edit: typed over, then the focus goes elsewhere.
    parent.notices.clear();
    openOn(1);
    CXEdit* edit = list.GetEditEditor();
    ASSERT_NE(edit, nullptr);
    // The edit opens with its text selected, so this replaces "typed over" entirely.
    TypeText(L"new");
    // The edit captured the mouse when it opened; the capture is given up before the focus moves,
    // as in the edit's own test.
    ReleaseCapture();
    other.SetFocus();
    ASSERT_TRUE(uitest::WaitUntil([&] { return list.GetEditEditor() == nullptr; }));
    EXPECT_STREQ(list.GetItemText(1, 1), L"new");
    // Exactly one notice, and the edit's own kind rather than the combo's.
    EXPECT_EQ(parent.notices, (std::vector<UINT>{WM_XLISTCTRL_EDIT_END}));
}
