/*
 * Makes the fonts and pictures a window draws, from the executable's own resources. resourceData
 * maps an RCDATA resource in place, and Picture::fromResource decodes such bytes as JPEG through
 * the system's imaging component into a 32-bit top-down DIB section, scaled when asked. A Drawing
 * starts its worker thread in its constructor to run prepare: it registers carried substitutes for
 * missing faces, makes every font the description names and sets m_fontsMade, then decodes each
 * picture box's picture. font waits once on that event and picture waits for the whole thread;
 * after that, makeFont and makePicture build on demand and cache by key.
 */
#include "preparation.h"

#include "paint.h"
#include "resources.h"

#include <wincodec.h>

#include <algorithm>
#include <span>

namespace forms {

namespace {

// The bytes of the RCDATA resource `id` of the executable, which stay
// mapped as long as the program runs; empty when it is missing.
std::span<const std::byte> resourceData(int id)
{
    // A null module name gives the executable, so only its own resources are searched.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    // SizeofResource gives the byte count for the span; the bytes are used where they lie and are
    // never copied.
    return {static_cast<const std::byte *>(data), SizeofResource(module, found)};
}

} // namespace

// The picture ids are the resource numbers themselves, checked at compile time, so
// resourceOfPicture is a plain cast.
static_assert(int(PictureId::AboutPicture) == PRATLUX_RESOURCE_ABOUT_PICTURE);
static_assert(int(PictureId::ProgramIcon) == PRATLUX_RESOURCE_PROGRAM_ICON);

int resourceOfPicture(PictureId id)
{
    return int(id);
}

Picture Picture::fromResource(int id, std::optional<SIZE> size)
{
    Picture result;
    const std::span<const std::byte> data = resourceData(id);
    // InitializeFromMemory takes a DWORD size, so a larger span could not be passed.
    if (data.empty() || data.size() > MAXDWORD)
        return result;

    IWICImagingFactory *rawFactory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rawFactory))))
        return result;
    // Each COM object goes into an OwnedCom as soon as it is made, so every early return below
    // releases what came before.
    const win32::OwnedCom<IWICImagingFactory> factory(rawFactory);
    IWICStream *rawStream = nullptr;
    if (FAILED(factory.get()->CreateStream(&rawStream)))
        return result;
    const win32::OwnedCom<IWICStream> stream(rawStream);
    // The stream reads the bytes where the resource is mapped; it takes a
    // pointer to writable memory only by its declaration.
    auto *bytes = reinterpret_cast<BYTE *>(const_cast<std::byte *>(data.data()));
    if (FAILED(stream.get()->InitializeFromMemory(bytes, DWORD(data.size()))))
        return result;
    IWICBitmapDecoder *rawDecoder = nullptr;
    // The decoder asked for by name: looking for one that takes the stream
    // reads the registration of every decoder the system has.
    if (FAILED(CoCreateInstance(CLSID_WICJpegDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rawDecoder))))
        return result;
    const win32::OwnedCom<IWICBitmapDecoder> decoder(rawDecoder);
    if (FAILED(decoder.get()->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)))
        return result;
    IWICBitmapFrameDecode *rawFrame = nullptr;
    if (FAILED(decoder.get()->GetFrame(0, &rawFrame)))
        return result;
    const win32::OwnedCom<IWICBitmapFrameDecode> frame(rawFrame);
    IWICFormatConverter *rawConverter = nullptr;
    if (FAILED(factory.get()->CreateFormatConverter(&rawConverter)))
        return result;
    const win32::OwnedCom<IWICFormatConverter> converter(rawConverter);
    // 32bpp BGR is four bytes a pixel in the order of a 32-bit BI_RGB DIB, so the pixels can be
    // copied straight into the section.
    if (FAILED(converter.get()->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                           nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return result;
    UINT width = 0;
    UINT height = 0;
    // The largest bitmap GDI draws, whose bytes a UINT still counts.
    constexpr UINT largest = 32767;
    // At the limit the buffer is 4 * 32767 * 32767 = 4,294,705,156 bytes, just under the UINT
    // maximum of 4,294,967,295.
    if (FAILED(converter.get()->GetSize(&width, &height)) || width == 0 || height == 0 || width > largest
        || height > largest)
        return result;
    IWICBitmapSource *pixels = converter.get();
    win32::OwnedCom<IWICBitmapScaler> scaler;
    // Only a positive size within the limit and unlike the natural one brings in a scaler: a
    // 400x300 picture asked for at 800x600 is scaled, while at 400x300 it is read from the
    // converter.
    if (size && size->cx > 0 && size->cy > 0 && size->cx <= LONG(largest) && size->cy <= LONG(largest)
        && (UINT(size->cx) != width || UINT(size->cy) != height)) {
        IWICBitmapScaler *rawScaler = nullptr;
        if (FAILED(factory.get()->CreateBitmapScaler(&rawScaler)))
            return result;
        // The scaler is held outside the block, because `pixels` still points to it when the
        // pixels are copied.
        scaler = win32::OwnedCom<IWICBitmapScaler>(rawScaler);
        if (FAILED(scaler.get()->Initialize(converter.get(), UINT(size->cx), UINT(size->cy),
                                            WICBitmapInterpolationModeFant)))
            return result;
        pixels = scaler.get();
        width = UINT(size->cx);
        height = UINT(size->cy);
    }

    // A top-down DIB section of the converter's layout, which needs no device.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(width);
    // A negative height makes row 0 the top row, the order in which CopyPixels writes them.
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    win32::OwnedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const UINT stride = 4 * width;
    // If any step fails, `result` keeps no bitmap and isNull() is true.
    if (!bitmap || !bits || FAILED(pixels->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE *>(bits))))
        return result;
    result.m_bitmap = std::move(bitmap);
    result.m_size = {LONG(width), LONG(height)};
    return result;
}

