// Temporary: stands in for the program until the forms runtime's Win32 face
// is in place, which replaces this file. It opens the main window's frame at
// its final size with the program icon, and writes the program's name in the
// private title face, so that the build, the resources, the packages and the
// tests under Wine have a real window to work with.

#include "owned.h"
#include "resources.h"

#include <windows.h>

#include <vector>

namespace {

constexpr wchar_t windowClassName[] = L"PratluxPlaceholder";
constexpr int insideWidth = 692;
constexpr int insideHeight = 541;
// No caption and no taskbar button: a fixed dialog frame around the inside,
// on a tool window.
constexpr DWORD windowStyle = WS_POPUP | WS_DLGFRAME | WS_CLIPCHILDREN;
constexpr DWORD windowExStyle = WS_EX_TOOLWINDOW;

// A TrueType face carried as a resource, registered for this process alone.
win32::OwnedFontResource loadPrivateFont(HINSTANCE instance, int resource)
{
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resource), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    DWORD faces = 0;
    return win32::OwnedFontResource(AddFontMemResourceEx(data, SizeofResource(instance, found), nullptr, &faces));
}

class PlaceholderWindow {
public:
    explicit PlaceholderWindow(HINSTANCE instance)
    {
        m_fonts.push_back(loadPrivateFont(instance, PRATLUX_RESOURCE_FONT_DEJAVU_SANS));
        m_fonts.push_back(loadPrivateFont(instance, PRATLUX_RESOURCE_FONT_LATO_BLACK));
        // The private face, whatever the system has, so that the window shows
        // whether the font resources load.
        LOGFONTW face{};
        face.lfHeight = -16;
        face.lfWeight = FW_BOLD;
        face.lfCharSet = ANSI_CHARSET;
        lstrcpynW(face.lfFaceName, L"Lato Black", LF_FACESIZE);
        m_titleFont.reset(CreateFontIndirectW(&face));
    }

    HFONT titleFont() const { return m_titleFont.get(); }

private:
    std::vector<win32::OwnedFontResource> m_fonts;
    win32::OwnedFont m_titleFont;
};

void paint(HWND window, const PlaceholderWindow &state)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT inside;
    GetClientRect(window, &inside);
    HGDIOBJ previous = SelectObject(dc, state.titleFont() ? state.titleFont() : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, L"Pratlux", -1, &inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, previous);
    EndPaint(window, &ps);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        if (auto *state = reinterpret_cast<PlaceholderWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            paint(window, *state);
            return 0;
        }
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    PlaceholderWindow state(instance);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName;
    if (!RegisterClassExW(&windowClass))
        return 1;

    RECT outside{0, 0, insideWidth, insideHeight};
    AdjustWindowRectEx(&outside, windowStyle, FALSE, windowExStyle);
    HWND window = CreateWindowExW(windowExStyle, windowClassName, L"", windowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outside.right - outside.left, outside.bottom - outside.top, nullptr, nullptr,
                                  instance, nullptr);
    if (!window)
        return 1;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
