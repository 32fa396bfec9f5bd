#pragma once

// The window as assistive technology reaches it on a build's platform:
// through AT-SPI on Linux (atspiview.cpp), through MSAA on Windows. The
// scenarios ask the same of both.

#include "x11desktop.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace e2e {

class AccessibleView {
public:
    virtual ~AccessibleView() = default;

    // Makes ready what assistive technology needs on the desktop before the
    // program starts. Empty on success.
    virtual QString open(const Desktop &desktop) = 0;
    // What the program's environment needs for it to be reached, as a
    // desktop with assistive technology gives it.
    virtual QProcessEnvironment environment() const = 0;

    // Finds the running program's window. Empty on success.
    virtual QString attach(Pratlux &pratlux) = 0;

    // The window's name, and one line per item in the window's order, as
    // accessibleitems.h writes them. Empty name and items with `error` set
    // when the walk fails.
    struct Walk {
        QString name;
        QStringList items;
    };
    virtual Walk walk(QString &error) = 0;

    // Does the default action of the item named `name`. Empty on success.
    virtual QString press(const QString &name) = 0;
    // Whether the item named `name` shows now.
    virtual bool isShown(const QString &name) = 0;
    // Gives the item named `name` the keyboard focus. Empty on success.
    virtual QString focus(const QString &name) = 0;

    // What assistive technology was told since the last call: "focus <name>"
    // as the focus reaches an item, "shown <name>" and "hidden <name>" as
    // one is shown or hidden.
    virtual QStringList events() = 0;
};

} // namespace e2e
