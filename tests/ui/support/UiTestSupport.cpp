/*
 * Drives real windows from GoogleTest tests under Wine and checks what reaches the screen.
 * One-time start-up brings up GDI+, the common controls and the test skin, and the fixture then
 * turns framework check failures into test failures. Input goes out through an external xdotool
 * process, while a test-owned dialog records the commands it receives. Input and painting arrive
 * as window messages, so a test has to pump between an action and its check. Colours and pictures
 * are read from the screen itself, so they include whatever covers a window.
 */
#include "UiTestSupport.h"

#include <windows.h>
#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>

#include <memory>
#include <vector>

#include "core/QuorvanApp.h"
#include "core/ResourceLoaders.h"
#include "framework/Check.h"
#include "framework/Gdi.h"
#include "tests/support/TestFiles.h"

namespace uitest
{

namespace
{

std::wstring BuildPath(const char* unixPath)
{
    return testsupport::WinePath(unixPath);
}

// The pack's bytes are read in place for the rest of the process.
CStringA g_testSkin;

bool LoadTestSkin()
{
    // An empty result covers both a missing and an empty file, since the fallback passed here is
    // "".
    const std::string bytes = testsupport::ReadBytes(BuildPath(QUORVAN_TEST_SKIN_ZIP), "");
    if (bytes.empty())
        return false;
    // The copy goes into the global before loading because the pack keeps reading from that
    // buffer, and the local string is gone on return. Changing g_testSkin later would pull the
    // bytes from under theApp.m_skinPack.
    g_testSkin = CStringA(bytes.data(), (int)bytes.size());
    LoadSkinPackInto(theApp.m_skinPack, g_testSkin, CString());
    return theApp.m_skinPack.IsOpen() != FALSE;
}

// Records a non-fatal failure at the location of the check itself, so the test body carries on
// afterwards.
void FailOnCheck(const char* file, int line, const char* condition)
{
    ADD_FAILURE_AT(file, line) << "framework check failed: " << condition;
}

}  // namespace

bool StartUiSupport()
{
    // The static initialiser runs once per process and its result is kept, so a failed start is
    // reported to every later caller without another try.
    static const bool started = [] {
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        // GDI+ has to be running before any Gdiplus object is made, which is why SavePng also
        // calls this function first.
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
            return false;
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        return LoadTestSkin();
    }();
    return started;
}

void UiTest::SetUp()
{
    // A fatal assertion leaves SetUp at once, so the check handler is not installed and GoogleTest
    // skips the test body.
    ASSERT_TRUE(StartUiSupport()) << "test skin pack " << QUORVAN_TEST_SKIN_ZIP;
    FwSetCheckHandler(&FailOnCheck);
}

void UiTest::TearDown()
{
    // Messages still queued are dispatched while the handler is in place, so a check they trip
    // counts against this test and not the next one.
    PumpFor(0);
    FwSetCheckHandler(nullptr);
}

void PumpFor(DWORD ms)
{
    const DWORD start = GetTickCount();
    MSG msg;
    // The body runs before the time is tested, so PumpFor(0) still empties the queue once.
    do
    {
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        {
            // WM_QUIT is dropped so that code under test which posts it can't end the pumping
            // early.
            if (msg.message == WM_QUIT)
                continue;
            if (!AfxPreTranslateMessage(&msg))
            {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps round to
        // zero.
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            break;
        // Sleeps until a message arrives or the slice ends, at most 10 ms. With ms = 25 and spent
        // = 18 the slice is 7, so the wait doesn't run past the requested time.
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent < 10 ? ms - spent : 10, QS_ALLINPUT);
    } while (true);
}

// The condition is tested before the clock, so a timeout of 0 still gives it one try, and it is
// tested again after each 10 ms of pumping. A slow condition or message handler can stretch the
// total beyond timeoutMs.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done())
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        PumpFor(10);
    }
    return true;
}

// --- host --------------------------------------------------------------------

namespace
{

// A popup dialog template without items; the host sizes itself in pixels.
struct alignas(4) HostTemplate
{
    DLGTEMPLATE head;
    WORD menu, windowClass, title;
};

}  // namespace

