// Support for window tests under Xvfb: a host window on the test's thread,
// message pumping and waiting, pixels as the screen shows them, PNG captures
// into the build tree, real X input through xdotool, and the test skin pack
// of colour-coded pictures (tests/ui/fixtures/skin/*.svg, rendered and zipped
// by the build).
//
// Tests that read the screen or move the pointer share one X display with
// every other test process: give them the ctest RESOURCE_LOCK "x_display"
// (uitest_add in tests/ui/support.cmake does) and keep their windows inside
// the host, which stays topmost at a place of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Dialog.h"

namespace uitest
{

// The flat colours of the fixture pictures. fx_<state>.png fill the whole
// picture (40 x 20); fx_edge_<state>.png leave a transparent 4-pixel border.
const COLORREF kFxNormal = RGB(200, 0, 0);
const COLORREF kFxDown = RGB(0, 160, 0);
const COLORREF kFxOver = RGB(0, 0, 200);
const COLORREF kFxDisabled = RGB(128, 128, 128);

// Once per process: GDI+, the common controls and the test skin pack
// (installed as the application object's pack, so LoadSkinImage and
// LoadSkinData read it). FALSE when the pack could not be read.
bool StartUiSupport();

// Base fixture: starts the support, and turns every framework check report
// (FW_CHECK, e.g. a timer set from a thread that does not own its window)
// into a failure of the running test.
class UiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// Pumps the calling thread's messages, through the framework's
// pre-translation as the program's loops do.
void PumpFor(DWORD ms);
// Pumps until done() holds or timeoutMs passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);

// A borderless, topmost popup dialog with a flat background colour, placed
// at a fixed spot of the screen, with an exact client size in pixels. Create
// controls on it in code after Open; Open returns once it has painted.
class TestHost : public CDialog
{
public:
    static const int kLeft = 400;
    static const int kTop = 300;

    explicit TestHost(COLORREF background = RGB(250, 200, 40)) : m_background(background) {}
    ~TestHost() override;

    BOOL Open(int width, int height);
    COLORREF Background() const { return m_background; }
    // Repaints the host in a new colour, and its controls over it.
    void SetBackground(COLORREF background);

    // Every WM_COMMAND that reaches the host: id and notification code.
    struct Command
    {
        UINT id;
        UINT code;
    };
    std::vector<Command> commands;
    int CommandCount(UINT id, UINT code = BN_CLICKED) const;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnEraseBkgnd(CDC* pDC) override;
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) override;

private:
    COLORREF m_background;
    HBRUSH m_brush = NULL;
};

// The colour the screen shows at a client point of the window.
COLORREF ScreenPixel(HWND hWnd, int x, int y);
// Channels within tolerance of each other (GDI+ may round a flat colour).
bool SameColour(COLORREF a, COLORREF b, int tolerance = 6);
// Waits until the screen shows `expected` at the point; the last colour seen
// goes to *seen.
bool WaitForPixel(HWND hWnd, int x, int y, COLORREF expected, DWORD timeoutMs = 2000,
                  COLORREF* seen = nullptr);

// Saves what the screen shows of the window (or the whole screen when hWnd is
// NULL) as <build>/tests/ui-png/<suite>.<test>[-<suffix>].png; returns the path,
// empty on failure.
std::wstring SavePng(HWND hWnd, const std::wstring& suffix = L"");

// Real X input through /usr/bin/xdotool (DISPLAY is inherited). Each returns
// once xdotool has sent its commands, true when all of them succeeded; pump
// afterwards for Wine to see them (e.g. WaitUntil on the effect).
bool XDoTool(const std::string& arguments);
bool MoveMouseToScreen(int x, int y);
bool MoveMouseToClient(HWND hWnd, int x, int y);
// Into the screen's bottom-right corner, away from every test's windows.
bool ParkMouse();
// Button 1 is the left button.
bool MouseDown(int button = 1);
bool MouseUp(int button = 1);
bool Click(int button = 1, int repeat = 1);
// An X key name, e.g. "space", "Return", "alt+F4".
bool Key(const std::string& keys);

}  // namespace uitest
