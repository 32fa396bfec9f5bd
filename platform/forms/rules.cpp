/*
 * Geometry and naming rules taken from a form's description: where a border of a given width lies
 * and the bands that paint it, how far a control may paint beyond its bounds, how an autosized
 * picture box is sized, and how event handler names map to controls.
 */
#include "rules.h"

#include <stdexcept>

namespace forms {

namespace {

// Depth-first in document order, so a parent is matched before its children, and the first of any
// duplicate names wins.
const ControlDesc *find(const ChildList &children, std::string_view name)
{
    for (const ControlDesc &c : children) {
        if (name == c.name)
            return &c;
        if (const ControlDesc *inner = find(c.children, name))
            return inner;
    }
    return nullptr;
}

} // namespace

std::vector<Rect> borderBands(const Rect &rect, int width)
{
    return bandsInside(borderOuter(rect, width), width);
}

Rect borderOuter(const Rect &rect, int width)
{
    // The outer rectangle grows by width − 1; for example, width 3 gives out = 1, and a 10×10
    // rectangle at (5,5) becomes 12×12 at (4,4).
    const int out = (width - 1) / 2;
    return {rect.x - out, rect.y - out, rect.width + width - 1, rect.height + width - 1};
}

std::vector<Rect> bandsInside(const Rect &o, int width)
{
    // When the bands would meet or overlap, the whole rectangle is one band.
    if (o.width <= 2 * width || o.height <= 2 * width)
        return {o};
    // The top and bottom span the full width, and the sides fit between them. For example, a 12×12
    // rectangle with width 3 gives a left band 3×6 starting at y+3.
    return {
        {o.x, o.y, o.width, width},
        {o.x, o.y + o.height - width, o.width, width},
        {o.x, o.y + width, width, o.height - 2 * width},
        {o.x + o.width - width, o.y + width, width, o.height - 2 * width},
    };
}

Rect paintBounds(const ControlDesc &desc, const Rect &bounds)
{
    int margin = 0;
    // A shape gets at least 1 pixel, and an autosized label gets its own height on each side.
    if (desc.kind == Kind::Shape)
        margin = std::max(1, desc.borderWidth);
    else if (desc.kind == Kind::Label && desc.autoSize)
        margin = bounds.height;
    return {bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin, bounds.height + 2 * margin};
}

int borderWidth(const ControlDesc &pictureBox)
{
    // An unset style counts as Solid and an unset appearance as ThreeD, giving 2.
    if (pictureBox.borderStyle.value_or(BorderStyle::Solid) == BorderStyle::None)
        return 0;
    return pictureBox.appearance.value_or(Appearance::ThreeD) == Appearance::ThreeD ? 2 : 1;
}

Rect pictureBoxBounds(const ControlDesc &pictureBox, const Rect &bounds, const PictureSize &picture)
{
    if (!pictureBox.autoSize)
        return bounds;
    const int border = borderWidth(pictureBox);
    // For example, a 32×32 picture with a 3-D border gives 36×36, keeping the position.
    return {bounds.x, bounds.y, picture.width + 2 * border, picture.height + 2 * border};
}

std::string handlerName(std::string_view control, Event event)
{
    std::string name(control);
    name += event == Event::Click ? "_Click" : "_MouseMove";
    return name;
}

const ControlDesc &controlOfHandler(const FormDesc &desc, std::string_view name)
{
    // Splitting at the last underscore lets control names contain underscores: "cmd_ok_Click"
    // gives control "cmd_ok", and a leading underscore is rejected. Shapes take no events.
    const size_t separator = name.rfind('_');
    if (separator != std::string_view::npos && separator > 0) {
        const std::string_view event = name.substr(separator + 1);
        const ControlDesc *control = find(desc.children, name.substr(0, separator));
        if (control && control->kind != Kind::Shape && (event == "Click" || event == "MouseMove"))
            return *control;
    }
    throw std::invalid_argument("no event of the window is named " + std::string(name));
}

std::string runtimeErrorText(int number, std::string_view description)
{
    return "Run-time error '" + std::to_string(number) + "':\n\n" + std::string(description);
}

} // namespace forms