TestHost::~TestHost()
{
    // The window goes before the brush because OnCtlColor hands that brush out for as long as the
    // window lives.
    if (m_hWnd != NULL)
        DestroyWindow();
    if (m_brush != NULL)
        DeleteObject(m_brush);
}

BOOL TestHost::Open(int width, int height)
{
    // The zero words after the header mean no menu, the default dialog class and an empty title.
    // The 10 by 10 size is in dialog units and is replaced by pixels below.
    static HostTemplate tmpl = {{WS_POPUP | WS_CLIPSIBLINGS, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 0,
                                 0, 0, 10, 10},
                                0, 0, 0};
    // The brush must exist before creation, since the dialog may ask for its colour while it is
    // being created. One made earlier by SetBackground is kept.
    if (m_brush == NULL)
        m_brush = CreateSolidBrush(m_background);
    if (!CreateIndirect(&tmpl.head))
        return FALSE;
    SetWindowPos(&wndTopMost, kLeft, kTop, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PumpFor(50);
    // Success means the background colour was seen at the centre of the client area within two
    // seconds. On FALSE the window may still exist, and the destructor removes it.
    return WaitForPixel(m_hWnd, width / 2, height / 2, m_background, 2000);
}

void TestHost::SetBackground(COLORREF background)
{
    m_background = background;
    if (m_brush != NULL)
        DeleteObject(m_brush);
    m_brush = CreateSolidBrush(background);
    if (m_hWnd != NULL)
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

int TestHost::CommandCount(UINT id, UINT code) const
{
    int n = 0;
    for (const Command& c : commands)
        n += c.id == id && c.code == code ? 1 : 0;
    return n;
}

BOOL TestHost::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Recorded before any handling, so OK and Cancel show up in CommandCount too.
    commands.push_back({LOWORD(wParam), HIWORD(wParam)});
    // The host never closes on OK / Cancel: the test ends it.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        return TRUE;
    return CDialog::OnCommand(wParam, lParam);
}

BOOL TestHost::OnEraseBkgnd(CDC* pDC)
{
    CRect rect;
    GetClientRect(&rect);
    pDC->FillSolidRect(&rect, m_background);
    return TRUE;
}

HBRUSH TestHost::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // Only the dialog's own background uses the host's brush; child controls keep the colours the
    // base class gives them.
    if (nCtlColor == CTLCOLOR_DLG)
        return m_brush;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// --- pixels and pictures ---------------------------------------------------------

COLORREF ScreenPixel(HWND hWnd, int x, int y)
{
    // With a null window, x and y are taken as screen coordinates already.
    POINT pt = {x, y};
    if (hWnd != NULL)
        ClientToScreen(hWnd, &pt);
    HDC screen = GetDC(NULL);
    const COLORREF colour = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(NULL, screen);
    return colour;
}

bool SameColour(COLORREF a, COLORREF b, int tolerance)
{
    // Each channel is compared by itself: with a tolerance of 8, red 250 against 243 passes, but
    // one channel off by 9 fails however close the others are.
    return abs((int)GetRValue(a) - (int)GetRValue(b)) <= tolerance &&
           abs((int)GetGValue(a) - (int)GetGValue(b)) <= tolerance &&
           abs((int)GetBValue(a) - (int)GetBValue(b)) <= tolerance;
}

bool WaitForPixel(HWND hWnd, int x, int y, COLORREF expected, DWORD timeoutMs, COLORREF* seen)
{
    COLORREF last = CLR_INVALID;
    const bool ok = WaitUntil(
        [&] {
            last = ScreenPixel(hWnd, x, y);
            return SameColour(last, expected);
        },
        timeoutMs);
    // The last sample is handed back on failure as well, so a test can report the colour it found.
    if (seen != nullptr)
        *seen = last;
    return ok;
}

namespace
{

bool PngEncoder(CLSID* clsid)
{
    UINT count = 0;
    UINT size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    // The size is in bytes and exceeds count times the struct size, because the strings the
    // entries point to, such as MimeType, lie in the same buffer.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i)
    {
        if (lstrcmpiW(codecs[i].MimeType, L"image/png") == 0)
        {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

std::wstring Widen(const char* text)
{
    std::wstring out;
    // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    // Bytes are widened one by one, with no UTF-8 decoding.
    for (; *text; ++text)
        out += (wchar_t)(unsigned char)*text;
    return out;
}

}  // namespace

std::wstring SavePng(HWND hWnd, const std::wstring& suffix)
{
    if (!StartUiSupport())
        return L"";
    // The X server shows a paint a moment after it happens: a picture taken
    // at once would show what was there before.
    PumpFor(120);
    RECT rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (hWnd != NULL)
        GetWindowRect(hWnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return L"";

    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // The bitmap is taken out of the DC first, as GDI+ must not be given one that is still
    // selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);

    std::wstring folder = BuildPath(QUORVAN_UI_PNG_DIR);
    CreateDirectoryW(folder.c_str(), NULL);
    std::wstring name = L"screen";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = Widen(info->test_suite_name()) + L"." + Widen(info->name());
    if (!suffix.empty())
        name += L"-" + suffix;
    // Parameterised tests have slashes in their names: suite "Themes/Button", test "Paints/1" and
    // suffix "hover" give "Themes_Button.Paints_1-hover.png".
    for (wchar_t& c : name)
        if (c == L'/' || c == L'\\' || c == L':')
            c = L'_';
    const std::wstring path = folder + L"\\" + name + L".png";

    bool saved = false;
    CLSID png;
    if (PngEncoder(&png))
    {
        // The inner scope destroys the GDI+ image before the bitmap it was built from is deleted.
        Gdiplus::Bitmap image(bitmap, NULL);
        saved = image.Save(path.c_str(), &png, NULL) == Gdiplus::Ok;
    }
    DeleteObject(bitmap);
    return saved ? path : L"";
}

// --- X input -----------------------------------------------------------------

bool XDoTool(const std::string& arguments)
{
    // Wine starts a host program by its Unix path and it inherits DISPLAY,
    // but it hands back no process to wait on: xdotool itself touches a
    // marker file as its last command, and the marker's appearance says that
    // every command before it has been sent to the X server.
    static LONG counter = 0;
    // Process id plus counter keeps markers apart between test processes running together and
    // between calls in one process.
    const std::string marker = std::string(QUORVAN_UI_XDO_DIR) + "/xdo-" +
                               std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(InterlockedIncrement(&counter));
    const std::wstring markerPath = testsupport::WinePath(marker);
    CreateDirectoryW(BuildPath(QUORVAN_UI_XDO_DIR).c_str(), NULL);
    // A marker left by an earlier process with the same id would end the wait below too soon.
    DeleteFileW(markerPath.c_str());

    std::wstring command =
        Widen(("/usr/bin/xdotool " + arguments + " exec --sync /bin/touch " + marker).c_str());
    // CreateProcessW may write into its command line, so it gets a writable, null-terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // For a host program Wine leaves pi's handles and ids as whatever its
    // stack held: closing them closed unrelated handles of this process, which
    // then ended silently with exit code 0. They are never closed.
    if (!CreateProcessW(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return false;
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(markerPath.c_str()) == INVALID_FILE_ATTRIBUTES)
    {
        if (GetTickCount() - start > 5000)
            return false;
        // This wait doesn't pump messages, so the input's effects show only once the caller runs
        // PumpFor or WaitUntil.
        Sleep(5);
    }
    DeleteFileW(markerPath.c_str());
    return true;
}

bool MoveMouseToScreen(int x, int y)
{
    return XDoTool("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

bool MoveMouseToClient(HWND hWnd, int x, int y)
{
    POINT pt = {x, y};
    ClientToScreen(hWnd, &pt);
    return MoveMouseToScreen(pt.x, pt.y);
}

bool ParkMouse()
{
    // Coordinates start at 0, so on a 1024 by 768 screen the last pixel is 1023, 767.
    return MoveMouseToScreen(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

bool MouseDown(int button)
{
    return XDoTool("mousedown " + std::to_string(button));
}

bool MouseUp(int button)
{
    return XDoTool("mouseup " + std::to_string(button));
}

bool Click(int button, int repeat)
{
    // Click(1, 2) sends "click --repeat 2 --delay 80 1": two presses of button 1, 80 ms apart.
    return XDoTool("click --repeat " + std::to_string(repeat) + " --delay 80 " +
                   std::to_string(button));
}

bool Key(const std::string& keys)
{
    return XDoTool("key " + keys);
}

}  // namespace uitest
