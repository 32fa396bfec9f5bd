/*
 * Builds, places and paints a form's controls on Win32, and routes painting, mouse and push-button
 * messages through the containers that hold them. A Container owns its Controls. Push buttons and
 * picture boxes get child windows from Control::create, while shapes and labels are painted by
 * Container::paint. A picture box owns a nested Container attached to its own window, so build,
 * createCovered and place recurse down through the boxes. Each push button's window keeps its
 * Control pointer in GWLP_USERDATA, which WM_COMMAND and WM_DRAWITEM read back. Mouse positions
 * are turned into device-independent pixels before ContainerMouse sees them.
 */
#include "controls.h"

#include "accessible.h"
#include "form.h"
#include "owned.h"
#include "paint.h"
#include "preparation.h"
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
    // Buttons map left to 1, right to 2 and middle to 4, so left plus middle gives 5. Keys map
    // shift to 1, control to 2 and Alt to 4. Alt is absent from the message's flags, so it is read
    // from GetKeyState, which is negative while the key is down.
    args.button = (keys & MK_LBUTTON ? 1 : 0) | (keys & MK_RBUTTON ? 2 : 0) | (keys & MK_MBUTTON ? 4 : 0);
    args.shift = (keys & MK_SHIFT ? 1 : 0) | (keys & MK_CONTROL ? 2 : 0) | (GetKeyState(VK_MENU) < 0 ? 4 : 0);
    return args;
}

Point pointOf(LPARAM lParam)
{
    // GET_X_LPARAM and GET_Y_LPARAM sign-extend, so a captured mouse left of or above the window
    // gives negative coordinates rather than large ones.
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Shared by measure and paintLabel so that the measured text and the drawn text use the same
// alignment.
constexpr UINT labelFormat = DT_LEFT | DT_TOP;

} // namespace

Control::Control(const ControlDesc &desc, Container &container) : ContainedControl(desc, container)
{
    // Measuring at construction gives an auto-sized label its size before the container lays out
    // or paints anything.
    measure();
}

void Control::measure()
{
    // Every other control keeps the size its description gives.
    if (desc().kind != Kind::Label || !desc().autoSize)
        return;
    const DeviceScale &scale = form().scale();
    const std::wstring text = toWide(desc().caption);
    // Measured on the screen's DC because a label has no window of its own. The inner block
    // restores the selected font before the DC is released.
    HDC screen = GetDC(nullptr);
    RECT size{};
    {
        const win32::Selected font(screen, form().drawing().font(desc().font, scale));
        // With DT_CALCRECT, DrawTextW only fills `size` with the caption's extent on one line and
        // draws nothing.
        DrawTextW(screen, text.c_str(), int(text.size()), &size, labelFormat | DT_SINGLELINE | DT_CALCRECT);
    }
    ReleaseDC(nullptr, screen);
    // The device-independent pixels that the caption's device pixels cover.
    const Rect drawn{scale.edge(bounds().x), scale.edge(bounds().y), int(size.right - size.left),
                     int(size.bottom - size.top)};
    // An empty caption measures zero wide, and it yields an empty size without going through the
    // conversion.
    const Rect covered = drawn.width > 0 && drawn.height > 0 ? scale.toIndependent(drawn) : Rect{};
    // Only the size changes; the label keeps its position.
    setBounds({bounds().x, bounds().y, covered.width, covered.height});
}

Rect Control::deviceRect() const
{
    return form().scale().rect(bounds());
}

