#include "accessible.h"

#include "controls.h"
#include "form.h"

#include "forms/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace forms {

namespace {

using Item = AccessibleItem<Control>;

QAccessible::Role roleOf(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::Window:
        return QAccessible::Window;
    case AccessibleRole::PushButton:
        return QAccessible::PushButton;
    case AccessibleRole::StaticText:
        return QAccessible::StaticText;
    case AccessibleRole::Picture:
        return QAccessible::Graphic;
    }
    return QAccessible::NoRole;
}

const Item *itemOf(const Control &control)
{
    const AccessibleWindow<Control> *window = control.form().accessibility();
    return window ? window->itemOf(&control) : nullptr;
}

QStringList actionNamesOf(const Item &item)
{
    return AccessibleWindow<Control>::canPress(item) ? QStringList{QAccessibleActionInterface::pressAction()}
                                                      : QStringList{};
}

// Presses the control's item once the request that asked for it has been
// answered: the handler runs from the event loop, as one for the mouse does,
// and a handler that shows the run-time error report or ends the program
// does not hold up the assistive technology waiting for its answer.
void pressLater(const Control &control)
{
    Form &form = control.form();
    QTimer::singleShot(0, &form, [&form, &control] {
        if (const AccessibleWindow<Control> *window = form.accessibility()) {
            if (const Item *item = window->itemOf(&control))
                window->press(*item);
        }
    });
}

QRect globalRect(const Control &control)
{
    const QWidget &container = control.container();
    return QRect(container.mapToGlobal(control.rect().topLeft()), control.rect().size());
}

// A control without a window of its own: a label.
class WindowlessAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit WindowlessAccessible(const Control &control) : m_form(&control.form()), m_control(control) {}

    bool isValid() const override { return !m_form.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_form ? m_form->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_form.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return isValid() ? globalRect(m_control) : QRect(); }

    QString text(QAccessible::Text t) const override
    {
        const Item *item = isValid() ? itemOf(m_control) : nullptr;
        return item && t == QAccessible::Name ? QString::fromStdString(item->name) : QString();
    }

    QAccessible::Role role() const override
    {
        const Item *item = isValid() ? itemOf(m_control) : nullptr;
        return item ? roleOf(item->role) : QAccessible::NoRole;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const Item *item = isValid() ? itemOf(m_control) : nullptr;
        if (!item || !AccessibleWindow<Control>::isShown(*item))
            state.invisible = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const Item *item = isValid() ? itemOf(m_control) : nullptr;
        return item ? actionNamesOf(*item) : QStringList{};
    }

    void doAction(const QString &action) override
    {
        if (isValid() && actionNames().contains(action))
            pressLater(m_control);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<Form> m_form;
    const Control &m_control;
};

// The window: named by the title it draws, holding its items in the core's
// order. What holds them in the window (its inside, the picture boxes that
// show nothing) does not come between.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(Form *form) : QAccessibleWidget(form, QAccessible::Window) {}

    ~FormAccessible() override
    {
        for (QAccessible::Id id : m_windowless) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (const AccessibleWindow<Control> *window = form()->accessibility())
                return QString::fromStdString(window->name());
        }
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(items().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const std::vector<Item> &all = items();
        if (index < 0 || size_t(index) >= all.size())
            return nullptr;
        const Control &control = *all[size_t(index)].control;
        if (QWidget *widget = control.widget())
            return QAccessible::queryAccessibleInterface(widget);
        m_windowless.resize(all.size());
        QAccessible::Id &id = m_windowless[size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new WindowlessAccessible(control));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const std::vector<Item> &all = items();
        for (size_t i = 0; i < all.size(); ++i) {
            const QWidget *widget = all[i].control->widget();
            if (widget ? child->object() == widget
                       : i < m_windowless.size() && m_windowless[i]
                             && QAccessible::accessibleInterface(m_windowless[i]) == child)
                return int(i);
        }
        return -1;
    }

    // Windowed controls lie over windowless ones.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const std::vector<Item> &all = items();
        for (bool windowed : {true, false}) {
            for (size_t i = 0; i < all.size(); ++i) {
                const Control &control = *all[i].control;
                if ((control.widget() != nullptr) == windowed && AccessibleWindow<Control>::isShown(all[i])
                    && globalRect(control).contains(x, y))
                    return child(int(i));
            }
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QWidget *focus = QApplication::focusWidget();
        const std::vector<Item> &all = items();
        for (size_t i = 0; i < all.size(); ++i) {
            if (focus && all[i].control->widget() == focus)
                return child(int(i));
        }
        return nullptr;
    }

    // The interface of a windowless control, once made.
    QAccessibleInterface *windowlessInterface(const Control &control) const
    {
        const std::vector<Item> &all = items();
        for (size_t i = 0; i < all.size() && i < m_windowless.size(); ++i) {
            if (all[i].control == &control && m_windowless[i])
                return QAccessible::accessibleInterface(m_windowless[i]);
        }
        return nullptr;
    }

private:
    Form *form() const { return static_cast<Form *>(widget()); }

    const std::vector<Item> &items() const
    {
        static const std::vector<Item> none;
        const AccessibleWindow<Control> *window = form()->accessibility();
        return window ? window->items() : none;
    }

    mutable std::vector<QAccessible::Id> m_windowless;
};

// A push button or picture box: the item of its control where it has one.
// A picture box that shows nothing is no item, and keeps Qt's own view.
class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget *widget, const Control &control) : QAccessibleWidget(widget), m_control(control) {}

    QAccessible::Role role() const override
    {
        const Item *item = itemOf(m_control);
        return item ? roleOf(item->role) : QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override
    {
        const Item *item = itemOf(m_control);
        if (item && t == QAccessible::Name)
            return QString::fromStdString(item->name);
        return QAccessibleWidget::text(t);
    }

    QAccessibleInterface *parent() const override
    {
        if (itemOf(m_control))
            return QAccessible::queryAccessibleInterface(&m_control.form());
        return QAccessibleWidget::parent();
    }

    int childCount() const override { return itemOf(m_control) ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        return itemOf(m_control) ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return itemOf(m_control) ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return itemOf(m_control) ? nullptr : QAccessibleWidget::childAt(x, y);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (const Item *item = itemOf(m_control))
            names = actionNamesOf(*item) + names;
        return names;
    }

    void doAction(const QString &action) override
    {
        const Item *item = itemOf(m_control);
        if (item && action == QAccessibleActionInterface::pressAction()) {
            if (AccessibleWindow<Control>::canPress(*item))
                pressLater(m_control);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    const Control &m_control;
};

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    if (auto *form = qobject_cast<Form *>(object))
        return new FormAccessible(form);
    if (auto *button = qobject_cast<CommandButton *>(object))
        return new ControlAccessible(button, button->control());
    if (auto *box = qobject_cast<PictureBox *>(object))
        return new ControlAccessible(box, box->control());
    return nullptr;
}

} // namespace

void installAccessibleFactory()
{
    static const bool installed = (QAccessible::installFactory(accessibleFactory), true);
    Q_UNUSED(installed);
}

void windowlessVisibilityChanged(const Control &control)
{
    if (!QAccessible::isActive())
        return;
    auto *form = dynamic_cast<FormAccessible *>(QAccessible::queryAccessibleInterface(&control.form()));
    QAccessibleInterface *iface = form ? form->windowlessInterface(control) : nullptr;
    if (!iface)
        return;
    QAccessible::State changed;
    changed.invisible = true;
    QAccessibleStateChangeEvent event(iface, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace forms
