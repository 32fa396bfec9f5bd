#pragma once

// How a control looks, resolved from its description and the defaults of its
// kind: a face draws these values and decides none of them. Colours stay
// colour values: a system colour (0x800000nn) is the face's to look up in
// the user's scheme.

#include "description.h"
#include "devicescale.h"
#include "rules.h"

#include <optional>
#include <span>
#include <string>

namespace forms {

// The back and fore colours with the fallbacks of the control's kind.
OleColor backColor(const ControlDesc &desc);
OleColor foreColor(const ControlDesc &desc);

// What a shape fills and draws, back to front: nothing where unset.
struct ShapeLook {
    std::optional<OleColor> back;
    std::optional<OleColor> fill;
    std::optional<OleColor> border;
    // The bands of the border, centred on the shape's edge.
    std::vector<Rect> borderBands;
};
// The look of a shape that lies at `bounds`; its border's bands in the
// device pixels of `scale`, their outer edge where the scale's rule puts it
// and each as wide as the border's width at that scale.
ShapeLook shapeLook(const ControlDesc &desc, const Rect &bounds, const DeviceScale &scale = {});

// How a label draws: its back where opaque, its caption in `text`, on one
// line and not clipped when auto-sized, wrapped and clipped to the label
// otherwise. Text is drawn from the top left, and "&&" shows one "&".
struct LabelLook {
    std::optional<OleColor> back;
    OleColor text = SystemColor::WindowText;
    bool singleLine = false;
    bool clipped = true;
};
LabelLook labelLook(const ControlDesc &desc);

enum class Edge { RaisedButton, SunkenButton, SunkenPanel, RaisedPanel };

// How a push button of `size` (x and y 0) draws, pressed or not, with or
// without the focus: its face, the classic two-pixel edge, the caption
// centred on one line (moved one pixel right and down while pressed), and
// the dotted focus rectangle (the pixels it covers) in the window text
// colour. Sizes are device pixels of `scale`, where a pixel of the edge is
// one line.
struct ButtonLook {
    OleColor face = SystemColor::ButtonFace;
    OleColor text = SystemColor::ButtonText;
    Edge edge = Edge::RaisedButton;
    Rect textRect;
    std::optional<Rect> focusRect;
    OleColor focus = SystemColor::WindowText;
};
ButtonLook buttonLook(const ControlDesc &desc, const Rect &size, bool pressed, bool focused,
                      const DeviceScale &scale = {});

// A picture box's border: none, the sunken 3-D edge (two pixels), or a flat
// line in the fore colour (one pixel).
enum class BoxBorder { None, Sunken, Flat };
BoxBorder boxBorder(const ControlDesc &pictureBox);

// The window's frame: a raised 2-pixel edge and a line of button face.
inline constexpr int FormFrameWidth = 3;

// A font as drawn: the face, its height in pixels at 96 dots per inch (the
// measure of every other size of the window), weight and underline.
struct FontLook {
    std::string face;
    int pixelSize = 0;
    int weight = 400;
    bool underline = false;
};

// The height in pixels of a font of `points` at 96 dots per inch, at least 1.
int pixelSizeOf(double points);

// A face the window asks for and the one drawn where it is not installed:
// each names a face that the program carries or that Debian ships.
struct FontSubstitute {
    const char *face;
    const char *substitute;
};
std::span<const FontSubstitute> fontSubstitutes();

// The font of `desc`, in its substitute where `installed` says its face is
// missing; its size in the device pixels of `scale`.
template <typename Installed>
FontLook fontLook(const FontDesc &desc, const Installed &installed, const DeviceScale &scale = {})
{
    FontLook look{desc.face, scale.fontPixelSize(desc.points), desc.weight, desc.underline};
    for (const FontSubstitute &s : fontSubstitutes()) {
        if (look.face == s.face && !installed(s.face)) {
            look.face = s.substitute;
            break;
        }
    }
    return look;
}

} // namespace forms
