#include "windowclasses.h"

#include "accessible.h"
#include "controls.h"
#include "form.h"

#include "forms/runtime.h"

namespace win32 {

namespace {

// A failure in a window procedure goes no further than the procedure: it
// ends the program with the run-time error report, once.
void reportFailure()
{
    forms::Runtime &runtime = forms::Runtime::instance();
    if (!runtime.hasEnded())
        runtime.reportCurrentFailure();
}

// The object a window belongs to, as its creation handed it over.
template <typename Owner>
Owner *ownerOf(HWND window, UINT message, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *owner = static_cast<Owner *>(reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Owner *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Until CreateWindowEx returns, the form does not know its window: what
    // comes before is the system's to handle.
    forms::Form *form = ownerOf<forms::Form>(window, message, lParam);
    if (form && form->window() == window) {
        try {
            return form->handleMessage(message, wParam, lParam);
        } catch (...) {
            reportFailure();
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Assistive technology's questions to a control's own window, and the
// focus it is told of. True when the message is answered.
bool answerAccessibility(const forms::Control *control, UINT message, WPARAM wParam, LPARAM lParam,
                         std::intptr_t &result)
{
    if (!control)
        return false;
    if (message == WM_SETFOCUS)
        forms::notifyFocus(*control);
    return message == WM_GETOBJECT && forms::answerControlObject(*control, wParam, lParam, result);
}

// The system's push button procedure, which the class of ours passes on to.
WNDPROC &systemPushButtonProc()
{
    static WNDPROC procedure = nullptr;
    return procedure;
}

LRESULT CALLBACK pushButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::intptr_t result = 0;
    try {
        if (answerAccessibility(reinterpret_cast<forms::Control *>(GetWindowLongPtrW(window, GWLP_USERDATA)), message,
                                wParam, lParam, result))
            return result;
    } catch (...) {
        reportFailure();
    }
    return CallWindowProcW(systemPushButtonProc(), window, message, wParam, lParam);
}

LRESULT CALLBACK pictureBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    forms::Container *inside = ownerOf<forms::Container>(window, message, lParam);
    if (message == WM_NCHITTEST) {
        // The border belongs to the box: the mouse over it reaches the box.
        return HTCLIENT;
    }
    std::intptr_t result = 0;
    try {
        if (inside && inside->window() == window && answerAccessibility(inside->owner(), message, wParam, lParam, result))
            return result;
        if (inside && inside->window() == window && inside->handleMessage(message, wParam, lParam, result))
            return result;
    } catch (...) {
        reportFailure();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void registerWindowClasses()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, FormClass, &existing))
        return;

    const struct {
        const wchar_t *name;
        WNDPROC procedure;
    } ownClasses[] = {{FormClass, formProc}, {PictureBoxClass, pictureBoxProc}};
    for (const auto &own : ownClasses) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = own.procedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = own.name;
        RegisterClassExW(&windowClass);
    }

    // The system's push button, but a quick second click is a click of its
    // own: the system's class would make it a double click, which an
    // owner-drawn button only reports. Its procedure answers assistive
    // technology first.
    WNDCLASSEXW pushButton{};
    pushButton.cbSize = sizeof pushButton;
    if (GetClassInfoExW(nullptr, L"BUTTON", &pushButton)) {
        pushButton.style &= ~UINT(CS_DBLCLKS);
        systemPushButtonProc() = pushButton.lpfnWndProc;
        pushButton.lpfnWndProc = pushButtonProc;
        pushButton.hInstance = instance;
        pushButton.lpszClassName = PushButtonClass;
        RegisterClassExW(&pushButton);
    }
}

} // namespace win32
