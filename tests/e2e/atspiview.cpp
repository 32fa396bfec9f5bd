// The window as a screen reader on Linux reaches it: a session bus of the
// test's own with Debian's accessibility bus launcher on it, the screen
// reader's switch turned on there as a screen reader turns it on, and the
// tree walked and pressed with libatspi, the client library screen readers
// use.

#include "atspiview.h"

#include "accessibleitems.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <atspi/atspi.h>

namespace e2e {

namespace {

constexpr int WaitMs = 20000;

QString takeError(GError *&error)
{
    if (!error)
        return {};
    const QString message = QString::fromUtf8(error->message);
    g_clear_error(&error);
    return message;
}

QString takeText(gchar *text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

std::optional<forms::AccessibleRole> roleOf(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
        return forms::AccessibleRole::PushButton;
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_LABEL:
        return forms::AccessibleRole::StaticText;
    case ATSPI_ROLE_IMAGE:
        return forms::AccessibleRole::Picture;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
        return forms::AccessibleRole::Window;
    default:
        return std::nullopt;
    }
}

// The index of the action named `name`, or -1.
int actionIndex(AtspiAction *action, const char *name)
{
    GError *error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    takeError(error);
    for (int i = 0; i < count; ++i) {
        if (takeText(atspi_action_get_action_name(action, i, &error)) == QLatin1String(name))
            return i;
        takeError(error);
    }
    return -1;
}

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    // What libatspi keeps of an object may lag behind: asked afresh.
    atspi_accessible_clear_cache(object);
    AtspiStateSet *states = atspi_accessible_get_state_set(object);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return has;
}

} // namespace

AtspiView::~AtspiView()
{
    for (AtspiEventListener *listener : {m_focusListener, m_shownListener}) {
        if (listener)
            g_object_unref(listener);
    }
    if (m_window)
        g_object_unref(m_window);
}

QString AtspiView::open(const Desktop &desktop)
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QDir().mkpath(runtime) || !QFile::setPermissions(runtime, ownerOnly))
        return QStringLiteral("cannot make %1").arg(runtime);
    m_address = QStringLiteral("unix:path=%1/bus").arg(runtime);

    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // The launcher keeps the screen reader's switch in GSettings: in memory
    // here, not in the home folder.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    QString error = m_bus.start(QStringLiteral("dbus-daemon"),
                                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                 QStringLiteral("--address=") + m_address},
                                environment);
    if (!error.isEmpty())
        return error;
    if (!QTest::qWaitFor([&] { return QFile::exists(runtime + QStringLiteral("/bus")); }, WaitMs))
        return QStringLiteral("the session bus did not start: %1").arg(m_bus.describe());

    error = m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")},
                             environment);
    if (!error.isEmpty())
        return error;
    const QStringList bus{QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                          QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus")};
    QByteArray reply;
    QElapsedTimer waited;
    waited.start();
    while (testsupport::runCommand(QStringLiteral("dbus-send"), bus + QStringList{QStringLiteral("org.a11y.Bus.GetAddress")},
                                   environment, &reply)
               .size()) {
        if (waited.elapsed() > WaitMs)
            return QStringLiteral("the accessibility bus did not start: %1").arg(m_launcher.describe());
        QTest::qWait(100);
    }
    // What a screen reader does as it starts: applications connect to the
    // accessibility bus from now on.
    error = testsupport::runCommand(
        QStringLiteral("dbus-send"),
        bus + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                          QStringLiteral("string:ScreenReaderEnabled"), QStringLiteral("variant:boolean:true")},
        environment);
    if (!error.isEmpty())
        return error;

    // libatspi finds the accessibility bus through the session bus, as a
    // screen reader does.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    if (atspi_init() > 1)
        return QStringLiteral("libatspi did not start");
    m_focusListener = atspi_event_listener_new(&AtspiView::onEvent, this, nullptr);
    m_shownListener = atspi_event_listener_new(&AtspiView::onEvent, this, nullptr);
    GError *gerror = nullptr;
    atspi_event_listener_register(m_focusListener, "object:state-changed:focused", &gerror);
    QString failure = takeError(gerror);
    for (const char *type : {"object:state-changed:showing", "object:state-changed:visible"}) {
        atspi_event_listener_register(m_shownListener, type, &gerror);
        failure += takeError(gerror);
    }
    return failure;
}

QProcessEnvironment AtspiView::environment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

