#include "controls.h"

#include "accessible.h"
#include "form.h"
#include "paint.h"
#include "windowclasses.h"

#include "forms/runtime.h"
#include "forms/style.h"

#include <windowsx.h>

#include <utility>

namespace forms {

namespace {

constexpr unsigned anyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

// The buttons and shift keys held, as a mouse event reports them.
MouseArgs mouseState(WPARAM keys)
{
    MouseArgs args;
    args.button = (keys & MK_LBUTTON ? 1 : 0) | (keys & MK_RBUTTON ? 2 : 0) | (keys & MK_MBUTTON ? 4 : 0);
    args.shift = (keys & MK_SHIFT ? 1 : 0) | (keys & MK_CONTROL ? 2 : 0) | (GetKeyState(VK_MENU) < 0 ? 4 : 0);
    return args;
}

Point pointOf(LPARAM lParam)
{
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

constexpr UINT labelFormat = DT_LEFT | DT_TOP;

} // namespace

Control::Control(const ControlDesc &desc, Container &container) : ContainedControl(desc, container)
{
    if (desc.kind == Kind::Label && desc.autoSize) {
        const std::wstring text = toWide(desc.caption);
        HDC screen = GetDC(nullptr);
        RECT size{};
        {
            const win32::Selected font(screen, form().drawing().font(desc.font));
            DrawTextW(screen, text.c_str(), int(text.size()), &size, labelFormat | DT_SINGLELINE | DT_CALCRECT);
        }
        ReleaseDC(nullptr, screen);
        setBounds({bounds().x, bounds().y, int(size.right - size.left), int(size.bottom - size.top)});
    }
}

Control::~Control() = default;

std::uint32_t Control::backColor() const
{
    return toColorRef(forms::backColor(desc()));
}

std::uint32_t Control::foreColor() const
{
    return toColorRef(forms::foreColor(desc()));
}

void Control::setVisible(bool visible)
{
    if (visible == isVisible())
        return;
    if (!visible && m_window) {
        HWND focus = GetFocus();
        if (focus && (focus == m_window || IsChild(m_window, focus)))
            form().moveFocus(this, true);
    }
    setVisibleState(visible);
    if (m_window)
        ShowWindow(m_window, visible ? SW_SHOWNA : SW_HIDE);
    else
        m_container.update(forms::paintBounds(desc(), bounds()));
    notifyVisibility(*this);
}

void Control::create()
{
    HWND parent = m_container.window();
    const DWORD shown = isVisible() ? WS_VISIBLE : 0;
    switch (desc().kind) {
    case Kind::PushButton:
        m_window = CreateWindowExW(0, win32::PushButtonClass, toWide(desc().caption).c_str(),
                                   WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW | shown, bounds().x, bounds().y,
                                   bounds().width, bounds().height, parent, nullptr, GetModuleHandleW(nullptr),
                                   nullptr);
        if (m_window)
            SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        break;
    case Kind::PictureBox: {
        m_inside = std::make_unique<Container>(form(), this);
        const int border = forms::borderWidth(desc());
        if (desc().picture != PictureId::None) {
            m_inside->setPicture(desc().picture);
            // The size is in the picture's header: the box is laid out while
            // the picture is still being decoded.
            const std::optional<PictureSize> size = form().drawing().pictureSize(desc().picture);
            if (size)
                setBounds(pictureBoxBounds(desc(), bounds(), *size));
        }
        // The system draws the border: the sunken 3-D edge or a flat line.
        const DWORD exStyle = border == 2 ? WS_EX_CLIENTEDGE : 0;
        const DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (border == 1 ? WS_BORDER : 0) | shown;
        m_window = CreateWindowExW(exStyle, win32::PictureBoxClass, L"", style, bounds().x, bounds().y,
                                   bounds().width, bounds().height, parent, nullptr, GetModuleHandleW(nullptr),
                                   m_inside.get());
        if (m_window) {
            m_inside->attach(m_window);
            m_inside->build(desc().children);
        }
        break;
    }
    default:
        return;
    }
    if (!m_window)
        throw RuntimeError(Errors::OutOfMemory, "Out of memory");
}

void Control::paintShape(HDC dc) const
{
    const ShapeLook look = shapeLook(desc(), bounds());
    if (look.back)
        fillRect(dc, bounds(), toColorRef(*look.back));
    if (look.fill)
        fillRect(dc, bounds(), toColorRef(*look.fill));
    if (look.border) {
        const COLORREF color = toColorRef(*look.border);
        for (const Rect &band : look.borderBands)
            fillRect(dc, band, color);
    }
}

void Control::paintLabel(HDC dc) const
{
    const LabelLook look = labelLook(desc());
    if (look.back)
        fillRect(dc, bounds(), toColorRef(*look.back));
    const win32::SavedDc saved(dc);
    RECT r = toRECT(bounds());
    if (look.clipped)
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, form().drawing().font(desc().font));
    SetTextColor(dc, toColorRef(look.text));
    SetBkMode(dc, TRANSPARENT);
    const std::wstring text = toWide(desc().caption);
    const UINT format = labelFormat | (look.singleLine ? DT_SINGLELINE | DT_NOCLIP : DT_WORDBREAK | DT_NOCLIP);
    DrawTextW(dc, text.c_str(), int(text.size()), &r, format);
}

void Control::paintButton(HDC dc, bool pressed, bool focused) const
{
    const Rect size{0, 0, bounds().width, bounds().height};
    const ButtonLook look = buttonLook(desc(), size, pressed, focused);
    const COLORREF face = toColorRef(look.face);
    fillRect(dc, size, face);
    drawEdge(dc, toRECT(size), look.edge);
    const win32::SavedDc saved(dc);
    SelectObject(dc, form().drawing().font(desc().font));
    SetTextColor(dc, toColorRef(look.text));
    SetBkMode(dc, TRANSPARENT);
    RECT text = toRECT(look.textRect);
    const std::wstring caption = toWide(desc().caption);
    DrawTextW(dc, caption.c_str(), int(caption.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (look.focusRect) {
        const RECT focus = toRECT(*look.focusRect);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, face);
        DrawFocusRect(dc, &focus);
    }
}

Container::Container(Form &form, Control *owner) : m_form(form), m_owner(owner), m_routing(m_controls, owner)
{
}

Container::~Container() = default;

void Container::build(ChildList children)
{
    for (const ControlDesc &desc : children) {
        m_controls.push_back(std::make_unique<Control>(desc, *this));
        m_form.registerControl(*m_controls.back());
    }
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (isCovered(m_controls, i))
            m_covered.push_back(m_controls[i].get());
        else
            create(*m_controls[i]);
    }
}

void Container::createCovered()
{
    for (Control *control : std::exchange(m_covered, {}))
        create(*control);
    for (const auto &control : m_controls) {
        if (Container *inside = control->inside())
            inside->createCovered();
    }
}

void Container::create(Control &control)
{
    control.create();
    HWND window = control.window();
    if (!window)
        return;
    // The first listed lies on top: each goes right below the windowed
    // control listed before it.
    HWND above = HWND_TOP;
    for (const auto &c : m_controls) {
        if (c.get() == &control)
            break;
        if (c->window())
            above = c->window();
    }
    SetWindowPos(window, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

Rect Container::inside() const
{
    RECT r{};
    GetClientRect(m_window, &r);
    return {0, 0, int(r.right), int(r.bottom)};
}

Control *Container::windowlessAt(Point pos) const
{
    return forms::windowlessAt(m_controls, pos);
}

void Container::update(const Rect &rect)
{
    const RECT r = toRECT(rect);
    InvalidateRect(m_window, &r, FALSE);
}

void Container::paint(HDC dc) const
{
    const Rect all = inside();
    fillRect(dc, all, m_owner ? m_owner->backColor() : m_form.backColor());
    if (m_picture != PictureId::None)
        m_form.drawing().picture(m_picture).draw(dc, 0, 0);
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        const Control &control = **it;
        if (isWindowed(control.kind()) || !control.isVisible())
            continue;
        // What lies wholly under a child window, or outside the part being
        // painted, is not drawn.
        const RECT r = toRECT(paintBounds(control.desc(), control.bounds()));
        if (!RectVisible(dc, &r))
            continue;
        switch (control.kind()) {
        case Kind::Shape:
            control.paintShape(dc);
            break;
        case Kind::Label:
            control.paintLabel(dc);
            break;
        default:
            // An image without a picture draws nothing.
            break;
        }
    }
}

void Container::mousePress(Point pos, bool takeFocus)
{
    SetCapture(m_window);
    // A press on a picture box gives it the keyboard focus.
    if (takeFocus && m_owner && GetFocus() != m_owner->window())
        SetFocus(m_owner->window());
    m_routing.press(pos, inside());
}

void Container::mouseRelease(Point pos, bool left, bool buttonsLeft)
{
    Control *clicked = m_routing.release(pos, inside(), left, buttonsLeft);
    if (!buttonsLeft && GetCapture() == m_window)
        ReleaseCapture();
    if (clicked)
        m_form.raiseEvent(*clicked, Event::Click);
}

void Container::mouseMove(Point pos, const MouseArgs &state)
{
    const auto move = m_routing.move(pos, inside(), state.button != 0);
    if (move.target)
        m_form.raiseEvent(*move.target, Event::MouseMove, mouseArgs(pos.x, pos.y, move.targetRect, state.button, state.shift));
}

bool Container::handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t &result)
{
    result = 0;
    switch (message) {
    case WM_ERASEBKGND:
        // WM_PAINT covers the whole inside.
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Painted straight onto the window: the system keeps each window's
        // painting off the screen until it is done (Wine's window surfaces,
        // the desktop window manager), and a buffer of our own would cost the
        // first frame its allocation.
        HDC dc = BeginPaint(m_window, &ps);
        paint(dc);
        EndPaint(m_window, &ps);
        return true;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        mousePress(pointOf(lParam), true);
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        mouseRelease(pointOf(lParam), message == WM_LBUTTONUP, (wParam & anyButton) != 0);
        return true;
    case WM_MOUSEMOVE:
        mouseMove(pointOf(lParam), mouseState(wParam));
        return true;
    case WM_CAPTURECHANGED:
        // Whoever took the mouse (the system's move of the window, say) will
        // see the release: the press is no longer this container's.
        if (reinterpret_cast<HWND>(lParam) != m_window)
            m_routing.captureLost();
        return true;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            auto *control = reinterpret_cast<Control *>(GetWindowLongPtrW(reinterpret_cast<HWND>(lParam), GWLP_USERDATA));
            if (control)
                m_form.raiseEvent(*control, Event::Click);
            return true;
        }
        return false;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        auto *control = reinterpret_cast<Control *>(GetWindowLongPtrW(item->hwndItem, GWLP_USERDATA));
        if (item->CtlType != ODT_BUTTON || !control)
            return false;
        control->paintButton(item->hDC, item->itemState & ODS_SELECTED, item->itemState & ODS_FOCUS);
        result = TRUE;
        return true;
    }
    }
    return false;
}

} // namespace forms
