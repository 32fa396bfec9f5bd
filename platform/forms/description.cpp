/*
 * Compares font descriptions and collects, across a form's whole control tree, each distinct
 * picture and each distinct font of the controls that show text.
 */
#include "description.h"

#include <algorithm>
#include <cstring>

namespace forms {

bool operator==(const FontDesc &a, const FontDesc &b)
{
    // Faces are compared by their characters rather than by pointer, so equal names held in
    // different strings match.
    return std::strcmp(a.face, b.face) == 0 && a.points == b.points && a.weight == b.weight
           && a.underline == b.underline;
}

std::vector<PictureId> picturesOf(const FormDesc &desc)
{
    std::vector<PictureId> pictures;
    forEachControl(desc.children, [&](const ControlDesc &c) {
        // The linear find keeps first-seen order and drops repeats; PictureId::None is never
        // listed.
        if (c.picture != PictureId::None && std::find(pictures.begin(), pictures.end(), c.picture) == pictures.end())
            pictures.push_back(c.picture);
    });
    return pictures;
}

std::vector<FontDesc> textFontsOf(const FormDesc &desc)
{
    std::vector<FontDesc> fonts;
    forEachControl(desc.children, [&](const ControlDesc &c) {
        // Repeats are found with the operator== above.
        if (hasText(c.kind) && std::find(fonts.begin(), fonts.end(), c.font) == fonts.end())
            fonts.push_back(c.font);
    });
    return fonts;
}

} // namespace forms
