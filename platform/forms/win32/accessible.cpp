/*
 * Answers Active Accessibility requests for a form. A WM_GETOBJECT for the client area of the
 * form's window, or of one of its control windows, creates an Accessible object, hands it to
 * oleacc's LresultFromObject and drops the creator's reference. The object keeps only window
 * handles and an item index, and on every call looks the form and its AccessibleWindow up again
 * through the window, so each call fails once the window is gone. The form's object numbers its
 * items 1 to n; a control's object answers only for itself. Presses are posted back and run from
 * the message loop, and changes of focus and visibility are announced with NotifyWinEvent.
 */
#include "accessible.h"

#include "controls.h"
#include "form.h"
#include "paint.h"

#include "forms/accessibility.h"

#include <windows.h>
#include <oleacc.h>

#include <atomic>
#include <string>

namespace forms {

namespace {

using Item = AccessibleItem<Control>;
using Window = AccessibleWindow<Control>;

// A press, posted to the form's window with the item's index: the handler
// runs from the message loop once the call that asked for it has returned,
// as one for the mouse does, and a handler that shows the run-time error
// report does not hold up the assistive technology waiting for its answer.
constexpr UINT PressMessage = WM_APP + 0x2A;

// The interface's identifier from its declaration: mingw-w64's oleacc
// library defines the IID_IAccessible symbol as an import thunk, not the
// identifier itself.
const IID &accessibleId()
{
    return __uuidof(IAccessible);
}

// oleacc.dll is loaded when assistive technology first asks, so that a
// start without it maps nothing more. Its functions are bound at their first
// use, null where it cannot be loaded.
HMODULE oleacc()
{
    // A function-local static, so LoadLibraryW runs once; a failed load stays null and is not
    // tried again.
    static const HMODULE library = LoadLibraryW(L"oleacc.dll");
    return library;
}

template <typename Function>
Function *oleaccFunction(const char *name)
{
    // A missing library or export gives null. The cast goes through a plain function pointer type
    // to turn FARPROC into the signature that is asked for.
    const FARPROC proc = oleacc() ? GetProcAddress(oleacc(), name) : nullptr;
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(proc));
}

LRESULT lresultFromObject(REFIID id, WPARAM wParam, IUnknown *object)
{
    // Bound once; without oleacc it answers 0, so no object is handed to the client.
    static const auto bound = oleaccFunction<LRESULT WINAPI(REFIID, WPARAM, LPUNKNOWN)>("LresultFromObject");
    return bound ? bound(id, wParam, object) : 0;
}

HRESULT accessibleObjectFromWindow(HWND window, DWORD id, REFIID iid, void **object)
{
    static const auto bound
        = oleaccFunction<HRESULT WINAPI(HWND, DWORD, REFIID, void **)>("AccessibleObjectFromWindow");
    // Without oleacc this gives E_FAIL, which get_accParent passes on.
    return bound ? bound(window, id, iid, object) : E_FAIL;
}

LONG roleOf(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::Window:
        return ROLE_SYSTEM_CLIENT;
    case AccessibleRole::PushButton:
        return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::StaticText:
        return ROLE_SYSTEM_STATICTEXT;
    case AccessibleRole::Picture:
        return ROLE_SYSTEM_GRAPHIC;
    }
    // Reached only for a value outside the enumeration.
    return ROLE_SYSTEM_CLIENT;
}

BSTR toBstr(const std::string &utf8)
{
    // The caller owns the BSTR, and the COM client frees it.
    return SysAllocString(toWide(utf8).c_str());
}

// The form a window of the forms runtime's form class belongs to, while the
// window lives.
Form *formOf(HWND window)
{
    if (!window || !IsWindow(window))
        return nullptr;
    // GWLP_USERDATA is expected to hold the Form; the form is accepted only if it names this same
    // window as its own, otherwise the result is null.
    auto *form = reinterpret_cast<Form *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form && form->window() == window ? form : nullptr;
}

