#pragma once

// Colours, fonts, edges and pictures as the forms runtime paints them with
// GDI.

#include "forms/rules.h"
#include "owned.h"

#include <ole2.h>
#include <olectl.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

// The classic two-pixel 3-D edges of a push button, drawn inside `rect`.
enum class Edge { RaisedButton, SunkenButton };
void drawEdge(HDC dc, RECT rect, Edge edge);

// A picture decoded by the system's picture decoder, at its natural size.
class Picture {
public:
    Picture() = default;
    // The picture in the RCDATA resource `id` of the executable; null when it
    // is missing or the system cannot decode it.
    static Picture fromResource(int id);

    bool isNull() const { return !m_picture; }
    SIZE size() const { return m_size; }
    void draw(HDC dc, int x, int y) const;

private:
    win32::OwnedCom<IPicture> m_picture;
    HBITMAP m_bitmap = nullptr;  // owned by m_picture
    SIZE m_size{};
};

// The calling thread's COM apartment, which the system's picture decoder
// works in, for as long as the object lives.
class ComApartment {
public:
    ComApartment() : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment()
    {
        if (m_entered)
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    bool m_entered;
};

// The fonts and pictures of a window, each made once. Where a face that the
// window asks for is missing, a substitute carried by the executable is
// registered for this process alone and used in its place.
class Drawing {
public:
    Drawing();
    Drawing(const Drawing &) = delete;
    Drawing &operator=(const Drawing &) = delete;

    HFONT font(const FontDesc &desc);
    // The built-in picture at `path`; null when there is none.
    const Picture &picture(const char *path);

    // The face that text in `face` is drawn in.
    std::string faceFor(const char *face) const;

private:
    ComApartment m_apartment;
    std::vector<win32::OwnedFontResource> m_privateFonts;
    std::map<std::string, std::string, std::less<>> m_substitutes;
    std::map<std::tuple<std::string, double, int, bool>, win32::OwnedFont> m_fonts;
    std::map<std::string, Picture, std::less<>> m_pictures;
};

} // namespace forms
