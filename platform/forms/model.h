#pragma once

// The model of a window that every face shares: its controls by name, the
// handlers bound to their events, the keyboard focus order and what the keys
// do to it, and which control the mouse reaches. A face keeps one Control per
// entry of the description (any class derived from ControlState) and asks
// the model what to do; it only makes the native windows and turns native
// events into these calls.

#include "events.h"
#include "rules.h"
#include "runtime.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// The controls of a window by name and in the order the description lists
// them, the handlers bound to their events, and the tab order.
template <typename C>
class FormModel {
public:
    // The description must outlive the model.
    explicit FormModel(const FormDesc &desc) : m_desc(desc), m_events(desc) {}

    const FormDesc &description() const { return m_desc; }

    // Called by the face for every control it makes, in description order
    // (a picture box before what it holds).
    void add(C &control)
    {
        m_byName.emplace(control.desc().name, &control);
        m_inDescriptionOrder.push_back(&control);
    }

    C *find(std::string_view name) const
    {
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }

    // The control named `name`; raises run-time error 424 if there is none.
    C &control(std::string_view name) const
    {
        if (C *c = find(name))
            return *c;
        throw RuntimeError(Errors::ObjectRequired, "Object required");
    }

    const std::vector<C *> &inDescriptionOrder() const { return m_inDescriptionOrder; }

    // Binds a handler by its name, "<control>_<event>". A name that matches
    // no event of the window throws std::invalid_argument.
    void bind(std::string_view handlerName, EventTable::Handler handler) { m_events.bind(handlerName, std::move(handler)); }
    std::vector<std::string> boundHandlers() const { return m_events.names(); }
    bool isBound(const C &control, Event event) const { return m_events.isBound(control.desc().name, event); }

    // Runs the handler bound to the event, if any.
    void raise(const C &control, Event event, const MouseArgs &args = {}) const
    {
        m_events.raise(control.desc().name, event, args);
    }

    // The focusable controls in tab order.
    std::vector<C *> tabOrder() const { return forms::tabOrder(m_inDescriptionOrder); }

    // The control the focus goes to from `from` (null: from before the
    // first) going forward or back in tab order, round past the end: the
    // next one that `canTakeFocus` accepts, or null when none but `from` does.
    template <typename CanTakeFocus>
    C *nextFocus(const C *from, bool forward, const CanTakeFocus &canTakeFocus) const
    {
        std::vector<C *> order = tabOrder();
        if (!forward)
            std::reverse(order.begin(), order.end());
        const auto start = std::find(order.begin(), order.end(), from);
        std::rotate(order.begin(), start == order.end() ? order.begin() : start + 1, order.end());
        for (C *c : order) {
            if (c != from && c->isVisible() && canTakeFocus(*c))
                return c;
        }
        return nullptr;
    }

    // The control that has the focus, by the face's word on each control:
    // the one that has it itself before one that holds the window that has
    // it (a picture box holds the picture box inside it, which comes later
    // in tab order).
    template <typename HasFocus, typename HoldsFocus>
    C *focusControl(const HasFocus &hasFocus, const HoldsFocus &holdsFocus) const
    {
        const std::vector<C *> order = tabOrder();
        for (C *c : order) {
            if (hasFocus(*c))
                return c;
        }
        for (C *c : order) {
            if (holdsFocus(*c))
                return c;
        }
        return nullptr;
    }

private:
    const FormDesc &m_desc;
    EventTable m_events;
    std::map<std::string, C *, std::less<>> m_byName;
    std::vector<C *> m_inDescriptionOrder;
};

// The keys that do something to the focus or to the focused control.
enum class Key { Tab, Enter, Space, Other };

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

enum class KeyAction {
    None,           // the key goes on to the focused control as it is
    FocusNext,      // the focus moves on in tab order
    FocusPrevious,  // the focus moves back in tab order
    Click,          // Click is raised on the focused push button at once
    UsedUp,         // nothing happens, and the key goes no further
};

// What pressing `key` does while a control of kind `focused` has the focus.
// Space is the push button's own: it is pressed while the key is down and
// clicked on its release.
KeyAction keyAction(Key key, KeyModifiers modifiers, std::optional<Kind> focused, bool autoRepeat);

// The arguments of a mouse event at (x, y) in a container's inside, for a
// control whose rectangle there is `target`.
MouseArgs mouseArgs(double x, double y, const Rect &target, int buttons, int shift);

