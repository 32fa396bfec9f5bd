#include "paint.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace forms {

QColor toColor(OleColor value, const QPalette &palette)
{
    if (value & 0x80000000u) {
        switch (value & 0xFFu) {
        case 0x05: return palette.color(QPalette::Base);
        case 0x08: return palette.color(QPalette::Text);
        case 0x0F: return palette.color(QPalette::Button);
        case 0x10: return palette.color(QPalette::Dark);
        case 0x12: return palette.color(QPalette::ButtonText);
        case 0x14: return palette.color(QPalette::Light);
        case 0x15: return palette.color(QPalette::Shadow);
        default: return palette.color(QPalette::Window);
        }
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QFont toFont(const FontDesc &desc, const DeviceScale &scale)
{
    // The substitute itself, when the face is missing: Qt would first look
    // for the missing face among every installed font. A face has a
    // substitute registered exactly when it is missing.
    const FontLook look = fontLook(
        desc, [](const char *face) { return QFont::substitutes(QString::fromLatin1(face)).isEmpty(); }, scale);
    QFont font(QString::fromStdString(look.face));
    font.setPixelSize(look.pixelSize);
    font.setWeight(QFont::Weight(look.weight));
    font.setUnderline(look.underline);
    // The window's texts are fixed and within what every face it uses holds.
    // Without merging, Qt does not look for fallback faces (a sort of every
    // installed font) for each face, which is most of what loading one costs.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

namespace {

// `w` pixels wide: the top and left sides in one colour, the bottom and
// right in another.
void drawFrameLine(QPainter &painter, const QRect &r, const QColor &topLeft, const QColor &bottomRight, int w)
{
    painter.fillRect(QRect(r.left(), r.top(), r.width() - w, w), topLeft);
    painter.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), topLeft);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), bottomRight);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height() - w), bottomRight);
}

} // namespace

void drawEdge(QPainter &painter, const QRect &rect, const QPalette &palette, Edge edge, int line)
{
    const QColor light = palette.color(QPalette::Light);
    const QColor midlight = palette.color(QPalette::Midlight);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor shadow = palette.color(QPalette::Shadow);
    const QRect inner = rect.adjusted(line, line, -line, -line);
    switch (edge) {
    case Edge::RaisedButton:
    case Edge::RaisedPanel:
        drawFrameLine(painter, rect, light, shadow, line);
        drawFrameLine(painter, inner, midlight, dark, line);
        break;
    case Edge::SunkenButton:
    case Edge::SunkenPanel:
        drawFrameLine(painter, rect, edge == Edge::SunkenButton ? shadow : dark, light, line);
        drawFrameLine(painter, inner, edge == Edge::SunkenButton ? dark : shadow, midlight, line);
        break;
    }
}

DeviceScale paintInWindowPixels(QPainter &painter, const QWidget &widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QPoint origin = widget.mapTo(widget.window(), QPoint(0, 0));
    painter.scale(1 / ratio, 1 / ratio);
    painter.translate(-QPointF(origin) * ratio);
    return DeviceScale(ratio);
}

QRect windowPixels(const QWidget &widget, const DeviceScale &scale, const QRect &rect)
{
    const QPoint origin = widget.mapTo(widget.window(), rect.topLeft());
    const Rect r = scale.rect({origin.x(), origin.y(), rect.width(), rect.height()});
    return {r.x, r.y, r.width, r.height};
}

void registerFontSubstitutes()
{
    const QStringList installed = QFontDatabase::families();
    for (const FontSubstitute &s : fontSubstitutes()) {
        const QString face = QString::fromLatin1(s.face);
        if (!installed.contains(face, Qt::CaseInsensitive))
            QFont::insertSubstitution(face, QString::fromLatin1(s.substitute));
    }
}

} // namespace forms