QString AtspiView::attach(Pratlux &pratlux)
{
    const qint64 pid = pratlux.child().process().processId();
    QElapsedTimer waited;
    waited.start();
    do {
        AtspiAccessible *desktop = atspi_get_desktop(0);
        GError *error = nullptr;
        const int apps = atspi_accessible_get_child_count(desktop, &error);
        for (int i = 0; i < apps && !m_window; ++i) {
            AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, &error);
            if (app && atspi_accessible_get_process_id(app, &error) == guint(pid)
                && atspi_accessible_get_child_count(app, &error) > 0)
                m_window = atspi_accessible_get_child_at_index(app, 0, &error);
            takeError(error);
            if (app)
                g_object_unref(app);
        }
        g_object_unref(desktop);
        if (m_window)
            return {};
        QTest::qWait(200);
    } while (waited.elapsed() < WaitMs);
    return QStringLiteral("the program did not appear on the accessibility bus");
}

AccessibleView::Walk AtspiView::walk(QString &error)
{
    Walk walk;
    if (!m_window) {
        error = QStringLiteral("no window");
        return walk;
    }
    GError *gerror = nullptr;
    walk.name = takeText(atspi_accessible_get_name(m_window, &gerror));
    const std::optional<forms::AccessibleRole> windowRole = roleOf(atspi_accessible_get_role(m_window, &gerror));
    if (windowRole != forms::AccessibleRole::Window)
        walk.name += QStringLiteral(" (not a window)");
    const int count = atspi_accessible_get_child_count(m_window, &gerror);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(m_window, i, &gerror);
        if (!child)
            break;
        const AtspiRole role = atspi_accessible_get_role(child, &gerror);
        const QString name = takeText(atspi_accessible_get_name(child, &gerror));
        AtspiAction *action = atspi_accessible_get_action_iface(child);
        const bool pressable = action && actionIndex(action, forms::PressActionName) >= 0;
        if (action)
            g_object_unref(action);
        const std::optional<forms::AccessibleRole> core = roleOf(role);
        walk.items << (core ? expected::line(*core, name, pressable, hasState(child, ATSPI_STATE_VISIBLE))
                            : QStringLiteral("role %1|%2").arg(int(role)).arg(name));
        g_object_unref(child);
    }
    error = takeError(gerror);
    return walk;
}

AtspiAccessible *AtspiView::child(const QString &name)
{
    GError *error = nullptr;
    const int count = m_window ? atspi_accessible_get_child_count(m_window, &error) : 0;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(m_window, i, &error);
        if (child && takeText(atspi_accessible_get_name(child, &error)) == name)
            return child;
        if (child)
            g_object_unref(child);
    }
    takeError(error);
    return nullptr;
}

QString AtspiView::press(const QString &name)
{
    AtspiAccessible *item = child(name);
    if (!item)
        return QStringLiteral("no item %1").arg(name);
    AtspiAction *action = atspi_accessible_get_action_iface(item);
    const int index = action ? actionIndex(action, forms::PressActionName) : -1;
    GError *error = nullptr;
    if (index >= 0)
        atspi_action_do_action(action, index, &error);
    if (action)
        g_object_unref(action);
    g_object_unref(item);
    if (index < 0)
        return QStringLiteral("%1 cannot be pressed").arg(name);
    return takeError(error);
}

bool AtspiView::isShown(const QString &name)
{
    AtspiAccessible *item = child(name);
    if (!item)
        return false;
    const bool shown = hasState(item, ATSPI_STATE_VISIBLE);
    g_object_unref(item);
    return shown;
}

QString AtspiView::focus(const QString &name)
{
    AtspiAccessible *item = child(name);
    if (!item)
        return QStringLiteral("no item %1").arg(name);
    AtspiComponent *component = atspi_accessible_get_component_iface(item);
    GError *error = nullptr;
    const bool done = component && atspi_component_grab_focus(component, &error);
    if (component)
        g_object_unref(component);
    g_object_unref(item);
    const QString message = takeError(error);
    return done ? QString() : QStringLiteral("%1 did not take the focus %2").arg(name, message);
}

QStringList AtspiView::events()
{
    return std::exchange(m_events, {});
}

void AtspiView::onEvent(AtspiEvent *event, void *view)
{
    auto *self = static_cast<AtspiView *>(view);
    GError *error = nullptr;
    const QString name = event->source ? takeText(atspi_accessible_get_name(event->source, &error)) : QString();
    takeError(error);
    const QString type = QString::fromUtf8(event->type);
    QString line;
    if (type.endsWith(QLatin1String(":focused")))
        line = event->detail1 ? QStringLiteral("focus ") + name : QString();
    else
        line = (event->detail1 ? QStringLiteral("shown ") : QStringLiteral("hidden ")) + name;
    if (!line.isEmpty() && (self->m_events.isEmpty() || self->m_events.last() != line))
        self->m_events << line;
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace e2e
