/*
 * Turns a caption into the text it shows, and tells which windowless controls hide what lies
 * beneath them.
 */
#include "accessibility.h"

namespace forms {

std::string shownText(std::string_view caption)
{
    std::string text;
    text.reserve(caption.size());
    for (size_t i = 0; i < caption.size(); ++i) {
        // A trailing "&" has no letter after it and is shown as itself; in "&&x" the first "&" is
        // skipped and the second kept, giving "&x".
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text;
}

bool paintsOpaque(const ControlDesc &desc)
{
    switch (desc.kind) {
    case Kind::Shape: {
        const ShapeLook look = shapeLook(desc, {});
        return look.back || look.fill;
    }
    case Kind::Label:
        return labelLook(desc).back.has_value();
    default:
        return false;
    }
}

} // namespace forms
