#pragma once

// The window and its controls as assistive technology reaches them on
// Windows: IAccessible objects of our own (MSAA, which Windows' own bridge
// also serves UI Automation clients from), translated from the core's
// accessible items (forms/accessibility.h). They name no role or text of
// their own. The system's proxies cannot stand in for them: they know
// nothing of windowless controls, and Wine's for push buttons has no default
// action.

#include <cstdint>

struct HWND__;

namespace forms {

class Control;
class Form;

// The messages of the form's window that accessibility answers: WM_GETOBJECT
// for its client area (the window with its items as simple children), and
// the press an object posts itself to run from the message loop. True when
// handled, with the result in `result`.
bool handleAccessibleMessage(Form &form, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                             std::intptr_t &result);

// WM_GETOBJECT for the client area of a control's own window (a push button
// or picture box), where the control is an item: that item alone. True when
// answered.
bool answerControlObject(const Control &control, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t &result);

// Tells assistive technology that the control's window took the focus.
void notifyFocus(const Control &control);
// Tells assistive technology that the control was shown or hidden.
void notifyVisibility(const Control &control);

} // namespace forms
