#pragma once

#include "controls.h"

#include "forms/description.h"
#include "forms/devicescale.h"
#include "forms/formbase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HWND__;

namespace forms {

class Drawing;

// A top-level window built from its description: the system's fixed 3-pixel
// dialog frame around the inside, no caption bar, no taskbar button (a tool
// window). Closing it by any means of the system ends the program.
class Form : public FormBase<Control> {
public:
    // Builds the window and its controls, hidden; those that lie under
    // another window get theirs when it is shown. The description must
    // outlive the form.
    explicit Form(const FormDesc &desc);
    ~Form();

    std::vector<std::string> boundHandlers() const { return m_model.boundHandlers(); }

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

    // Shows the window, makes the windows of the controls that lie under
    // others and puts the focus on the first control in tab order.
    void showStartWindow();

    // Runs the event loop until the program ends; returns the exit status.
    int exec();

    Drawing &drawing() const { return *m_drawing; }
    // The scale of the screen the window is on, by its DPI: every control is
    // placed and drawn at it.
    const DeviceScale &scale() const { return m_scale; }

    // The window's messages that the form decides; the rest go to its inside.
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    friend class Container;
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
    // The window that had the focus when the form was last deactivated.
    HWND__ *m_lastFocus = nullptr;
};

} // namespace forms
