#pragma once

// Colours, fonts and text as the forms runtime paints them.

#include "forms/description.h"
#include "forms/style.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QPalette;
class QRect;

namespace forms {

// The colour of a colour value; system colours follow the user's palette.
QColor toColor(OleColor value, const QPalette &palette);

// The font of a description, in device-independent pixels.
QFont toFont(const FontDesc &desc);

// The classic two-pixel 3-D edges, drawn inside `rect` as whole
// device-independent pixels so that they keep their proportions at any scale.
void drawEdge(QPainter &painter, const QRect &rect, const QPalette &palette, Edge edge);

// Points the faces the window asks for at their substitutes (Debian ships
// them), for faces that are not installed. An installed face is never
// overridden.
void registerFontSubstitutes();

} // namespace forms
