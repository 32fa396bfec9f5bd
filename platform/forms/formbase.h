#pragma once

// What a face's window is beside its native window, the same in every face:
// the model of its controls, the handlers bound to their events by name and
// the raising of those events, and the window as assistive technology sees
// it. A face's Form derives from FormBase<Control> and adds the native
// window, which turns native events into these calls.

#include "accessibility.h"
#include "model.h"
#include "style.h"

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace forms {

template <typename C>
class FormBase {
public:
    using Handler = EventTable::Handler;

    static constexpr int FrameWidth = FormFrameWidth;

    // The description must outlive the form.
    explicit FormBase(const FormDesc &desc) : m_model(desc) {}
    FormBase(const FormBase &) = delete;
    FormBase &operator=(const FormBase &) = delete;

    const FormDesc &description() const { return m_model.description(); }
    const FormModel<C> &model() const { return m_model; }

    // Binds a handler by its name, "<control>_<event>". A name that matches
    // no control of the window, or an event it does not raise (Click or
    // MouseMove; shapes raise none), throws std::invalid_argument.
    void bind(std::string_view handlerName, Handler handler) { m_model.bind(handlerName, std::move(handler)); }
    // A handler that does without the event's arguments.
    void bind(std::string_view handlerName, std::function<void()> handler)
    {
        bind(handlerName, [h = std::move(handler)](const MouseArgs &) { h(); });
    }
    void bind(const char *handlerName, std::function<void()> handler)
    {
        bind(std::string_view(handlerName), std::move(handler));
    }

    // The control named `name`; raises run-time error 424 if there is none.
    C &control(std::string_view name) const { return m_model.control(name); }
    C &control(const char *name) const { return control(std::string_view(name)); }
    C *findControl(std::string_view name) const { return m_model.find(name); }

    // Called by the controls: runs the handler bound to the event, if any.
    void raiseEvent(C &control, Event event, const MouseArgs &args = {}) const { m_model.raise(control, event, args); }

    // The window as assistive technology sees it, made when it first asks
    // once the window is being shown (its handlers bound); null before.
    const AccessibleWindow<C> *accessibility()
    {
        if (!m_accessibility && m_shown)
            m_accessibility = std::make_unique<AccessibleWindow<C>>(m_model);
        return m_accessibility.get();
    }

protected:
    ~FormBase() = default;

    // Makes the controls of one of the face's containers, one for each of
    // `children` in their order (top-most first), and adds them to the
    // model. Called in description order: a picture box's container is
    // filled after the box is made.
    template <typename Container>
    void makeControls(ChildList children, Container &container, std::vector<std::unique_ptr<C>> &controls)
    {
        for (const ControlDesc &desc : children) {
            controls.push_back(std::make_unique<C>(desc, container));
            m_model.add(*controls.back());
        }
    }

    FormModel<C> m_model;
    // Set by the face as it shows the window.
    bool m_shown = false;

private:
    std::unique_ptr<AccessibleWindow<C>> m_accessibility;
};

} // namespace forms
