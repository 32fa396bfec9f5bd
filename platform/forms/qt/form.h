#pragma once

#include "controls.h"

#include "forms/accessibility.h"
#include "forms/description.h"
#include "forms/model.h"
#include "forms/style.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {

// A top-level window built from its description: a fixed 3-pixel dialog frame
// drawn around the inside, no caption bar, no taskbar button. Closing it by
// any means of the window system ends the program.
class Form : public QWidget {
    Q_OBJECT
public:
    using Handler = EventTable::Handler;

    static constexpr int FrameWidth = FormFrameWidth;

    // Builds the window and all its controls. The description must outlive
    // the form.
    explicit Form(const FormDesc &desc);
    ~Form() override;

    const FormDesc &description() const { return m_desc; }

    // Binds a handler by its name, "<control>_<event>". A name that matches
    // no control of the window, or an event it does not raise (Click or
    // MouseMove; shapes raise none), throws std::invalid_argument.
    void bind(std::string_view handlerName, Handler handler) { m_model.bind(handlerName, std::move(handler)); }
    void bind(std::string_view handlerName, std::function<void()> handler);
    void bind(const char *handlerName, std::function<void()> handler) { bind(std::string_view(handlerName), std::move(handler)); }
    void bind(const QString &handlerName, std::function<void()> handler) { bind(handlerName.toStdString(), std::move(handler)); }
    QStringList boundHandlers() const;

    // The control named `name`; raises run-time error 424 if there is none.
    Control &control(const char *name) const { return control(QString::fromUtf8(name)); }
    Control &control(const QString &name) const;
    Control *findControl(const QString &name) const;
    Container &inside() const { return *m_inside; }
    QColor backColor() const;

    // The native handle of the window.
    std::uintptr_t hWnd();

    // The focusable controls in tab order.
    QList<Control *> tabOrder() const;

    // Called by the controls: runs the handler bound to the event, if any.
    void raiseEvent(Control &control, Event event, const MouseArgs &args = {});

    // Shows the window and puts the focus on the first shown control in tab
    // order.
    void showStartWindow();

    // The window as assistive technology sees it, made when it first asks
    // once the window is being shown (its handlers bound); null before.
    const AccessibleWindow<Control> *accessibility();

    // Runs `task` from the event loop once the window's first frame has been
    // drawn: for start-up work that the first frame need not wait for.
    void afterFirstFrame(std::function<void()> task);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Tab and Shift+Tab in any control of the window: the model's tab order.
    bool focusNextPrevChild(bool next) override;

private:
    friend class Container;
    void registerControl(Control &control);
    // Whether the control can take the focus now.
    static bool canTakeFocus(const Control &control);

    const FormDesc &m_desc;
    Container *m_inside;
    FormModel<Control> m_model;
    std::unique_ptr<AccessibleWindow<Control>> m_accessibility;
    bool m_shown = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
    bool m_painted = false;
};

} // namespace forms
