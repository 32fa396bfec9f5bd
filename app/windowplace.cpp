/*
 * Looks up a control's rectangle by name in the window description. It searches depth-first and
 * offsets each picture box's children by the box's place and border.
 */
#include "windowplace.h"

#include "knorvis_main.h"

namespace {

std::optional<forms::Rect> find(forms::ChildList children, forms::Point origin, std::string_view name)
{
    for (const forms::ControlDesc &control : children) {
        forms::Rect rect = forms::pixelRect(control);
        rect.x += origin.x;
        rect.y += origin.y;
        // The first match in stacking order wins, so a later duplicate name is never reached.
        if (control.name && name == control.name)
            return rect;
        if (control.kind == forms::Kind::PictureBox) {
            const int border = forms::borderWidth(control);
            if (auto inside = find(control.children, {rect.x + border, rect.y + border}, name))
                return inside;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<forms::Rect> windowPlace(std::string_view name)
{
    return find(knorvis_main::description().children, {}, name);
}
