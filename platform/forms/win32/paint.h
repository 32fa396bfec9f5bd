#pragma once

// Colours, edges and text as the forms runtime paints them with GDI, and
// where and how large a window and a picture box's picture lie at a DPI.

#include "forms/devicescale.h"
#include "forms/picturesize.h"
#include "forms/rules.h"
#include "forms/style.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace forms {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The colour of a colour value; system colours follow the user's scheme.
COLORREF toColorRef(OleColor value);

inline RECT toRECT(const Rect &r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

void fillRect(HDC dc, const Rect &rect, COLORREF color);

// The classic two-pixel 3-D edges of a push button, drawn inside `rect`,
// each pixel a line `line` pixels wide.
void drawEdge(HDC dc, RECT rect, Edge edge, int line = 1);

// The dots per inch that the system gives a new window before it knows
// where it goes, and that of `window`, the DPI of its screen for a program
// aware of each screen's. Where the system has no such call (before
// Windows 10), the screen's.
int systemDpi();
int dpiOfWindow(HWND window);
// A system metric at `dpi`, as GetSystemMetrics gives it for a window there.
int systemMetric(int index, int dpi);
// The outer size of a window of `style` and `exStyle` whose inside is
// `inside` at `dpi`.
SIZE outerSize(SIZE inside, DWORD style, DWORD exStyle, int dpi);

// A picture box's window styles: the system draws its border, the sunken
// 3-D edge or a flat line.
DWORD pictureBoxStyle(const ControlDesc &box);
DWORD pictureBoxExStyle(const ControlDesc &box);
// The size the picture of the picture box `box`, whose picture is
// `natural` pixels large, is drawn at when the box lies at `bounds` at
// `scale`: an auto-sized box's inside, within the border the system draws
// there, else the picture's own size at that scale.
SIZE pictureDrawSize(const ControlDesc &box, const Rect &bounds, const PictureSize &natural, const DeviceScale &scale);

} // namespace forms
