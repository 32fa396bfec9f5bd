#pragma once

// The controls of a window: one Control per entry of the window description,
// windowed ones with a widget of their own, windowless ones painted and
// hit-tested by their container.

#include "forms/model.h"
#include "forms/rules.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace forms {

class Control : public ContainedControl<Container> {
public:
    Control(const ControlDesc &desc, Container &container);

    QString name() const { return QString::fromLatin1(desc().name); }

    // The control's rectangle in its container's inside, in pixels.
    QRect rect() const { return {bounds().x, bounds().y, bounds().width, bounds().height}; }
    void setVisible(bool visible);

    // The control's own window, for windowed controls.
    QWidget *widget() const { return m_widget; }
    // The inside of a picture box, which holds its children.
    Container *inside() const { return m_inside; }

    // The rectangle that painting a windowless control can reach, in its
    // container's inside.
    QRect paintBounds() const;

    QString caption() const { return QString::fromUtf8(desc().caption); }
    QFont font() const;
    QColor backColor() const;
    QColor foreColor() const;

private:
    friend class Container;
    void create();
    // Paint a windowless control on its container's surface.
    void paintShape(QPainter &painter) const;
    void paintLabel(QPainter &painter) const;

    void setRect(const QRect &r) { setBounds({r.x(), r.y(), r.width(), r.height()}); }

    QPointer<QWidget> m_widget;
    QPointer<Container> m_inside;
};

// A surface that holds controls: the inside of the window or of a picture
// box. It paints its back colour, its picture and its windowless controls,
// clips everything to itself, and hands the mouse to its routing.
class Container : public QWidget {
    Q_OBJECT
public:
    Container(Form &form, Control *owner, QWidget *parent);
    ~Container() override;

    Form &form() const { return m_form; }
    Control *owner() const { return m_owner; }
    const std::vector<std::unique_ptr<Control>> &controls() const { return m_controls; }

    // Builds the children, top-most first, each with its own children.
    void build(ChildList children);
    void setPicture(const QPixmap &picture);

    // The top-most visible windowless control at `pos`, if any.
    Control *windowlessAt(QPoint pos) const;

    // The mouse at `inWindow`, the pointer's place in the window (an
    // event's scene position), over the inside or the owner's border.
    void mousePress(const QPointF &inWindow);
    void mouseRelease(const QPointF &inWindow, Qt::MouseButton button, Qt::MouseButtons held);
    void mouseMove(const QPointF &inWindow, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers);
    // The pixel of the inside that the pointer at `inWindow` is on: the one
    // whose drawing covers the pointer's device pixel, by the forms' rule.
    // The place in the window keeps the device pixel's fraction at a
    // fractional scale; a widget's own place rounds it to a whole pixel in
    // some Qt releases and not in others.
    Point pixelAt(const QPointF &inWindow) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Form &m_form;
    Control *m_owner;
    QPixmap m_picture;
    // The picture at the window's scale, scaled smoothly once for it.
    QPixmap m_scaledPicture;
    std::vector<std::unique_ptr<Control>> m_controls;
    ContainerMouse<Control> m_mouse;
};

// A picture box: a border around a Container.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(Control &control, QWidget *parent);
    Control &control() const { return m_control; }
    Container &inside() const { return *m_inside; }
    int borderWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Control &m_control;
    Container *m_inside;
};

// A push button in the classic look: a raised 3-D edge over its back colour,
// sunken while pressed, with a dotted focus rectangle.
class CommandButton : public QAbstractButton {
    Q_OBJECT
public:
    CommandButton(Control &control, QWidget *parent);
    Control &control() const { return m_control; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Control &m_control;
};

} // namespace forms
