#include "paint.h"

#include "assetresources.h"
#include "resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace forms {

namespace {

// The bytes of the RCDATA resource `id` of the executable, which stay
// mapped as long as the program runs; empty when it is missing.
std::span<const std::byte> resourceData(int id)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return {static_cast<const std::byte *>(data), SizeofResource(module, found)};
}

} // namespace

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
    // ExtTextOut with an opaque rectangle fills without making a brush.
    const COLORREF previous = SetBkColor(dc, color);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    SetBkColor(dc, previous);
}

void drawEdge(HDC dc, RECT rect, Edge edge)
{
    // The soft edges are the push button's: white and black outside, light
    // and dark grey inside, the other way round while pressed.
    DrawEdge(dc, &rect, edge == Edge::RaisedButton ? EDGE_RAISED : EDGE_SUNKEN, BF_RECT | BF_SOFT);
}

Picture Picture::fromResource(int id)
{
    Picture result;
    const std::span<const std::byte> data = resourceData(id);
    const size_t size = data.size();
    if (size == 0)
        return result;

    // The decoder reads from a stream; the stream owns a copy of the bytes.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return result;
    void *target = GlobalLock(copy);
    if (!target) {
        GlobalFree(copy);
        return result;
    }
    std::memcpy(target, data.data(), size);
    GlobalUnlock(copy);
    IStream *rawStream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &rawStream))) {
        GlobalFree(copy);
        return result;
    }
    const win32::OwnedCom<IStream> stream(rawStream);

    void *rawPicture = nullptr;
    if (FAILED(OleLoadPicture(stream.get(), LONG(size), FALSE, IID_IPicture, &rawPicture)) || !rawPicture)
        return result;
    win32::OwnedCom<IPicture> picture(static_cast<IPicture *>(rawPicture));
    short type = PICTYPE_UNINITIALIZED;
    OLE_HANDLE handle = 0;
    if (FAILED(picture.get()->get_Type(&type)) || type != PICTYPE_BITMAP
        || FAILED(picture.get()->get_Handle(&handle)))
        return result;
    // Bitmap handles fit in the 32 bits of an OLE_HANDLE.
    const auto bitmap = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info))
        return result;
    result.m_picture = std::move(picture);
    result.m_bitmap = bitmap;
    result.m_size = {info.bmWidth, info.bmHeight};
    return result;
}

void Picture::draw(HDC dc, int x, int y) const
{
    if (isNull())
        return;
    const win32::OwnedDc source(CreateCompatibleDC(dc));
    const win32::Selected selected(source.get(), m_bitmap);
    BitBlt(dc, x, y, m_size.cx, m_size.cy, source.get(), 0, 0, SRCCOPY);
}

namespace {

struct Substitute {
    const char *face;
    const char *substitute;
    int resource;
};

constexpr Substitute substitutes[] = {
    {"Verdana", "DejaVu Sans", PRATLUX_RESOURCE_FONT_DEJAVU_SANS},
    {"Arial Black", "Lato Black", PRATLUX_RESOURCE_FONT_LATO_BLACK},
};

int CALLBACK noteFace(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found)
{
    *reinterpret_cast<bool *>(found) = true;
    return 0;
}

bool isInstalled(const char *face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, toWide(face).c_str(), LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// A TrueType face carried as a resource, registered for this process alone.
win32::OwnedFontResource registerPrivateFont(int resource)
{
    const std::span<const std::byte> data = resourceData(resource);
    if (data.empty())
        return {};
    DWORD faces = 0;
    // The call copies the face; it takes a pointer to writable memory only
    // by its old declaration.
    return win32::OwnedFontResource(
        AddFontMemResourceEx(const_cast<std::byte *>(data.data()), DWORD(data.size()), nullptr, &faces));
}

} // namespace

Drawing::Drawing()
{
    for (const Substitute &s : substitutes) {
        if (isInstalled(s.face))
            continue;
        if (win32::OwnedFontResource font = registerPrivateFont(s.resource)) {
            m_privateFonts.push_back(std::move(font));
            m_substitutes.emplace(s.face, s.substitute);
        }
    }
}

std::string Drawing::faceFor(const char *face) const
{
    const auto it = m_substitutes.find(std::string_view(face));
    return it == m_substitutes.end() ? std::string(face) : it->second;
}

HFONT Drawing::font(const FontDesc &desc)
{
    auto key = std::make_tuple(std::string(desc.face), desc.points, desc.weight, desc.underline);
    auto it = m_fonts.find(key);
    if (it == m_fonts.end()) {
        // The sizes are those of 96 dots per inch, as every other measure of
        // the window.
        LOGFONTW font{};
        font.lfHeight = -std::max(1, int(std::lround(desc.points * 96.0 / 72.0)));
        font.lfWeight = desc.weight;
        font.lfUnderline = desc.underline;
        font.lfCharSet = ANSI_CHARSET;
        font.lfOutPrecision = OUT_TT_PRECIS;
        lstrcpynW(font.lfFaceName, toWide(faceFor(desc.face)).c_str(), LF_FACESIZE);
        it = m_fonts.emplace(std::move(key), win32::OwnedFont(CreateFontIndirectW(&font))).first;
    }
    return it->second.get();
}

const Picture &Drawing::picture(const char *path)
{
    auto it = m_pictures.find(std::string_view(path));
    if (it == m_pictures.end()) {
        const int id = win32::resourceOfPicture(path);
        it = m_pictures.emplace(path, id ? Picture::fromResource(id) : Picture()).first;
    }
    return it->second;
}

} // namespace forms
