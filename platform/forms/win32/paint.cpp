#include "paint.h"

#include <algorithm>

namespace forms {

std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

COLORREF toColorRef(OleColor value)
{
    if (value & 0x80000000u)
        return GetSysColor(int(value & 0xFFu));
    // A colour value and a COLORREF are both 0x00BBGGRR.
    return COLORREF(value & 0x00FFFFFFu);
}

void fillRect(HDC dc, const Rect &rect, COLORREF color)
{
    const RECT r = toRECT(rect);
    // The device's own brush fills without making one, and without the
    // device's font, which text output would load.
    const COLORREF previous = SetDCBrushColor(dc, color);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(dc, previous);
}

void drawEdge(HDC dc, RECT rect, Edge edge, int line)
{
    // The soft edges are the push button's: white and black outside, light
    // and dark grey inside, the other way round while pressed.
    const bool raised = edge == Edge::RaisedButton;
    if (line <= 1) {
        DrawEdge(dc, &rect, raised ? EDGE_RAISED : EDGE_SUNKEN, BF_RECT | BF_SOFT);
        return;
    }
    // Each of the two lines drawn as that many one-pixel lines side by side.
    for (const UINT part : {raised ? UINT(BDR_RAISEDOUTER) : UINT(BDR_SUNKENOUTER),
                            raised ? UINT(BDR_RAISEDINNER) : UINT(BDR_SUNKENINNER)}) {
        for (int i = 0; i < line; ++i) {
            DrawEdge(dc, &rect, part, BF_RECT | BF_SOFT);
            InflateRect(&rect, -1, -1);
        }
    }
}

namespace {

// The system's calls for screens of different DPI, which Windows 10 1607
// brought: bound at their first use, null where the system lacks them.
template <typename Function>
Function *user32Function(const char *name)
{
    const FARPROC proc = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(proc));
}

int screenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

} // namespace

int systemDpi()
{
    static const auto getDpiForSystem = user32Function<UINT WINAPI()>("GetDpiForSystem");
    const int dpi = getDpiForSystem ? int(getDpiForSystem()) : 0;
    return dpi > 0 ? dpi : screenDpi();
}

int dpiOfWindow(HWND window)
{
    static const auto getDpiForWindow = user32Function<UINT WINAPI(HWND)>("GetDpiForWindow");
    const int dpi = getDpiForWindow ? int(getDpiForWindow(window)) : 0;
    return dpi > 0 ? dpi : screenDpi();
}

int systemMetric(int index, int dpi)
{
    static const auto getSystemMetricsForDpi = user32Function<int WINAPI(int, UINT)>("GetSystemMetricsForDpi");
    return getSystemMetricsForDpi ? getSystemMetricsForDpi(index, UINT(dpi)) : GetSystemMetrics(index);
}

SIZE outerSize(SIZE inside, DWORD style, DWORD exStyle, int dpi)
{
    static const auto adjustForDpi =
        user32Function<BOOL WINAPI(RECT *, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    RECT r{0, 0, inside.cx, inside.cy};
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, UINT(dpi)))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

DWORD pictureBoxStyle(const ControlDesc &box)
{
    return WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (borderWidth(box) == 1 ? WS_BORDER : 0);
}

DWORD pictureBoxExStyle(const ControlDesc &box)
{
    return borderWidth(box) == 2 ? WS_EX_CLIENTEDGE : 0;
}

SIZE pictureDrawSize(const ControlDesc &box, const Rect &bounds, const PictureSize &natural, const DeviceScale &scale)
{
    if (!box.autoSize)
        return {scale.edge(natural.width), scale.edge(natural.height)};
    const Rect outer = scale.rect(bounds);
    const SIZE border = outerSize({0, 0}, pictureBoxStyle(box), pictureBoxExStyle(box), scale.dpi());
    return {std::max(1L, LONG(outer.width) - border.cx), std::max(1L, LONG(outer.height) - border.cy)};
}

} // namespace forms
