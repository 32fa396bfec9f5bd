#include "form.h"

#include "accessible.h"
#include "paint.h"
#include "preparation.h"
#include "windowclasses.h"

#include "forms/runtime.h"

#include <algorithm>
#include <utility>

namespace forms {

namespace {

// No caption and no sizing frame: the fixed dialog frame alone, on a tool
// window, which has no taskbar button.
constexpr DWORD formStyle = WS_POPUP | WS_DLGFRAME | WS_CLIPCHILDREN;
constexpr DWORD formExStyle = WS_EX_TOOLWINDOW;

bool isAutoRepeat(LPARAM lParam)
{
    return (lParam & (LPARAM(1) << 30)) != 0;
}

KeyModifiers keyModifiers()
{
    return {GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
}

// The icon group `icon` as the window's large and small icon, each in the
// size the system uses at `dpi`. The icons are shared: the system keeps them
// for as long as the process runs.
void setIcon(HWND window, int icon, int dpi)
{
    const struct {
        WPARAM which;
        int width;
        int height;
    } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto &size : sizes) {
        const auto image = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                                         systemMetric(size.width, dpi),
                                                         systemMetric(size.height, dpi), LR_SHARED));
        if (image)
            SendMessageW(window, WM_SETICON, size.which, reinterpret_cast<LPARAM>(image));
    }
}

// The outer size of the window `desc` at `scale`.
SIZE formSize(const FormDesc &desc, const DeviceScale &scale)
{
    const Rect inside = scale.rect({0, 0, toPixels(desc.clientWidth), toPixels(desc.clientHeight)});
    return forms::outerSize({inside.width, inside.height}, formStyle, formExStyle, scale.dpi());
}

} // namespace

Form::Form(const FormDesc &desc) : FormBase(desc), m_desc(desc)
{
    // The first call of the window manager connects the process to the
    // desktop; the fonts and pictures are made from then on, while the
    // window is created, at the DPI that a new window gets, which is the
    // window's own unless it opens on another screen.
    win32::registerWindowClasses();
    m_scale = DeviceScale::ofDpi(systemDpi());
    m_drawing = std::make_unique<Drawing>(desc, m_scale);
    SIZE outside = formSize(desc, m_scale);
    // The system places only overlapped windows where new windows go, so the
    // window is made overlapped and then given its own frame.
    m_window = CreateWindowExW(formExStyle, win32::FormClass, L"", WS_OVERLAPPED | WS_CLIPCHILDREN, CW_USEDEFAULT,
                               CW_USEDEFAULT, outside.cx, outside.cy, nullptr, nullptr, GetModuleHandleW(nullptr),
                               this);
    if (!m_window)
        throw RuntimeError(Errors::OutOfMemory, "Out of memory");
    const DeviceScale scale = DeviceScale::ofDpi(dpiOfWindow(m_window));
    if (scale != m_scale) {
        m_scale = scale;
        outside = formSize(desc, m_scale);
    }
    SetWindowLongPtrW(m_window, GWL_STYLE, formStyle);
    SetWindowPos(m_window, nullptr, 0, 0, outside.cx, outside.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    m_inside = std::make_unique<Container>(*this, nullptr);
    m_inside->attach(m_window);
    m_inside->build(desc.children);
}

Form::~Form()
{
    if (m_window)
        DestroyWindow(std::exchange(m_window, nullptr));
}

std::uint32_t Form::backColor() const
{
    return toColorRef(m_desc.backColor);
}

Control *Form::focusControl() const
{
    HWND focus = GetFocus();
    return m_model.focusControl([focus](const Control &c) { return c.window() && c.window() == focus; },
                                [focus](const Control &c) { return c.window() && IsChild(c.window(), focus); });
}

void Form::moveFocus(const Control *from, bool forward)
{
    const auto canTakeFocus = [](const Control &c) { return IsWindowVisible(c.window()) && IsWindowEnabled(c.window()); };
    if (Control *to = m_model.nextFocus(from, forward, canTakeFocus))
        SetFocus(to->window());
}

void Form::showStartWindow()
{
    m_shown = true;
    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
    // The first frame is on the screen. Neither what lies under other
    // windows nor the icon, which no caption or taskbar button shows, was
    // needed for it.
    m_inside->createCovered();
    if (m_desc.icon != PictureId::None)
        setIcon(m_window, resourceOfPicture(m_desc.icon), m_scale.dpi());
    moveFocus(nullptr, true);
}

void Form::rescale(const DeviceScale &scale, int left, int top)
{
    m_scale = scale;
    // The size by the window's own rule rather than the system's suggestion,
    // which scales the outer size as a whole: the inside is to be exactly
    // what the controls' places make it.
    const SIZE outside = formSize(m_desc, m_scale);
    SetWindowPos(m_window, nullptr, left, top, outside.cx, outside.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_inside)
        m_inside->place();
    if (m_desc.icon != PictureId::None && IsWindowVisible(m_window))
        setIcon(m_window, resourceOfPicture(m_desc.icon), m_scale.dpi());
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

bool Form::handleKey(HWND target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message != WM_KEYDOWN || !target || (target != m_window && !IsChild(m_window, target)))
        return false;
    Control *focused = wParam == VK_TAB || wParam == VK_RETURN ? focusControl() : nullptr;
    switch (wParam) {
    case VK_TAB:
        switch (keyAction(Key::Tab, keyModifiers(), std::nullopt, isAutoRepeat(lParam))) {
        case KeyAction::FocusNext:
            moveFocus(focused, true);
            return true;
        case KeyAction::FocusPrevious:
            moveFocus(focused, false);
            return true;
        default:
            return true;
        }
    case VK_RETURN:
        // Only the focused control's own window takes Enter.
        if (!focused || focused->window() != target)
            return false;
        switch (keyAction(Key::Enter, keyModifiers(), focused->kind(), isAutoRepeat(lParam))) {
        case KeyAction::Click:
            raiseEvent(*focused, Event::Click);
            return true;
        case KeyAction::None:
            return false;
        default:
            return true;
        }
    }
    return false;
}

int Form::exec()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (handleKey(message.hwnd, message.message, message.wParam, message.lParam))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const Runtime &runtime = Runtime::instance();
    return runtime.hasEnded() ? runtime.exitCode() : int(message.wParam);
}

std::intptr_t Form::handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case WM_CLOSE:
    case WM_ENDSESSION:
        // However the system closes the window, the program ends with it.
        if (message == WM_CLOSE || wParam)
            Runtime::instance().end();
        return 0;
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, not to the window.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            m_lastFocus = focus && IsChild(m_window, focus) ? focus : nullptr;
        } else if (m_lastFocus && IsWindowVisible(m_lastFocus)) {
            SetFocus(m_lastFocus);
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        // The window moved to a screen of another scale, or the screen's
        // scale changed.
        const auto *suggested = reinterpret_cast<const RECT *>(lParam);
        rescale(DeviceScale::ofDpi(LOWORD(wParam)), suggested->left, suggested->top);
        return 0;
    }
    default: {
        std::intptr_t result = 0;
        if (handleAccessibleMessage(*this, message, wParam, lParam, result))
            return result;
        if (m_inside && m_inside->handleMessage(message, wParam, lParam, result))
            return result;
        break;
    }
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

} // namespace forms
