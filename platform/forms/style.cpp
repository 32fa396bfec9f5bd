/*
 * Resolves how a control looks from its description, filling each unset property with the default
 * of its kind and returning plain values for a face to draw. A shape, for instance, defaults to a
 * transparent back and fill and a solid border, and a label to an opaque back. The border of a
 * shape is built in three steps: it is centred on the edge by borderOuter, mapped into device
 * pixels by the scale, and then cut into bands inside that outer rectangle.
 */
#include "style.h"

#include <algorithm>

namespace forms {

OleColor backColor(const ControlDesc &desc)
{
    const OleColor fallback = desc.kind == Kind::Shape ? SystemColor::WindowBackground : SystemColor::ButtonFace;
    return desc.backColor.value_or(fallback);
}

OleColor foreColor(const ControlDesc &desc)
{
    const OleColor fallback = desc.kind == Kind::PushButton ? SystemColor::ButtonText : SystemColor::WindowText;
    return desc.foreColor.value_or(fallback);
}

ShapeLook shapeLook(const ControlDesc &desc, const Rect &bounds, const DeviceScale &scale)
{
    ShapeLook look;
    if (desc.backStyle.value_or(BackStyle::Transparent) == BackStyle::Opaque)
        look.back = backColor(desc);
    if (desc.fillStyle.value_or(FillStyle::Transparent) == FillStyle::Solid)
        look.fill = desc.fillColor.value_or(0x00000000);
    if (desc.borderStyle.value_or(BorderStyle::Solid) != BorderStyle::None) {
        look.border = desc.borderColor.value_or(SystemColor::WindowText);
        // A border width of 0 or less is still drawn one pixel wide; a width of 3 widens the outer
        // rectangle so that the 3 units straddle the shape's edge before they are scaled.
        const int width = std::max(1, desc.borderWidth);
        look.borderBands = bandsInside(scale.rect(borderOuter(bounds, width)), scale.lineWidth(width));
    }
    return look;
}

LabelLook labelLook(const ControlDesc &desc)
{
    LabelLook look;
    if (desc.backStyle.value_or(BackStyle::Opaque) == BackStyle::Opaque)
        look.back = backColor(desc);
    look.text = foreColor(desc);
    // An auto-sized label fits its caption, so accents that rise above the
    // font's ascent stay; a wrapped caption is cut off at the label's height.
    look.singleLine = desc.autoSize;
    look.clipped = !desc.autoSize;
    return look;
}

ButtonLook buttonLook(const ControlDesc &desc, const Rect &size, bool pressed, bool focused, const DeviceScale &scale)
{
    const int line = scale.lineWidth();
    ButtonLook look;
    look.face = desc.style == ButtonStyle::Graphical ? backColor(desc) : SystemColor::ButtonFace;
    look.text = foreColor(desc);
    look.edge = pressed ? Edge::SunkenButton : Edge::RaisedButton;
    // The width and height stay the same, so while the button is pressed the caption's rectangle
    // reaches one line past the right and bottom edges.
    look.textRect = {pressed ? line : 0, pressed ? line : 0, size.width, size.height};
    // Inside the edge's two lines, one line apart from it.
    if (focused)
        look.focusRect = Rect{3 * line, 3 * line, size.width - 6 * line, size.height - 6 * line};
    look.focus = SystemColor::WindowText;
    return look;
}

BoxBorder boxBorder(const ControlDesc &pictureBox)
{
    // Any width other than 0 or 1 draws the sunken edge.
    switch (borderWidth(pictureBox)) {
    case 0:
        return BoxBorder::None;
    case 1:
        return BoxBorder::Flat;
    default:
        return BoxBorder::Sunken;
    }
}

int pixelSizeOf(double points)
{
    // Uses a default-constructed DeviceScale, the same scale that the look functions use when none
    // is passed.
    return DeviceScale().fontPixelSize(points);
}

std::span<const FontSubstitute> fontSubstitutes()
{
    // A static array, so the span returned stays valid for the whole program; fontLook uses the
    // first entry whose face matches.
    static constexpr FontSubstitute substitutes[] = {
        {"Verdana", "DejaVu Sans"},
        {"Arial Black", "Lato Black"},
        {"MS Sans Serif", "DejaVu Sans"},
    };
    return substitutes;
}

} // namespace forms
