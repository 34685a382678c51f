// The reference of the home-view benchmark: the least a Win32 program does to
// show a painted 920 x 580 window at the origin (one fill in the tiles' green).
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hWnd, &ps);
            HBRUSH green = CreateSolidBrush(RGB(0x17, 0xAD, 0x65));
            FillRect(dc, &ps.rcPaint, green);
            DeleteObject(green);
            EndPaint(hWnd, &ps);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QvMinimalWindow";
    RegisterClassW(&wc);
    CreateWindowExW(WS_EX_APPWINDOW, wc.lpszClassName, L"QvMinimalWindow", WS_POPUP | WS_VISIBLE, 0, 0, 920,
                    580, nullptr, nullptr, instance, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
