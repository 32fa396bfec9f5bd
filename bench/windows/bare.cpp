// bare: the yardstick for Pratlux's start-up and memory on Windows. One empty
// window of Pratlux's outer size and frame (a tool window with a fixed dialog
// frame and no caption), painted in the button face, and nothing else. On a
// screen at another scale its inside is as large as Pratlux's there.

#include <windows.h>

namespace {

constexpr wchar_t className[] = L"PratluxBenchBare";
constexpr DWORD style = WS_POPUP | WS_DLGFRAME;
constexpr DWORD exStyle = WS_EX_TOOLWINDOW;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    if (!RegisterClassExW(&windowClass))
        return 1;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    RECT outside{0, 0, MulDiv(692, dpi, 96), MulDiv(541, dpi, 96)};
    AdjustWindowRectEx(&outside, style, FALSE, exStyle);
    HWND window = CreateWindowExW(exStyle, className, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outside.right - outside.left, outside.bottom - outside.top, nullptr, nullptr,
                                  instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return int(message.wParam);
}
