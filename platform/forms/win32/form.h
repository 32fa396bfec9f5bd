#pragma once

#include "controls.h"

#include "forms/accessibility.h"
#include "forms/description.h"
#include "forms/devicescale.h"
#include "forms/model.h"
#include "forms/style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct HWND__;

namespace forms {

class Drawing;

// A top-level window built from its description: the system's fixed 3-pixel
// dialog frame around the inside, no caption bar, no taskbar button (a tool
// window). Closing it by any means of the system ends the program.
class Form {
public:
    using Handler = EventTable::Handler;

    static constexpr int FrameWidth = FormFrameWidth;

    // Builds the window and its controls, hidden; those that lie under
    // another window get theirs when it is shown. The description must
    // outlive the form.
    explicit Form(const FormDesc &desc);
    ~Form();
    Form(const Form &) = delete;
    Form &operator=(const Form &) = delete;

    const FormDesc &description() const { return m_desc; }

    // Binds a handler by its name, "<control>_<event>". A name that matches
    // no control of the window, or an event it does not raise (Click or
    // MouseMove; shapes raise none), throws std::invalid_argument.
    void bind(std::string_view handlerName, Handler handler) { m_model.bind(handlerName, std::move(handler)); }
    void bind(std::string_view handlerName, std::function<void()> handler);
    void bind(const char *handlerName, std::function<void()> handler) { bind(std::string_view(handlerName), std::move(handler)); }
    std::vector<std::string> boundHandlers() const { return m_model.boundHandlers(); }

    // The control named `name`; raises run-time error 424 if there is none.
    Control &control(std::string_view name) const { return m_model.control(name); }
    Control &control(const char *name) const { return control(std::string_view(name)); }
    Control *findControl(std::string_view name) const { return m_model.find(name); }
    Container &inside() const { return *m_inside; }
    std::uint32_t backColor() const;

    // The native handle of the window.
    std::uintptr_t hWnd() const { return reinterpret_cast<std::uintptr_t>(m_window); }
    HWND__ *window() const { return m_window; }

    // The focusable controls in tab order.
    std::vector<Control *> tabOrder() const { return m_model.tabOrder(); }
    // Moves the keyboard focus to the next (or previous) shown control in
    // tab order after `from`, or to the first when `from` is null.
    void moveFocus(const Control *from, bool forward);
    // The control that holds the keyboard focus, or contains the window
    // that does.
    Control *focusControl() const;

    // Called by the controls: runs the handler bound to the event, if any.
    void raiseEvent(Control &control, Event event, const MouseArgs &args = {});

    // Shows the window, makes the windows of the controls that lie under
    // others and puts the focus on the first control in tab order.
    void showStartWindow();

    // Runs the event loop until the program ends; returns the exit status.
    int exec();

    Drawing &drawing() const { return *m_drawing; }
    // The scale of the screen the window is on, by its DPI: every control is
    // placed and drawn at it.
    const DeviceScale &scale() const { return m_scale; }

    // The window as assistive technology sees it, made when it first asks
    // once the window is being shown (its handlers bound); null before.
    const AccessibleWindow<Control> *accessibility();

    // The window's messages that the form decides; the rest go to its inside.
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    friend class Container;
    void registerControl(Control &control);
    // The window moved to a screen of another DPI: it takes the size of
    // that scale with its top left corner at (left, top), and its controls,
    // fonts, pictures and icon follow.
    void rescale(const DeviceScale &scale, int left, int top);
    // Keys that move the focus or press the focused button, before they
    // reach a window. True when the key is used up.
    bool handleKey(HWND__ *target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    const FormDesc &m_desc;
    DeviceScale m_scale;
    std::unique_ptr<Drawing> m_drawing;
    HWND__ *m_window = nullptr;
    std::unique_ptr<Container> m_inside;
    FormModel<Control> m_model;
    std::unique_ptr<AccessibleWindow<Control>> m_accessibility;
    bool m_shown = false;
    // The window that had the focus when the form was last deactivated.
    HWND__ *m_lastFocus = nullptr;
};

} // namespace forms
