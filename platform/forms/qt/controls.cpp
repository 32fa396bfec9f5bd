#include "controls.h"

#include "form.h"
#include "paint.h"
#include "preparation.h"
#include "forms/runtime.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace forms {

namespace {

constexpr int Left = 1, Right = 2, Middle = 4;

MouseArgs mouseArgs(const QMouseEvent *event, const QRect &target)
{
    MouseArgs args;
    const Qt::MouseButtons b = event->buttons();
    args.button = (b & Qt::LeftButton ? Left : 0) | (b & Qt::RightButton ? Right : 0)
                  | (b & Qt::MiddleButton ? Middle : 0);
    const Qt::KeyboardModifiers m = event->modifiers();
    args.shift = (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0)
                 | (m & Qt::AltModifier ? 4 : 0);
    const QPointF p = event->position() - QPointF(target.topLeft());
    args.x = float(p.x() * kTwipsPerPixel);
    args.y = float(p.y() * kTwipsPerPixel);
    return args;
}

QRect toQRect(const Rect &r)
{
    return {r.x, r.y, r.width, r.height};
}

// Fills the band of `width` pixels centred on the edge of `rect`.
void fillBorder(QPainter &painter, const QRect &rect, int width, const QColor &color)
{
    for (const Rect &band : borderBands({rect.x(), rect.y(), rect.width(), rect.height()}, width))
        painter.fillRect(toQRect(band), color);
}

constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;

} // namespace

Control::Control(const ControlDesc &desc, Container &container)
    : ControlState(desc), m_container(container)
{
    if (desc.kind == Kind::Label && desc.autoSize) {
        const QSize size = QFontMetrics(font()).size(textFlags | Qt::TextSingleLine, caption());
        setRect(QRect(rect().topLeft(), size));
    }
}

Form &Control::form() const
{
    return m_container.form();
}

QFont Control::font() const
{
    return toFont(desc().font);
}

QColor Control::backColor() const
{
    OleColor fallback = SystemColor::ButtonFace;
    if (desc().kind == Kind::Shape)
        fallback = SystemColor::WindowBackground;
    return toColor(desc().backColor.value_or(fallback), m_container.palette());
}

QColor Control::foreColor() const
{
    const OleColor fallback = desc().kind == Kind::PushButton ? SystemColor::ButtonText : SystemColor::WindowText;
    return toColor(desc().foreColor.value_or(fallback), m_container.palette());
}

void Control::setVisible(bool visible)
{
    setVisibleState(visible);
    if (m_widget)
        m_widget->setVisible(visible);
    else
        m_container.update(rect());
}

void Control::create()
{
    switch (desc().kind) {
    case Kind::PushButton:
        m_widget = new CommandButton(*this, &m_container);
        break;
    case Kind::PictureBox: {
        QPixmap picture;
        if (desc().picture)
            picture = QPixmap::fromImage(StartupPreparation::picture(desc().picture));
        // An auto-sized box takes its picture's size before its inside is
        // laid out, whatever size the description gives it.
        if (desc().autoSize && !picture.isNull()) {
            const int border = forms::borderWidth(desc());
            setRect(QRect(rect().topLeft(), picture.deviceIndependentSize().toSize() + QSize(2 * border, 2 * border)));
        }
        auto *box = new PictureBox(*this, &m_container);
        m_widget = box;
        m_inside = &box->inside();
        m_inside->setPicture(picture);
        break;
    }
    default:
        return;
    }
    m_widget->setObjectName(name());
    m_widget->setGeometry(rect());
    m_widget->setVisible(isVisible());
    if (m_inside)
        m_inside->build(desc().children);
}

QRect Control::paintBounds() const
{
    return toQRect(forms::paintBounds(desc(), bounds()));
}

void Control::paint(QPainter &painter) const
{
    switch (desc().kind) {
    case Kind::Shape:
        paintShape(painter);
        break;
    case Kind::Label:
        paintLabel(painter);
        break;
    default:
        // An image without a picture draws nothing.
        break;
    }
}

void Control::paintShape(QPainter &painter) const
{
    const QRect r = rect();
    const QPalette &palette = m_container.palette();
    if (desc().backStyle.value_or(BackStyle::Transparent) == BackStyle::Opaque)
        painter.fillRect(r, backColor());
    if (desc().fillStyle.value_or(FillStyle::Transparent) == FillStyle::Solid)
        painter.fillRect(r, toColor(desc().fillColor.value_or(0x00000000), palette));
    if (desc().borderStyle.value_or(BorderStyle::Solid) != BorderStyle::None) {
        const QColor color = toColor(desc().borderColor.value_or(SystemColor::WindowText), palette);
        fillBorder(painter, r, qMax(1, desc().borderWidth), color);
    }
}

