#pragma once

// Start-up work for the window over Win32: the fonts and pictures it draws,
// made on a thread of their own while it is created, and the executable's
// resources that hold the pictures and the fonts it carries.

#include "forms/description.h"
#include "forms/devicescale.h"
#include "forms/picturesize.h"
#include "owned.h"
#include "worker.h"

#include <objbase.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace forms {

// Where the Windows build keeps the picture `id`: the number of the
// executable's resource that holds it (a picture as RCDATA, the icon as an
// icon group), or 0 for none.
int resourceOfPicture(PictureId id);

// A picture decoded by the system's imaging component into a bitmap of its
// own, at its natural size or scaled.
class Picture {
public:
    Picture() = default;
    // The JPEG picture in the RCDATA resource `id` of the executable, scaled
    // smoothly by the system's image scaler to `size` where it is another
    // than its own; null when it is missing or the system cannot decode it.
    // The calling thread must be in a COM apartment.
    static Picture fromResource(int id, std::optional<SIZE> size = std::nullopt);

    bool isNull() const { return !m_bitmap; }
    SIZE size() const { return m_size; }
    void draw(HDC dc, int x, int y) const;

private:
    win32::OwnedBitmap m_bitmap;
    SIZE m_size{};
};

// The calling thread's COM apartment, for as long as the object lives.
class ComApartment {
public:
    ComApartment() : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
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
//
// The fonts and pictures that the window's description names are made on a
// thread of their own while the window is created, the fonts first, and
// waited for when first asked for. Under Wine this saves the first frame the
// time of both; the thread should start once the process has connected to
// the desktop, whose set-up it would otherwise hold up.
class Drawing {
public:
    Drawing(const Drawing &) = delete;
    Drawing &operator=(const Drawing &) = delete;

    // What is made ahead is made at `scale`, the one the window is expected
    // to have; the rest is made when first asked for.
    Drawing(const FormDesc &desc, const DeviceScale &scale);

    HFONT font(const FontDesc &desc, const DeviceScale &scale = {});
    // The built-in picture `id` at `size`, scaled once for each size; null
    // when there is none.
    const Picture &picture(PictureId id, SIZE size);
    // Its size as its header gives it, known before it is decoded; nothing
    // when there is no such picture.
    std::optional<PictureSize> pictureSize(PictureId id) const;

private:
    using FontKey = std::tuple<std::string, double, int, bool, int>;
    using PictureKey = std::tuple<PictureId, int, int>;

    // Run on the preparing thread, for the window `desc`.
    void prepare(const FormDesc &desc, const DeviceScale &scale);
    void prepareFonts(const FormDesc &desc, const DeviceScale &scale);
    HFONT makeFont(const FontDesc &desc, const DeviceScale &scale);
    const Picture &makePicture(PictureId id, SIZE size);

    // The fonts' part is written by the preparing thread until it has set
    // m_fontsMade, the pictures until it has finished.
    std::vector<win32::OwnedFontResource> m_privateFonts;
    // The faces that are missing, drawn in their substitutes.
    std::vector<std::string> m_missingFaces;
    std::map<FontKey, win32::OwnedFont> m_fonts;
    std::map<PictureKey, Picture> m_pictures;
    win32::OwnedEvent m_fontsMade;
    bool m_fontsReady = false;  // the fonts' part ended without a failure
    bool m_fontsWaitedFor = false;
    // Last, so that it is waited for before the rest goes.
    win32::Worker m_preparation;
};

} // namespace forms