void Control::place()
{
    // Re-measured here because the font, and with it the caption's size, changes with the scale.
    measure();
    if (m_window) {
        const Rect r = deviceRect();
        SetWindowPos(m_window, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A picture box's inside moves its own children in turn.
    if (m_inside)
        m_inside->place();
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
    // An unchanged state returns early, so no repaint and no visibility notification follow.
    if (visible == isVisible())
        return;
    if (!visible && m_window) {
        // The focus is passed on before hiding. IsChild also catches focus held by a control
        // inside a picture box.
        HWND focus = GetFocus();
        if (focus && (focus == m_window || IsChild(m_window, focus)))
            form().moveFocus(this, true);
    }
    setVisibleState(visible);
    // A windowed control shows or hides its window without activating it. A windowless one has no
    // window, so its container repaints the area it covers.
    if (m_window)
        ShowWindow(m_window, visible ? SW_SHOWNA : SW_HIDE);
    else
        m_container.update(forms::paintBounds(desc(), bounds()));
    notifyVisibility(*this);
}

void Control::create()
{
    HWND parent = m_container.window();
    // A hidden control's window is created without WS_VISIBLE.
    const DWORD shown = isVisible() ? WS_VISIBLE : 0;
    switch (desc().kind) {
    case Kind::PushButton: {
        const Rect r = deviceRect();
        // BS_OWNERDRAW leaves the painting to the container's WM_DRAWITEM, which calls
        // paintButton.
        m_window = CreateWindowExW(0, win32::PushButtonClass, toWide(desc().caption).c_str(),
                                   WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW | shown, r.x, r.y, r.width, r.height,
                                   parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        // The stored pointer lets the container map WM_COMMAND and WM_DRAWITEM back to this
        // control.
        if (m_window)
            SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        break;
    }
    case Kind::PictureBox: {
        // The inside must exist before the window, because its pointer is the window's creation
        // parameter.
        m_inside = std::make_unique<Container>(form(), this);
        if (desc().picture != PictureId::None) {
            m_inside->setPicture(desc().picture);
            // The size is in the picture's header: the box is laid out while
            // the picture is still being decoded.
            const std::optional<PictureSize> size = form().drawing().pictureSize(desc().picture);
            // Without a known picture size, the box keeps the bounds it was described with.
            if (size)
                setBounds(pictureBoxBounds(desc(), bounds(), *size));
        }
        const Rect r = deviceRect();
        m_window = CreateWindowExW(pictureBoxExStyle(desc()), win32::PictureBoxClass, L"", pictureBoxStyle(desc()) | shown, r.x,
                                   r.y, r.width, r.height, parent, nullptr, GetModuleHandleW(nullptr),
                                   m_inside.get());
        if (m_window) {
            // Attaching first makes the box's window the parent of its children's windows.
            m_inside->attach(m_window);
            m_inside->build(desc().children);
        }
        break;
    }
    default:
        // Windowless kinds make no window, and m_window stays null.
        return;
    }
    if (!m_window)
        throw RuntimeError(Errors::OutOfMemory, "Out of memory");
}

void Control::paintShape(HDC dc) const
{
    const Rect r = deviceRect();
    const ShapeLook look = shapeLook(desc(), bounds(), form().scale());
    // Back, fill and border are painted in that order, each covering what came before.
    if (look.back)
        fillRect(dc, r, toColorRef(*look.back));
    if (look.fill)
        fillRect(dc, r, toColorRef(*look.fill));
    if (look.border) {
        const COLORREF color = toColorRef(*look.border);
        for (const Rect &band : look.borderBands)
            fillRect(dc, band, color);
    }
}

void Control::paintLabel(HDC dc) const
{
    const LabelLook look = labelLook(desc());
    const Rect device = deviceRect();
    if (look.back)
        fillRect(dc, device, toColorRef(*look.back));
    // The DC's state is saved only after the back is filled. The clip, font, colour and mode set
    // below are undone when `saved` goes out of scope.
    const win32::SavedDc saved(dc);
    RECT r = toRECT(device);
    // Without clipping, DT_NOCLIP lets the text run past the label's rectangle.
    if (look.clipped)
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, form().drawing().font(desc().font, form().scale()));
    SetTextColor(dc, toColorRef(look.text));
    SetBkMode(dc, TRANSPARENT);
    const std::wstring text = toWide(desc().caption);
    const UINT format = labelFormat | (look.singleLine ? DT_SINGLELINE | DT_NOCLIP : DT_WORDBREAK | DT_NOCLIP);
    DrawTextW(dc, text.c_str(), int(text.size()), &r, format);
}

void Control::paintButton(HDC dc, bool pressed, bool focused) const
{
    const DeviceScale &scale = form().scale();
    const Rect device = deviceRect();
    // The button paints on its own window's DC, whose origin is the button's corner, so its
    // rectangle starts at 0,0 rather than at deviceRect's position.
    const Rect size{0, 0, device.width, device.height};
    const ButtonLook look = buttonLook(desc(), size, pressed, focused, scale);
    const COLORREF face = toColorRef(look.face);
    fillRect(dc, size, face);
    drawEdge(dc, toRECT(size), look.edge, scale.lineWidth());
    const win32::SavedDc saved(dc);
    SelectObject(dc, form().drawing().font(desc().font, scale));
    SetTextColor(dc, toColorRef(look.text));
    SetBkMode(dc, TRANSPARENT);
    RECT text = toRECT(look.textRect);
    const std::wstring caption = toWide(desc().caption);
    DrawTextW(dc, caption.c_str(), int(caption.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (look.focusRect) {
        RECT focus = toRECT(*look.focusRect);
        SetTextColor(dc, toColorRef(look.focus));
        SetBkColor(dc, face);
        // A line of dots as wide as a line, drawn one pixel at a time.
        for (int i = 0; i < scale.lineWidth(); ++i) {
            DrawFocusRect(dc, &focus);
            InflateRect(&focus, -1, -1);
        }
    }
}

// m_mouse takes a reference to m_controls; it is declared after m_controls, so that vector is
// built first.
Container::Container(Form &form, Control *owner)
    : m_form(form), m_owner(owner), m_mouse(form.model(), m_controls, owner)
{
}

Container::~Container() = default;

void Container::build(ChildList children)
{
    m_form.makeControls(children, *this, m_controls);
    for (size_t i = 0; i < m_controls.size(); ++i) {
        // A windowed control lying wholly under another waits in m_covered until createCovered
        // runs after the first frame.
        if (isCovered(m_controls, i))
            m_covered.push_back(m_controls[i].get());
        else
            create(*m_controls[i]);
    }
}

void Container::createCovered()
{
    // Exchanging empties the list, so a second call creates no window twice.
    for (Control *control : std::exchange(m_covered, {}))
        create(*control);
    for (const auto &control : m_controls) {
        // This also reaches picture boxes whose windows were just created by the loop above.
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

void Container::place()
{
    for (const auto &control : m_controls)
        control->place();
}

Rect Container::inside() const
{
    RECT r{};
    GetClientRect(m_window, &r);
    // A client area with no width or height, such as before sizing, gives an empty rectangle.
    if (r.right <= 0 || r.bottom <= 0)
        return {};
    return m_form.scale().toIndependent(Rect{0, 0, int(r.right), int(r.bottom)});
}

Point Container::independent(std::intptr_t lParam) const
{
    return m_form.scale().toIndependent(pointOf(lParam));
}

Control *Container::windowlessAt(Point pos) const
{
    return forms::windowlessAt(m_controls, pos);
}

void Container::update(const Rect &rect)
{
    const RECT r = toRECT(m_form.scale().rect(rect));
    // Passing FALSE asks for no erase; WM_ERASEBKGND is answered without painting anyway.
    InvalidateRect(m_window, &r, FALSE);
}

void Container::paint(HDC dc) const
{
    RECT all{};
    GetClientRect(m_window, &all);
    // A picture box fills with its owner's back colour, and the form's inside fills with the
    // form's.
    fillRect(dc, {0, 0, int(all.right), int(all.bottom)}, m_owner ? m_owner->backColor() : m_form.backColor());
    // Only a picture box draws a picture. While the picture's size is unknown, nothing is drawn
    // for it.
    if (m_picture != PictureId::None && m_owner) {
        if (const std::optional<PictureSize> natural = m_form.drawing().pictureSize(m_picture)) {
            const SIZE size = pictureDrawSize(m_owner->desc(), m_owner->bounds(), *natural, m_form.scale());
            m_form.drawing().picture(m_picture, size).draw(dc, 0, 0);
        }
    }
    // Painting runs from last to first, so the first listed control ends on top.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        const Control &control = **it;
        // Windowed controls paint in their own windows, and hidden controls are skipped.
        if (isWindowed(control.kind()) || !control.isVisible())
            continue;
        // What lies wholly under a child window, or outside the part being
        // painted, is not drawn.
        const RECT r = toRECT(m_form.scale().rect(paintBounds(control.desc(), control.bounds())));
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
    // Capturing keeps the release coming here even when the mouse is let go outside the window.
    SetCapture(m_window);
    // A press on a picture box gives it the keyboard focus.
    if (takeFocus && m_owner && GetFocus() != m_owner->window())
        SetFocus(m_owner->window());
    m_mouse.press(pos, inside());
}

void Container::mouseRelease(Point pos, bool left, bool buttonsLeft)
{
    // The capture is released only if this container still holds it.
    m_mouse.release(pos, inside(), left, buttonsLeft, [this] {
        if (GetCapture() == m_window)
            ReleaseCapture();
    });
}

void Container::mouseMove(Point pos, const MouseArgs &state)
{
    m_mouse.move(pos, pos.x, pos.y, inside(), state.button != 0, state.button, state.shift);
}

bool Container::handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t &result)
{
    // Zero is the default result for every handled message except WM_ERASEBKGND and WM_DRAWITEM.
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
        mousePress(independent(lParam), true);
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // The key flags of an up message report the buttons still held. For example, letting go of
        // left while right is held passes true for buttonsLeft.
        mouseRelease(independent(lParam), message == WM_LBUTTONUP, (wParam & anyButton) != 0);
        return true;
    case WM_MOUSEMOVE:
        mouseMove(independent(lParam), mouseState(wParam));
        return true;
    case WM_CAPTURECHANGED:
        // Whoever took the mouse (the system's move of the window, say) will
        // see the release: the press is no longer this container's.
        if (reinterpret_cast<HWND>(lParam) != m_window)
            m_mouse.captureLost();
        return true;
    case WM_COMMAND:
        // lParam is the button's window. A button without a stored control is still reported as
        // handled but raises no event.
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
        // Items that are not buttons, or not controls of this form, return false and fall to
        // default processing.
        if (item->CtlType != ODT_BUTTON || !control)
            return false;
        control->paintButton(item->hDC, item->itemState & ODS_SELECTED, item->itemState & ODS_FOCUS);
        // TRUE tells the system the item has been drawn.
        result = TRUE;
        return true;
    }
    }
    return false;
}

} // namespace forms
