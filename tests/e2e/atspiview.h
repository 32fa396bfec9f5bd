#pragma once

#include "accessibleview.h"
#include "process.h"

#include <QTemporaryDir>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace e2e {

// The window over AT-SPI, walked with libatspi. One per test program: the
// library keeps its connection to the accessibility bus for the process.
class AtspiView : public AccessibleView {
public:
    AtspiView() = default;
    ~AtspiView() override;

    QString open(const Desktop &desktop) override;
    QProcessEnvironment environment() const override;
    QString attach(Pratlux &pratlux) override;
    Walk walk(QString &error) override;
    QString press(const QString &name) override;
    bool isShown(const QString &name) override;
    QString focus(const QString &name) override;
    QStringList events() override;

private:
    // The window's item named `name`, with a reference of the caller's.
    AtspiAccessible *child(const QString &name);
    static void onEvent(AtspiEvent *event, void *view);

    QTemporaryDir m_dir;
    QString m_address;
    testsupport::ChildProcess m_bus;
    testsupport::ChildProcess m_launcher;
    AtspiAccessible *m_window = nullptr;
    AtspiEventListener *m_focusListener = nullptr;
    AtspiEventListener *m_shownListener = nullptr;
    QStringList m_events;
};

} // namespace e2e
