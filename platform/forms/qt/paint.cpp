#include "paint.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPalette>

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

QFont toFont(const FontDesc &desc)
{
    // The substitute itself, when the face is missing: Qt would first look
    // for the missing face among every installed font. A face has a
    // substitute registered exactly when it is missing.
    const FontLook look = fontLook(desc, [](const char *face) { return QFont::substitutes(QString::fromLatin1(face)).isEmpty(); });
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

// One pixel wide: the top and left sides in one colour, the bottom and right
// in another.
void drawFrameLine(QPainter &painter, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), topLeft);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height() - 1), bottomRight);
}

} // namespace

void drawEdge(QPainter &painter, const QRect &rect, const QPalette &palette, Edge edge)
{
    const QColor light = palette.color(QPalette::Light);
    const QColor midlight = palette.color(QPalette::Midlight);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor shadow = palette.color(QPalette::Shadow);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    switch (edge) {
    case Edge::RaisedButton:
    case Edge::RaisedPanel:
        drawFrameLine(painter, rect, light, shadow);
        drawFrameLine(painter, inner, midlight, dark);
        break;
    case Edge::SunkenButton:
    case Edge::SunkenPanel:
        drawFrameLine(painter, rect, edge == Edge::SunkenButton ? shadow : dark, light);
        drawFrameLine(painter, inner, edge == Edge::SunkenButton ? dark : shadow, midlight);
        break;
    }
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