// The mouse in one container (the inside of the window or of a picture box):
// the top-most visible windowless control under the pointer takes it, or
// else the container's owner; the control that took a press keeps the mouse
// until every button is up; a press and release on the same control is a
// Click. A press on a picture box's border is the box's own: released over
// the box, it is a Click on the box. Points are in the container's inside.
template <typename C>
class MouseRouting {
public:
    struct Move {
        C *target = nullptr;
        Rect targetRect;
    };

    // `children` top-most first; `owner` is the picture box whose inside
    // this is, or null for the window's.
    MouseRouting(const std::vector<std::unique_ptr<C>> &children, C *owner) : m_children(children), m_owner(owner) {}

    // The control under `pos`: nothing outside the inside.
    C *targetAt(Point pos, const Rect &inside) const
    {
        if (!inside.contains(pos))
            return nullptr;
        if (C *control = windowlessAt(m_children, pos))
            return control;
        return m_owner;
    }

    // A button pressed at `pos`: the container holds the mouse from now on.
    void press(Point pos, const Rect &inside)
    {
        m_borderPressed = m_owner && !inside.contains(pos);
        m_pressed = targetAt(pos, inside);
    }

    // A button released at `pos`; `buttonsLeft`: some other is still held,
    // and the container keeps the mouse. Returns the control to raise Click
    // on, if any.
    C *release(Point pos, const Rect &inside, bool leftButton, bool buttonsLeft)
    {
        C *pressed = m_pressed;
        const bool borderPressed = m_borderPressed;
        if (!buttonsLeft)
            captureLost();
        if (!leftButton)
            return nullptr;
        if (borderPressed) {
            const int border = borderWidth(m_owner->desc());
            const Rect box{inside.x - border, inside.y - border, inside.width + 2 * border,
                           inside.height + 2 * border};
            return box.contains(pos) ? m_owner : nullptr;
        }
        return pressed && pressed == targetAt(pos, inside) ? pressed : nullptr;
    }

    // The pointer moved to `pos`: the control to raise MouseMove on and its
    // rectangle, if any.
    Move move(Point pos, const Rect &inside, bool buttonsHeld) const
    {
        C *target = buttonsHeld && m_pressed ? m_pressed : targetAt(pos, inside);
        if (!target)
            return {};
        return {target, target == m_owner ? inside : target->bounds()};
    }

    // Another window took the mouse, or every button is up: the press is
    // forgotten.
    void captureLost()
    {
        m_pressed = nullptr;
        m_borderPressed = false;
    }

private:
    const std::vector<std::unique_ptr<C>> &m_children;
    C *m_owner;
    C *m_pressed = nullptr;
    bool m_borderPressed = false;
};

// The mouse in one container with its events raised: the face hands it the
// container's mouse events, and it raises Click and MouseMove on the
// controls that the routing gives them to, through the model's handlers.
template <typename C>
class ContainerMouse {
public:
    // The model must outlive the container's mouse.
    ContainerMouse(const FormModel<C> &model, const std::vector<std::unique_ptr<C>> &children, C *owner)
        : m_model(model), m_routing(children, owner)
    {
    }

    // A button pressed at `pos`: the container holds the mouse from now on.
    void press(Point pos, const Rect &inside) { m_routing.press(pos, inside); }

    // A button released at `pos`; `buttonsLeft`: some other is still held,
    // and the container keeps the mouse. Once every button is up, `letGo`
    // runs before Click is raised, for a face that holds the mouse to let go
    // of it: what the handler opens, a message box say, needs the mouse.
    template <typename LetGo>
    void release(Point pos, const Rect &inside, bool leftButton, bool buttonsLeft, const LetGo &letGo)
    {
        C *clicked = m_routing.release(pos, inside, leftButton, buttonsLeft);
        if (!buttonsLeft)
            letGo();
        if (clicked)
            m_model.raise(*clicked, Event::Click);
    }
    void release(Point pos, const Rect &inside, bool leftButton, bool buttonsLeft)
    {
        release(pos, inside, leftButton, buttonsLeft, [] {});
    }

    // The pointer moved onto the pixel `pos` of the inside, at (x, y) there,
    // which may lie between pixels; `buttonsHeld`: a button of any kind is
    // down. `buttons` and `shift` are the event's bit sets (MouseArgs).
    void move(Point pos, double x, double y, const Rect &inside, bool buttonsHeld, int buttons, int shift) const
    {
        const auto move = m_routing.move(pos, inside, buttonsHeld);
        if (move.target)
            m_model.raise(*move.target, Event::MouseMove, mouseArgs(x, y, move.targetRect, buttons, shift));
    }

    // Another window took the mouse: the press is forgotten.
    void captureLost() { m_routing.captureLost(); }

private:
    const FormModel<C> &m_model;
    MouseRouting<C> m_routing;
};

} // namespace forms
