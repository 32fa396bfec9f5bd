#include "controls.h"

#include "accessible.h"
#include "form.h"
#include "paint.h"
#include "preparation.h"
#include "forms/devicescale.h"
#include "forms/runtime.h"
#include "forms/style.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace forms {

namespace {

constexpr int Left = 1, Right = 2, Middle = 4;

int buttonsOf(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? Left : 0) | (b & Qt::RightButton ? Right : 0) | (b & Qt::MiddleButton ? Middle : 0);
}

int shiftOf(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

QRect toQRect(const Rect &r)
{
    return {r.x, r.y, r.width, r.height};
}

Rect toRect(const QRect &r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;

} // namespace

Control::Control(const ControlDesc &desc, Container &container)
    : ContainedControl(desc, container)
{
    if (desc.kind == Kind::Label && desc.autoSize) {
        const QSize size = QFontMetrics(font()).size(textFlags | Qt::TextSingleLine, caption());
        setRect(QRect(rect().topLeft(), size));
    }
}

QFont Control::font() const
{
    return toFont(desc().font);
}

QColor Control::backColor() const
{
    return toColor(forms::backColor(desc()), m_container.palette());
}

QColor Control::foreColor() const
{
    return toColor(forms::foreColor(desc()), m_container.palette());
}

void Control::setVisible(bool visible)
{
    setVisibleState(visible);
    if (m_widget) {
        m_widget->setVisible(visible);
    } else {
        m_container.update(rect());
        windowlessVisibilityChanged(*this);
    }
}

void Control::create()
{
    switch (desc().kind) {
    case Kind::PushButton:
        m_widget = new CommandButton(*this, &m_container);
        break;
    case Kind::PictureBox: {
        QPixmap picture;
        if (desc().picture != PictureId::None)
            picture = QPixmap::fromImage(StartupPreparation::picture(desc().picture));
        // The box takes its size before its inside is laid out.
        if (!picture.isNull()) {
            const QSize size = picture.deviceIndependentSize().toSize();
            setBounds(pictureBoxBounds(desc(), bounds(), {size.width(), size.height()}));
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

void Control::paintShape(QPainter &painter) const
{
    // In the window's device pixels, placed by the forms' rule: at a
    // fractional scale Qt would round each band's width its own way, so
    // that a border's sides came out of different widths.
    painter.save();
    const DeviceScale scale = paintInWindowPixels(painter, m_container);
    const QPoint origin = m_container.mapTo(m_container.window(), QPoint(0, 0));
    const Rect inWindow{bounds().x + origin.x(), bounds().y + origin.y(), bounds().width, bounds().height};
    const QRect r = toQRect(scale.rect(inWindow));
    const QPalette &palette = m_container.palette();
    const ShapeLook look = shapeLook(desc(), inWindow, scale);
    if (look.back)
        painter.fillRect(r, toColor(*look.back, palette));
    if (look.fill)
        painter.fillRect(r, toColor(*look.fill, palette));
    if (look.border) {
        const QColor color = toColor(*look.border, palette);
        for (const Rect &band : look.borderBands)
            painter.fillRect(toQRect(band), color);
    }
    painter.restore();
}

void Control::paintLabel(QPainter &painter) const
{
    const QRect r = rect();
    const LabelLook look = labelLook(desc());
    if (look.back)
        painter.fillRect(r, toColor(*look.back, m_container.palette()));
    painter.save();
    if (look.clipped)
        painter.setClipRect(r, Qt::IntersectClip);
    painter.setFont(font());
    painter.setPen(toColor(look.text, m_container.palette()));
    const int flags = textFlags | (look.singleLine ? Qt::TextSingleLine | Qt::TextDontClip : Qt::TextWordWrap);
    painter.drawText(r, flags, caption());
    painter.restore();
}

Container::Container(Form &form, Control *owner, QWidget *parent)
    : QWidget(parent), m_form(form), m_owner(owner), m_mouse(form.model(), m_controls, owner)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Container::~Container() = default;

void Container::build(ChildList children)
{
    m_form.makeControls(children, *this, m_controls);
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
    m_scaledPicture = QPixmap();
    update();
}

Control *Container::windowlessAt(QPoint pos) const
{
    return forms::windowlessAt(m_controls, Point{pos.x(), pos.y()});
}

void Container::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_owner ? m_owner->backColor() : m_form.backColor());
    if (!m_picture.isNull()) {
        const qreal ratio = devicePixelRatioF();
        if (ratio == m_picture.devicePixelRatio()) {
            painter.drawPixmap(0, 0, m_picture);
        } else {
            // Qt would scale the picture at every paint, roughly.
            if (m_scaledPicture.isNull() || m_scaledPicture.devicePixelRatio() != ratio) {
                const DeviceScale scale(ratio);
                const QSize size = m_picture.deviceIndependentSize().toSize();
                m_scaledPicture = m_picture.scaled(scale.edge(size.width()), scale.edge(size.height()),
                                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                m_scaledPicture.setDevicePixelRatio(ratio);
            }
            painter.drawPixmap(0, 0, m_scaledPicture);
        }
    }
    // The region leaves out what opaque windowed controls cover, such as
    // everything beneath the about picture while it is shown.
    const QRegion &region = event->region();
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        const Control &control = **it;
        // Windowed controls paint themselves.
        if (isWindowed(control.kind()) || !control.isVisible() || !region.intersects(control.paintBounds()))
            continue;
        // An image without a picture draws nothing.
        if (control.kind() == Kind::Shape)
            control.paintShape(painter);
        else if (control.kind() == Kind::Label)
            control.paintLabel(painter);
    }
}

Point Container::pixelAt(const QPointF &inWindow) const
{
    // The pointer's device pixel divided by the ratio; rounding undoes the
    // division's error.
    const qreal ratio = devicePixelRatioF();
    const QPointF device = inWindow * ratio;
    const Point p = DeviceScale(ratio).toIndependent(Point{int(std::floor(device.x() + 0.5)), int(std::floor(device.y() + 0.5))});
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    return {p.x - origin.x(), p.y - origin.y()};
}

void Container::mousePress(const QPointF &inWindow)
{
    m_mouse.press(pixelAt(inWindow), toRect(rect()));
}

void Container::mouseRelease(const QPointF &inWindow, Qt::MouseButton button, Qt::MouseButtons held)
{
    m_mouse.release(pixelAt(inWindow), toRect(rect()), button == Qt::LeftButton, held != Qt::NoButton);
}

void Container::mouseMove(const QPointF &inWindow, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
{
    const Point at = pixelAt(inWindow);
    m_mouse.move(at, at.x, at.y, toRect(rect()), held != Qt::NoButton, buttonsOf(held), shiftOf(modifiers));
}

void Container::mousePressEvent(QMouseEvent *event)
{
    mousePress(event->scenePosition());
}

void Container::mouseReleaseEvent(QMouseEvent *event)
{
    mouseRelease(event->scenePosition(), event->button(), event->buttons());
}

void Container::mouseMoveEvent(QMouseEvent *event)
{
    mouseMove(event->scenePosition(), event->buttons(), event->modifiers());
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
    switch (boxBorder(m_control.desc())) {
    case BoxBorder::None:
        return;
    case BoxBorder::Sunken: {
        QPainter painter(this);
        drawEdge(painter, rect(), palette(), Edge::SunkenPanel);
        return;
    }
    case BoxBorder::Flat: {
        QPainter painter(this);
        for (const Rect &band : borderBands(toRect(rect()), 1))
            painter.fillRect(toQRect(band), m_control.foreColor());
        return;
    }
    }
}

// The mouse over the border reaches the box's inside, which routes it: it
// reaches nothing beneath the box.
void PictureBox::mousePressEvent(QMouseEvent *event)
{
    m_inside->mousePress(event->scenePosition());
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    m_inside->mouseMove(event->scenePosition(), event->buttons(), event->modifiers());
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_inside->mouseRelease(event->scenePosition(), event->button(), event->buttons());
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
    // In the window's device pixels, where the forms' rule puts the button.
    QPainter painter(this);
    const DeviceScale scale = paintInWindowPixels(painter, *this);
    const QRect r = windowPixels(*this, scale, rect());
    const ButtonLook look = buttonLook(m_control.desc(), {0, 0, r.width(), r.height()}, isDown(), hasFocus(), scale);
    const int line = scale.lineWidth();
    painter.translate(r.topLeft());
    const QRect size(0, 0, r.width(), r.height());
    painter.fillRect(size, toColor(look.face, palette()));
    drawEdge(painter, size, palette(), look.edge, line);
    painter.setPen(toColor(look.text, palette()));
    painter.setFont(toFont(m_control.desc().font, scale));
    painter.drawText(toQRect(look.textRect), Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text());
    if (look.focusRect) {
        // Dots one line wide, in lines of single pixels: a one-pixel
        // outline of a rectangle covers one pixel more than its size on the
        // right and at the bottom.
        painter.setPen(QPen(toColor(look.focus, palette()), 0, Qt::DotLine));
        for (int i = 0; i < line; ++i)
            painter.drawRect(toQRect(*look.focusRect).adjusted(i, i, -1 - i, -1 - i));
    }
}

void CommandButton::keyPressEvent(QKeyEvent *event)
{
    const Key key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ? Key::Enter
                    : event->key() == Qt::Key_Space                                ? Key::Space
                                                                                   : Key::Other;
    const Qt::KeyboardModifiers m = event->modifiers();
    const KeyModifiers modifiers{bool(m & Qt::ShiftModifier), bool(m & Qt::ControlModifier), bool(m & Qt::AltModifier)};
    switch (keyAction(key, modifiers, Kind::PushButton, event->isAutoRepeat())) {
    case KeyAction::Click:
        click();
        return;
    case KeyAction::UsedUp:
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

} // namespace forms