void Picture::draw(HDC dc, int x, int y) const
{
    if (isNull())
        return;
    // The bitmap is selected into a memory device compatible with `dc` and copied at its own size,
    // unscaled.
    const win32::OwnedDc source(CreateCompatibleDC(dc));
    const win32::Selected selected(source.get(), m_bitmap.get());
    BitBlt(dc, x, y, m_size.cx, m_size.cy, source.get(), 0, 0, SRCCOPY);
}

namespace {

// The substitutes that the executable carries, as resources.
struct CarriedFace {
    const char *face;
    int resource;
};

// A face not listed here has no carried resource: resourceOfFace gives 0 for it.
constexpr CarriedFace carriedFaces[] = {
    {"DejaVu Sans", PRATLUX_RESOURCE_FONT_DEJAVU_SANS},
    {"Lato Black", PRATLUX_RESOURCE_FONT_LATO_BLACK},
};

int resourceOfFace(std::string_view face)
{
    for (const CarriedFace &carried : carriedFaces) {
        if (face == carried.face)
            return carried.resource;
    }
    return 0;
}

// Returning 0 stops the enumeration at the first match, because one is enough.
int CALLBACK noteFace(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found)
{
    *reinterpret_cast<bool *>(found) = true;
    return 0;
}

bool isInstalled(HDC dc, const char *face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // lstrcpynW cuts the name to LF_FACESIZE characters, terminator included.
    lstrcpynW(wanted.lfFaceName, toWide(face).c_str(), LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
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

// The event is manual-reset and starts unset. `desc` is captured by reference and must outlive the
// Drawing, while `scale` is copied. The worker is the last member, so everything it writes already
// exists when it starts.
Drawing::Drawing(const FormDesc &desc, const DeviceScale &scale)
    : m_fontsMade(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_preparation([this, &desc, scale] { prepare(desc, scale); })
{
}

void Drawing::prepare(const FormDesc &desc, const DeviceScale &scale)
{
    {
        // Set however the fonts' part ends; a failure reaches the caller
        // when it asks for the first font.
        const win32::SetOnExit made(m_fontsMade.get());
        prepareFonts(desc, scale);
        if (desc.prepareAhead)
            desc.prepareAhead();
        // This is reached only when nothing above threw, so font can tell a failed fonts' part
        // from a finished one.
        m_fontsReady = true;
    }
    // Pictures come after the event is set, so a thread waiting for fonts is not held up by
    // decoding.
    forEachControl(desc.children, [&](const ControlDesc &control) {
        if (control.kind != Kind::PictureBox || control.picture == PictureId::None)
            return;
        if (const std::optional<PictureSize> natural = pictureSize(control.picture)) {
            const Rect bounds = pictureBoxBounds(control, pixelRect(control), *natural);
            makePicture(control.picture, pictureDrawSize(control, bounds, *natural, scale));
        }
    });
}

void Drawing::prepareFonts(const FormDesc &desc, const DeviceScale &scale)
{
    const win32::OwnedDc measure(CreateCompatibleDC(nullptr));
    std::vector<int> registered;
    // A substitute is skipped when the executable carries no resource for it or the face it stands
    // in for is installed. Each resource is registered once, even when several faces share it.
    for (const FontSubstitute &s : fontSubstitutes()) {
        const int resource = resourceOfFace(s.substitute);
        if (!resource || isInstalled(measure.get(), s.face))
            continue;
        if (std::find(registered.begin(), registered.end(), resource) == registered.end()) {
            win32::OwnedFontResource font = registerPrivateFont(resource);
            // When registration fails, the face is not recorded as missing, so the system keeps
            // its own substitute for it.
            if (!font)
                continue;
            m_privateFonts.push_back(std::move(font));
            registered.push_back(resource);
        }
        // The face is recorded even when an earlier face already registered the same resource.
        m_missingFaces.emplace_back(s.face);
    }
    for (const FontDesc &font : textFontsOf(desc))
        makeFont(font, scale);
    // Selecting a font loads its face, which the first paint would otherwise
    // wait for.
    for (const auto &[key, font] : m_fonts) {
        const win32::Selected selected(measure.get(), font.get());
        TEXTMETRICW metrics;
        GetTextMetricsW(measure.get(), &metrics);
    }
}

// Only the first call waits. Later calls use the fonts already made and make others on the calling
// thread.
HFONT Drawing::font(const FontDesc &desc, const DeviceScale &scale)
{
    if (!m_fontsWaitedFor) {
        m_fontsWaitedFor = true;
        // Without the event, the fonts are there once the thread is; after
        // a failure, waiting for the thread throws it.
        if (!m_fontsMade || WaitForSingleObject(m_fontsMade.get(), INFINITE) != WAIT_OBJECT_0 || !m_fontsReady)
            m_preparation.wait();
    }
    return makeFont(desc, scale);
}

HFONT Drawing::makeFont(const FontDesc &desc, const DeviceScale &scale)
{
    // The pixel size is part of the key, so one description at two scales gives two fonts.
    FontKey key{desc.face, desc.points, desc.weight, desc.underline, scale.fontPixelSize(desc.points)};
    auto it = m_fonts.find(key);
    if (it == m_fonts.end()) {
        // A face counts as installed unless prepareFonts recorded it as missing, in which case
        // fontLook may pick its substitute.
        const auto installed = [this](const char *face) {
            return std::find(m_missingFaces.begin(), m_missingFaces.end(), face) == m_missingFaces.end();
        };
        const FontLook look = fontLook(desc, installed, scale);
        LOGFONTW font{};
        font.lfHeight = -look.pixelSize;
        font.lfWeight = look.weight;
        font.lfUnderline = look.underline;
        font.lfCharSet = ANSI_CHARSET;
        font.lfOutPrecision = OUT_TT_PRECIS;
        lstrcpynW(font.lfFaceName, toWide(look.face).c_str(), LF_FACESIZE);
        it = m_fonts.emplace(std::move(key), win32::OwnedFont(CreateFontIndirectW(&font))).first;
    }
    return it->second.get();
}

std::optional<PictureSize> Drawing::pictureSize(PictureId id) const
{
    const int resource = resourceOfPicture(id);
    return resource ? jpegSize(resourceData(resource)) : std::nullopt;
}

const Picture &Drawing::picture(PictureId id, SIZE size)
{
    // Pictures are written until the thread finishes, so this waits for all of it and not just the
    // event.
    m_preparation.wait();
    return makePicture(id, size);
}

const Picture &Drawing::makePicture(PictureId id, SIZE size)
{
    const PictureKey key{id, int(size.cx), int(size.cy)};
    auto it = m_pictures.find(key);
    if (it == m_pictures.end()) {
        // fromResource needs a COM apartment on either thread. When the thread is already in one
        // of another kind, CoInitializeEx fails and the destructor does not uninitialize.
        const ComApartment apartment;
        const int resource = resourceOfPicture(id);
        // A missing resource caches a null picture as well, so it is not looked up again.
        it = m_pictures.emplace(key, resource ? Picture::fromResource(resource, size) : Picture()).first;
    }
    return it->second;
}

} // namespace forms
