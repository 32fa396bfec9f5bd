#pragma once

// The controls of a window: one Control per entry of the window description,
// windowed ones with a window of their own, windowless ones painted and
// hit-tested by their container.

#include "forms/model.h"
#include "forms/rules.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HWND__;
struct HDC__;

namespace forms {

class Control : public ContainedControl<Container> {
public:
    Control(const ControlDesc &desc, Container &container);
    ~Control();

    std::string name() const { return desc().name; }

    // Shows or hides the control at once; a hidden control that has the
    // keyboard focus passes it on in tab order.
    void setVisible(bool visible);

    // The control's own window, for windowed controls; it lives as long as
    // the form's window, which destroys it.
    HWND__ *window() const { return m_window; }
    // The inside of a picture box, which holds its children.
    Container *inside() const { return m_inside.get(); }

    // Paints a push button, pressed or not, with or without the focus.
    void paintButton(HDC__ *dc, bool pressed, bool focused) const;

    // Where the control lies at the window's scale, in device pixels of its
    // container's inside: its rectangle placed by the scale's rule, an
    // auto-sized picture box around its picture drawn at that scale.
    Rect deviceRect() const;

    std::uint32_t backColor() const;
    std::uint32_t foreColor() const;

private:
    friend class Container;
    void create();
    // Takes the size of an auto-sized label's caption in the window's font.
    void measure();
    // Measures and moves the control to its place at the window's scale,
    // and what it holds to theirs.
    void place();
    // Paint a windowless control on its container's surface.
    void paintShape(HDC__ *dc) const;
    void paintLabel(HDC__ *dc) const;

    HWND__ *m_window = nullptr;
    std::unique_ptr<Container> m_inside;
};

// A surface that holds controls: the inside of the window or of a picture
// box, that is the client area of their window. It paints its back colour,
// its picture and its windowless controls, and hands the mouse to its
// routing.
class Container {
public:
    Container(Form &form, Control *owner);
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    Form &form() const { return m_form; }
    Control *owner() const { return m_owner; }
    HWND__ *window() const { return m_window; }
    const std::vector<std::unique_ptr<Control>> &controls() const { return m_controls; }

    // Makes `window`'s client area this container's surface.
    void attach(HWND__ *window) { m_window = window; }
    // Builds the children in `window`, top-most first, each with its own
    // children. A windowed child that lies wholly under another shows
    // nothing: its window waits for createCovered().
    void build(ChildList children);
    // Makes the windows that build() left for later, here and in every
    // picture box inside.
    void createCovered();
    // Puts every control at its place at the window's current scale, here
    // and in every picture box inside.
    void place();
    void setPicture(PictureId picture) { m_picture = picture; }

    // The top-most visible windowless control at `pos`, if any.
    Control *windowlessAt(Point pos) const;
    // Repaints `rect`, in device-independent pixels.
    void update(const Rect &rect);

    // The messages of the container's window that the container decides:
    // painting, the mouse and the notifications of its push buttons. True
    // when handled, with the result in `result`.
    bool handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t &result);

private:
    // Makes the control's window and puts it in its place in the order.
    void create(Control &control);
    // The inside in device-independent pixels, where the mouse routing
    // works; the mouse's device pixels are turned into them as they come.
    Rect inside() const;
    Point independent(std::intptr_t lParam) const;
    // Paints the inside on the window's device `dc`, leaving out the
    // windowless controls of which nothing shows.
    void paint(HDC__ *dc) const;
    void mousePress(Point pos, bool takeFocus);
    void mouseRelease(Point pos, bool left, bool buttonsLeft);
    void mouseMove(Point pos, const MouseArgs &state);

    Form &m_form;
    Control *m_owner;
    HWND__ *m_window = nullptr;
    PictureId m_picture = PictureId::None;
    std::vector<std::unique_ptr<Control>> m_controls;
    std::vector<Control *> m_covered;
    ContainerMouse<Control> m_mouse;
};

} // namespace forms
