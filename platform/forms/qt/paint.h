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
class QWidget;

namespace forms {

// The colour of a colour value; system colours follow the user's palette.
QColor toColor(OleColor value, const QPalette &palette);

// The font of a description, in device-independent pixels, or in the
// device pixels of `scale`.
QFont toFont(const FontDesc &desc, const DeviceScale &scale = {});

// The classic two-pixel 3-D edges, drawn inside `rect`, each pixel a line
// `line` pixels wide.
void drawEdge(QPainter &painter, const QRect &rect, const QPalette &palette, Edge edge, int line = 1);

// Makes `painter`, which paints `widget`, draw in the window's device
// pixels, where the forms' rule places things, and gives that rule's scale.
// Qt places a widget at a fractional scale half a device pixel off now and
// then, and rounds each rectangle it fills on its own.
DeviceScale paintInWindowPixels(QPainter &painter, const QWidget &widget);
// A rectangle of `widget`, in its own pixels, in the window's device pixels.
QRect windowPixels(const QWidget &widget, const DeviceScale &scale, const QRect &rect);

// Points the faces the window asks for at their substitutes (Debian ships
// them), for faces that are not installed. An installed face is never
// overridden.
void registerFontSubstitutes();

} // namespace forms