void Control::paintLabel(QPainter &painter) const
{
    const QRect r = rect();
    if (desc().backStyle.value_or(BackStyle::Opaque) == BackStyle::Opaque)
        painter.fillRect(r, backColor());
    painter.save();
    // A wrapped caption is cut off at the label's height. An auto-sized label
    // fits its caption, so accents that rise above the font's ascent stay.
    if (!desc().autoSize)
        painter.setClipRect(r, Qt::IntersectClip);
    painter.setFont(font());
    painter.setPen(foreColor());
    const int flags = textFlags | (desc().autoSize ? Qt::TextSingleLine | Qt::TextDontClip : Qt::TextWordWrap);
    painter.drawText(r, flags, caption());
    painter.restore();
}

Container::Container(Form &form, Control *owner, QWidget *parent)
    : QWidget(parent), m_form(form), m_owner(owner)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Container::~Container() = default;

void Container::build(ChildList children)
{
    for (const ControlDesc &desc : children) {
        m_controls.push_back(std::make_unique<Control>(desc, *this));
        m_form.registerControl(*m_controls.back());
    }
    for (const auto &control : m_controls)
        control->create();
    // The first listed lies on top.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        if (QWidget *w = (*it)->widget())
            w->raise();
    }
}

void Container::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

Control *Container::windowlessAt(QPoint pos) const
{
    return forms::windowlessAt(m_controls, Point{pos.x(), pos.y()});
}

Control *Container::targetAt(QPoint pos) const
{
    if (Control *control = windowlessAt(pos))
        return control;
    return rect().contains(pos) ? m_owner : nullptr;
}

void Container::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_owner ? m_owner->backColor() : m_form.backColor());
    if (!m_picture.isNull())
        painter.drawPixmap(0, 0, m_picture);
    // The region leaves out what opaque windowed controls cover, such as
    // everything beneath the about picture while it is shown.
    const QRegion &region = event->region();
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        const Control &control = **it;
        if (!isWindowed(control.kind()) && control.isVisible() && region.intersects(control.paintBounds()))
            control.paint(painter);
    }
}

void Container::mousePressEvent(QMouseEvent *event)
{
    m_pressed = targetAt(event->position().toPoint());
}

void Container::mouseReleaseEvent(QMouseEvent *event)
{
    Control *pressed = m_pressed;
    if (event->buttons() == Qt::NoButton)
        m_pressed = nullptr;
    if (event->button() == Qt::LeftButton && pressed && pressed == targetAt(event->position().toPoint()))
        m_form.raiseEvent(*pressed, Event::Click);
}

void Container::mouseMoveEvent(QMouseEvent *event)
{
    // While a button is held the control that took the press keeps the mouse.
    Control *target = event->buttons() != Qt::NoButton && m_pressed ? m_pressed
                                                                    : targetAt(event->position().toPoint());
    if (!target)
        return;
    const QRect targetRect = target == m_owner ? rect() : target->rect();
    m_form.raiseEvent(*target, Event::MouseMove, mouseArgs(event, targetRect));
}

PictureBox::PictureBox(Control &control, QWidget *parent)
    : QWidget(parent), m_control(control)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Its border and its inside cover it: what lies beneath it is not painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int border = borderWidth();
    m_inside = new Container(control.form(), &control, this);
    m_inside->setGeometry(border, border, control.rect().width() - 2 * border,
                          control.rect().height() - 2 * border);
}

int PictureBox::borderWidth() const
{
    return forms::borderWidth(m_control.desc());
}

void PictureBox::paintEvent(QPaintEvent *)
{
    const int border = borderWidth();
    if (border == 0)
        return;
    QPainter painter(this);
    if (border == 2)
        drawEdge(painter, rect(), palette(), Edge::SunkenPanel);
    else
        fillBorder(painter, rect(), 1, m_control.foreColor());
}

// The border belongs to the box: the mouse over it reaches nothing beneath.
void PictureBox::mousePressEvent(QMouseEvent *)
{
}

void PictureBox::mouseMoveEvent(QMouseEvent *)
{
}

// A press and release on the border is a click on the box itself.
void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_control.form().raiseEvent(m_control, Event::Click);
}

CommandButton::CommandButton(Control &control, QWidget *parent)
    : QAbstractButton(parent), m_control(control)
{
    setFocusPolicy(Qt::StrongFocus);
    setText(control.caption());
    setFont(control.font());
    connect(this, &QAbstractButton::clicked, this, [this] { m_control.form().raiseEvent(m_control, Event::Click); });
}

void CommandButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ControlDesc &desc = m_control.desc();
    const QColor face = desc.style == ButtonStyle::Graphical ? m_control.backColor()
                                                             : palette().color(QPalette::Button);
    painter.fillRect(rect(), face);
    const bool sunken = isDown();
    drawEdge(painter, rect(), palette(), sunken ? Edge::SunkenButton : Edge::RaisedButton);
    painter.setPen(m_control.foreColor());
    painter.setFont(font());
    const QRect textRect = rect().translated(sunken ? QPoint(1, 1) : QPoint());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::WindowText), 0, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

void CommandButton::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button at once, as Space does on release.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace forms