RECT screenRect(const Control &control)
{
    const Rect &b = control.bounds();
    POINT topLeft{b.x, b.y};
    // The bounds are in the client coordinates of the control's container window (the form's
    // window or a picture box), so that window maps them to screen coordinates.
    ClientToScreen(control.container().window(), &topLeft);
    return {topLeft.x, topLeft.y, topLeft.x + b.width, topLeft.y + b.height};
}

int indexOf(const Window &window, const Control *control)
{
    const Item *item = window.itemOf(control);
    // The pointer difference gives the item's position in items(); -1 when the control is not an
    // item.
    return item ? int(item - window.items().data()) : -1;
}

// The client area of the form's window (`itemIndex` -1: the window, its
// items the children 1 to n), or of a control's own window (that item alone).
// It holds the form's window, not the form: a call after the window is gone
// fails instead of reaching it.
class Accessible final : public IAccessible {
public:
    Accessible(HWND formWindow, HWND ownWindow, int itemIndex)
        : m_formWindow(formWindow), m_ownWindow(ownWindow), m_itemIndex(itemIndex)
    {
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown, IDispatch and IAccessible all hand out the same pointer: one object and one
        // reference count.
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) || IsEqualIID(id, accessibleId())) {
            *object = static_cast<IAccessible *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Starts at 1 for the creator, which answer() releases once LresultFromObject has taken its
    // own reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        // The destructor is private, so an Accessible is destroyed only here, when the last
        // reference goes.
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch: clients of MSAA call the interface directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override
    {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        if (!window())
            return E_FAIL;
        // The parent is the system's window object for the object's own window.
        return accessibleObjectFromWindow(m_ownWindow, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void **>(parent));
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG *count) override
    {
        if (!count)
            return E_POINTER;
        const Window *w = window();
        if (!w)
            return E_FAIL;
        *count = m_itemIndex < 0 ? LONG(w->items().size()) : 0;
        return S_OK;
    }

    // The items are simple children: known by their number alone.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Target t;
        // S_FALSE with a null object tells the client that the child is a simple element, reached
        // through this object by its number.
        return target(child, t) ? S_FALSE : E_INVALIDARG;
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        *name = toBstr(t.item ? t.item->name : t.window->name());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR *value) override { return nothing(value); }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR *text) override { return nothing(text); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR *text) override { return nothing(text); }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR *text) override { return nothing(text); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT, LONG *topic) override
    {
        if (topic)
            *topic = 0;
        return nothing(file);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override
    {
        if (!role)
            return E_POINTER;
        VariantInit(role);
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = roleOf(t.item ? t.item->role : AccessibleRole::Window);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override
    {
        if (!state)
            return E_POINTER;
        VariantInit(state);
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        LONG bits = 0;
        if (t.item) {
            if (!Window::isShown(*t.item))
                bits |= STATE_SYSTEM_INVISIBLE;
            if (Window::isFocusable(*t.item)) {
                bits |= STATE_SYSTEM_FOCUSABLE;
                // Focused only when the item is focusable and its own window has the keyboard
                // focus; windowless items have no window and never get this bit.
                if (HWND own = t.item->control->window(); own && GetFocus() == own)
                    bits |= STATE_SYSTEM_FOCUSED;
            }
        } else if (!IsWindowVisible(m_formWindow)) {
            bits |= STATE_SYSTEM_INVISIBLE;
        }
        state->vt = VT_I4;
        state->lVal = bits;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *focus) override
    {
        if (!focus)
            return E_POINTER;
        VariantInit(focus);
        const Window *w = window();
        if (!w)
            return E_FAIL;
        const HWND focused = GetFocus();
        const auto &items = w->items();
        for (size_t i = 0; i < items.size(); ++i) {
            // Items without a window can never match, because a null focus is skipped first.
            if (!focused || items[i].control->window() != focused)
                continue;
            // The form's object reports child i+1 (the third item gives 3). A control's object
            // reports itself only when it is the focused item; otherwise it returns S_OK with
            // VT_EMPTY. When no item is focused, the result is S_FALSE.
            if (m_itemIndex < 0) {
                focus->vt = VT_I4;
                focus->lVal = LONG(i + 1);
            } else if (int(i) == m_itemIndex) {
                focus->vt = VT_I4;
                focus->lVal = CHILDID_SELF;
            }
            return S_OK;
        }
        return S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *selection) override
    {
        if (!selection)
            return E_POINTER;
        VariantInit(selection);
        // Nothing is ever selected.
        return S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) override
    {
        if (!action)
            return E_POINTER;
        *action = nullptr;
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        // The window itself and any item that cannot be pressed have no default action.
        if (!t.item || !Window::canPress(*t.item))
            return S_FALSE;
        *action = toBstr(PressActionName);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        // Only a plain SELFLAG_TAKEFOCUS is honoured; combined flags, or a hidden or unfocusable
        // item, give S_FALSE.
        if (flags != SELFLAG_TAKEFOCUS || !t.item || !Window::isFocusable(*t.item) || !Window::isShown(*t.item))
            return S_FALSE;
        SetFocus(t.item->control->window());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accLocation(LONG *left, LONG *top, LONG *width, LONG *height, VARIANT child) override
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        RECT r{};
        if (t.item) {
            r = screenRect(*t.item->control);
        } else {
            GetClientRect(m_formWindow, &r);
            // Treats the RECT as two POINTs and maps both corners from client to screen
            // coordinates.
            MapWindowPoints(m_formWindow, nullptr, reinterpret_cast<POINT *>(&r), 2);
        }
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accNavigate(LONG, VARIANT, VARIANT *end) override
    {
        if (end)
            VariantInit(end);
        return E_NOTIMPL;
    }

    // Windowed controls lie over windowless ones.
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT *child) override
    {
        if (!child)
            return E_POINTER;
        VariantInit(child);
        const Window *w = window();
        if (!w)
            return E_FAIL;
        const POINT p{x, y};
        if (m_itemIndex < 0) {
            const auto &items = w->items();
            // The first pass tries windowed items and the second windowless ones; within a pass,
            // the first shown item in items() order whose rectangle holds the point wins.
            for (bool windowed : {true, false}) {
                for (size_t i = 0; i < items.size(); ++i) {
                    const RECT r = screenRect(*items[i].control);
                    if ((items[i].control->window() != nullptr) == windowed && Window::isShown(items[i])
                        && PtInRect(&r, p)) {
                        child->vt = VT_I4;
                        child->lVal = LONG(i + 1);
                        return S_OK;
                    }
                }
            }
        }
        // With no item hit, or on a control's object, the point answers for the object itself when
        // it lies within its own window's rectangle (the form's frame included); outside it the
        // answer is S_FALSE.
        RECT own{};
        GetWindowRect(m_ownWindow, &own);
        if (!PtInRect(&own, p))
            return S_FALSE;
        child->vt = VT_I4;
        child->lVal = CHILDID_SELF;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        Target t;
        if (!target(child, t))
            return E_INVALIDARG;
        if (!t.item || !Window::canPress(*t.item))
            return DISP_E_MEMBERNOTFOUND;
        // The item's index goes in WPARAM, and handleAccessibleMessage checks it against items()
        // again when the message arrives.
        PostMessageW(m_formWindow, PressMessage, WPARAM(t.item - t.window->items().data()), 0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // What a child number names: the window or an item of it.
    struct Target {
        const Window *window = nullptr;
        const Item *item = nullptr;
    };

    const Window *window() const
    {
        Form *form = formOf(m_formWindow);
        return form ? form->accessibility() : nullptr;
    }

    bool target(const VARIANT &child, Target &t) const
    {
        t.window = window();
        // Child identifiers are accepted only as VT_I4.
        if (!t.window || child.vt != VT_I4)
            return false;
        const auto &items = t.window->items();
        if (m_itemIndex >= 0) {
            // A control's object answers only for CHILDID_SELF, and only while its index still
            // lies within items().
            if (child.lVal != CHILDID_SELF || size_t(m_itemIndex) >= items.size())
                return false;
            t.item = &items[size_t(m_itemIndex)];
            return true;
        }
        if (child.lVal == CHILDID_SELF)
            return true;
        // Child 1 to n maps to items[child - 1]: 1 gives items[0], and 0 or n+1 is refused.
        if (child.lVal < 1 || size_t(child.lVal) > items.size())
            return false;
        t.item = &items[size_t(child.lVal - 1)];
        return true;
    }

    static HRESULT nothing(BSTR *text)
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        // Every optional text property is answered as absent.
        return S_FALSE;
    }

    virtual ~Accessible() = default;

    HWND m_formWindow;
    HWND m_ownWindow;
    int m_itemIndex;
    std::atomic<ULONG> m_references{1};
};

bool isClientRequest(std::intptr_t lParam)
{
    // lParam carries a 32-bit object id; comparing only its low 32 bits as a LONG matches
    // OBJID_CLIENT whether or not it arrives sign-extended.
    return static_cast<LONG>(lParam) == OBJID_CLIENT;
}

LRESULT answer(HWND formWindow, HWND ownWindow, int itemIndex, WPARAM wParam)
{
    // The window's thread enters a single-threaded apartment when assistive
    // technology first asks, and stays in it: the calls of other processes
    // then reach the objects through its message loop, on the thread that
    // owns the form and its focus, never beside it. Start-up pays nothing.
    static const bool inApartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    (void)inApartment;
    auto *object = new Accessible(formWindow, ownWindow, itemIndex);
    const LRESULT result = lresultFromObject(accessibleId(), wParam, object);
    // If LresultFromObject did not take a reference, as when oleacc is missing, this Release
    // deletes the object.
    object->Release();
    return result;
}

} // namespace

bool handleAccessibleMessage(Form &form, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                             std::intptr_t &result)
{
    switch (message) {
    case WM_GETOBJECT:
        // Other object ids, or a form without accessibility, are left to the default handling by
        // returning false.
        if (!isClientRequest(lParam) || !form.accessibility())
            return false;
        result = answer(form.window(), form.window(), -1, wParam);
        return true;
    case PressMessage:
        // The press runs on the form's thread from its message loop; an index outside items() is
        // ignored but the message is still handled.
        if (const Window *window = form.accessibility(); window && wParam < window->items().size())
            window->press(window->items()[wParam]);
        result = 0;
        return true;
    default:
        return false;
    }
}

bool answerControlObject(const Control &control, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t &result)
{
    Form &form = control.form();
    const Window *window = isClientRequest(lParam) ? form.accessibility() : nullptr;
    // A control that is not an accessibility item, or a request for anything but its client area,
    // is left to the default handling.
    const int index = window ? indexOf(*window, &control) : -1;
    if (index < 0)
        return false;
    result = answer(form.window(), control.window(), index, wParam);
    return true;
}

void notifyFocus(const Control &control)
{
    const Window *window = control.form().accessibility();
    // Only windowed controls that are items are announced, with their own window as the source.
    if (control.window() && window && window->itemOf(&control))
        NotifyWinEvent(EVENT_OBJECT_FOCUS, control.window(), OBJID_CLIENT, CHILDID_SELF);
}

void notifyVisibility(const Control &control)
{
    const Window *window = control.form().accessibility();
    const int index = window ? indexOf(*window, &control) : -1;
    // Announced on the form's window as child index+1, the same numbering the form's object uses.
    if (index >= 0)
        NotifyWinEvent(control.isVisible() ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, control.form().window(),
                       OBJID_CLIENT, LONG(index + 1));
}

} // namespace forms
