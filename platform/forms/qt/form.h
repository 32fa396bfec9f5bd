#pragma once

#include "controls.h"

#include "forms/description.h"
#include "forms/formbase.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace forms {

// A top-level window built from its description: a fixed 3-pixel dialog frame
// drawn around the inside, no caption bar, no taskbar button. Closing it by
// any means of the window system ends the program.
class Form : public QWidget, public FormBase<Control> {
    Q_OBJECT
public:
    // Builds the window and all its controls. The description must outlive
    // the form.
    explicit Form(const FormDesc &desc);
    ~Form() override;

    using FormBase::bind;
    void bind(const QString &handlerName, std::function<void()> handler) { bind(handlerName.toStdString(), std::move(handler)); }
    QStringList boundHandlers() const;

    using FormBase::control;
    using FormBase::findControl;
    Control &control(const QString &name) const { return control(name.toStdString()); }
    Control *findControl(const QString &name) const { return findControl(name.toStdString()); }
    Container &inside() const { return *m_inside; }
    QColor backColor() const;

    // The native handle of the window.
    std::uintptr_t hWnd();

    // The focusable controls in tab order.
    QList<Control *> tabOrder() const;

    // Shows the window and puts the focus on the first shown control in tab
    // order.
    void showStartWindow();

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
    // Whether the control can take the focus now.
    static bool canTakeFocus(const Control &control);

    const FormDesc &m_desc;
    Container *m_inside;
    std::vector<std::function<void()>> m_afterFirstFrame;
    bool m_painted = false;
};

} // namespace forms
