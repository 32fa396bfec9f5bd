/*
 * Gives end-to-end tests a private X desktop to drive and inspect. Desktop starts Xvfb, opens its
 * own xcb connection, starts openbox and waits for it to manage the root. After that it answers
 * questions about windows, properties, pixels and the pointer through blocking xcb round trips,
 * and sends input through xdotool. Pratlux runs the program in the desktop's environment, finds
 * its window by process id, and maps layout coordinates onto the screen to click, type and check
 * painted colours. Desktop::start must succeed first, since every query uses the connection and
 * root it sets; Pratlux::start likewise sets the window that the other Pratlux methods read.
 */
#include "x11desktop.h"

#include <cmath>

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace e2e {

using testsupport::runCommand;

namespace {

// Owner of an xcb reply: xcb allocates replies with malloc and leaves freeing them to the caller,
// so the deleter is std::free.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Also wraps the null a failed request gives, so callers test the result like a pointer and never
// free it by hand.
template <typename Reply>
ReplyPtr<Reply> own(Reply *reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

} // namespace

// Stops the window manager before closing the connection and the server, so openbox goes while its
// display still exists. xcb_disconnect is skipped when start never got as far as connecting.
Desktop::~Desktop()
{
    m_windowManager.stop();
    if (m_connection)
        xcb_disconnect(m_connection);
    m_server.stop();
}

// The steps run in order: Xvfb, its display number, the test's connection, openbox, then a warm-up
// key. The first failure returns its message and leaves whatever already runs for the destructor
// to stop.
QString Desktop::start()
{
    if (!m_home.isValid())
        return QStringLiteral("no temporary folder: %1").arg(m_home.errorString());
    // Xvfb picks a free display number and writes it to the descriptor
    // given, so that parallel tests never meet on one display.
    QString error = m_server.start(QStringLiteral("Xvfb"),
                                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                    QStringLiteral("0"),
                                    QStringLiteral("%1x%2x24").arg(ScreenSize.width()).arg(ScreenSize.height()),
                                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
                                   QProcessEnvironment::systemEnvironment());
    if (!error.isEmpty())
        return error;
    // Reads Xvfb's standard output until a whole line has come, waiting up to 20 seconds each
    // time; the number may arrive over several reads. For example "7\n" gives the display ":7".
    QByteArray number;
    QProcess &server = m_server.process();
    while (!number.contains('\n') && server.waitForReadyRead(20000))
        number += server.readAllStandardOutput();
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb named no display: ") + m_server.describe();
    m_display = QStringLiteral(":%1").arg(display);

    int screen = 0;
    // xcb_connect hands back a connection object even when it fails, so failure is checked with
    // xcb_connection_has_error rather than against null. The screen number it reports picks the
    // root among the setup's screens.
    m_connection = xcb_connect(m_display.toLocal8Bit().constData(), &screen);
    if (xcb_connection_has_error(m_connection))
        return QStringLiteral("cannot connect to %1").arg(m_display);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    // Property-change events on the root are what activeWindowChanges counts. The flush sends this
    // request at once, before openbox starts setting properties.
    const quint32 rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_flush(m_connection);

    // A configuration folder of its own makes openbox read the system's
    // configuration, whatever the user running the tests has.
    QProcessEnvironment wmEnvironment = environment();
    wmEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    wmEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    error = m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, wmEnvironment);
    if (!error.isEmpty())
        return error;
    // Stops waiting when openbox publishes _NET_SUPPORTING_WM_CHECK on the root, or early when
    // openbox has exited; the second test after the wait tells these two apart.
    const bool managing = QTest::qWaitFor(
        [this] { return !property(m_root, "_NET_SUPPORTING_WM_CHECK").isEmpty() || !m_windowManager.isRunning(); }, 20000);
    if (!managing || !m_windowManager.isRunning())
        return QStringLiteral("openbox did not take the display: ") + m_windowManager.describe();
    // On a fresh server the first key that xdotool sends now and then misses
    // openbox's key bindings (seen with Alt+F4 on a busy machine), whereas
    // later ones never do. One harmless key now, and a moment for openbox,
    // keep that away from the tests.
    error = xdotool({QStringLiteral("key"), QStringLiteral("shift")});
    if (!error.isEmpty())
        return error;
    QTest::qWait(500);
    return {};
}

// The runtime folder points into the temporary folder. The Wayland display and X authority
// variables are removed, so clients reach only this display, over X11.
QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

QString Desktop::xdotool(const QStringList &arguments, QByteArray *output) const
{
    return runCommand(QStringLiteral("xdotool"), arguments, environment(), output);
}

// The press and the first step go out in one xdotool run; after the pause, the remaining count - 1
// steps follow, so the moves add up to `count`.
QString Desktop::dragFrom(QPoint from, bool press, QPoint step, int count) const
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())};
    if (press)
        arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    QString error = xdotool(arguments + pointerSteps(step, 1));
    if (!error.isEmpty())
        return error;
    // Time for the program to answer and for openbox to act on its request,
    // also on a busy machine.
    QTest::qWait(500);
    return xdotool(pointerSteps(step, count - 1));
}

// Each step is a relative move followed by a 10 ms sleep, all in one xdotool command; "--" keeps a
// negative offset from being read as an option. For example, step (5, -2) with count 2 gives two
// groups "mousemove_relative -- 5 -2 sleep 0.01".
QStringList pointerSteps(QPoint step, int count)
{
    QStringList arguments;
    for (int i = 0; i < count; ++i) {
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(step.x())
                  << QString::number(step.y()) << QStringLiteral("sleep") << QStringLiteral("0.01");
    }
    return arguments;
}

// A blocking round trip that creates the atom if it is new, since only_if_exists is false; a
// failed request yields XCB_ATOM_NONE.
xcb_atom_t Desktop::atom(const char *name) const
{
    const auto reply = own(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, false, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// When the server gives no name, falls back to the atom's number as text, so failure messages
// still show something.
QString Desktop::atomName(xcb_atom_t atom) const
{
    const auto reply = own(xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
    if (!reply)
        return QString::number(atom);
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// Asks for up to 2^20 32-bit units, enough for any list in one request. Properties in another
// format, such as text, come back empty, as missing ones do. The value length is in bytes, so
// every four bytes make one item.
QList<quint32> Desktop::property(xcb_window_t window, const char *name) const
{
    const auto reply = own(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, false, window, atom(name), XCB_ATOM_ANY, 0, 1 << 20), nullptr));
    QList<quint32> items;
    if (!reply || reply->format != 32)
        return items;
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        items.append(values[i]);
    return items;
}

// Reads at most 1024 32-bit units, 4096 bytes, so a longer text comes back cut short. A missing
// property has type None, which keeps it apart from an empty text.
std::optional<QByteArray> Desktop::bytes(xcb_window_t window, const char *name) const
{
    const auto reply = own(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, false, window, atom(name), XCB_ATOM_ANY, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Geometry alone is relative to the parent, such as the window manager's frame, so the position
// comes from translating (0, 0) into root coordinates.
std::optional<QRect> Desktop::windowRect(xcb_window_t window) const
{
    const auto geometry = own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    const auto origin = own(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// Climbs the parent chain until the next parent is the root. That top-level window's geometry is
// already in root coordinates. A failed tree query, as for a destroyed window, gives nothing.
std::optional<QRect> Desktop::frameRect(xcb_window_t window) const
{
    for (;;) {
        const auto tree = own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == m_root)
            break;
        window = tree->parent;
    }
    const auto geometry = own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The border counts on both sides: width 100 with a border of 1 gives 102.
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
}

bool Desktop::isViewable(xcb_window_t window) const
{
    const auto attributes = own(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QPoint Desktop::pointer() const
{
    const auto reply = own(xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    // (-1, -1) stands for no reply.
    return reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
}

// Reads a 1×1 Z-pixmap image of the root with all planes; fewer than three bytes of data means
// there is no usable pixel.
std::optional<Rgb> Desktop::pixel(QPoint global) const
{
    const auto reply = own(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(global.x()), int16_t(global.y()), 1, 1,
                      ~0u),
        nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < 3)
        return std::nullopt;
    // A 24-bit screen keeps a pixel in 32 bits, blue in the lowest byte.
    const uint8_t *data = xcb_get_image_data(reply.get());
    return Rgb{data[2], data[1], data[0]};
}

// Needs four bytes a pixel for the whole rectangle, so a 3×2 rectangle needs 24 bytes. A shorter
// reply gives an empty list rather than a partial one.
QList<Rgb> Desktop::pixels(QRect global) const
{
    const auto reply = own(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(global.x()), int16_t(global.y()),
                      uint16_t(global.width()), uint16_t(global.height()), ~0u),
        nullptr));
    QList<Rgb> pixels;
    const qsizetype count = qsizetype(global.width()) * global.height();
    if (!reply || xcb_get_image_data_length(reply.get()) < 4 * count)
        return pixels;
    const uint8_t *data = xcb_get_image_data(reply.get());
    pixels.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        pixels.append(Rgb{data[4 * i + 2], data[4 * i + 1], data[4 * i]});
    return pixels;
}

xcb_window_t Desktop::activeWindow() const
{
    // The first item is the window id; when the property is missing, the result is
    // XCB_WINDOW_NONE.
    return property(m_root, "_NET_ACTIVE_WINDOW").value(0, XCB_WINDOW_NONE);
}

// Drains every queued event without blocking. Only property notifications for _NET_ACTIVE_WINDOW
// count, and every other event is freed and dropped. The total keeps growing across calls, so
// callers compare it with a value taken earlier.
int Desktop::activeWindowChanges()
{
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The 0x7f mask clears the bit that marks events sent by another client, so those count
        // too.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == active)
            ++m_activeWindowChanges;
        std::free(event);
    }
    return m_activeWindowChanges;
}

xcb_window_t Desktop::inputFocus() const
{
    const auto reply = own(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
}

// Sent to the root with the substructure masks, the usual route for requests to a window manager.
// `window` is the window the message concerns, not where it goes; the flush sends it before the
// caller waits.
void Desktop::sendToWindowManager(xcb_window_t window, const char *messageType, const std::array<quint32, 5> &data) const
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(messageType);
    for (size_t i = 0; i < data.size(); ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(m_connection, false, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

// The given environment overrides the desktop's variables key by key. The wait ends when a window
// qualifies or when the program has exited; m_window still being none tells the two apart.
QString Pratlux::start(const QString &program, const QProcessEnvironment &environment, const QStringList &arguments,
                       Wait wait)
{
    QProcessEnvironment full = m_desktop.environment();
    for (const QString &key : environment.keys())
        full.insert(key, environment.value(key));
    QString error = m_child.start(program, arguments, full);
    if (!error.isEmpty())
        return error;
    const QString pid = QString::number(m_child.process().processId());
    // Shown and managed: openbox puts _NET_FRAME_EXTENTS on a window it has
    // taken in.
    const bool shown = QTest::qWaitFor(
        [&] {
            if (!m_child.isRunning())
                return true;
            QByteArray found;
            // A failed search just means trying again at the next poll.
            if (!m_desktop.xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid}, &found).isEmpty())
                return false;
            // Each output line is a decimal window id. A window counts only once it is viewable
            // and openbox has put _NET_FRAME_EXTENTS on it; other windows of the process are
            // passed over.
            for (const QByteArray &line : found.split('\n')) {
                const auto window = xcb_window_t(line.trimmed().toULong());
                if (window && m_desktop.isViewable(window)
                    && !m_desktop.property(window, "_NET_FRAME_EXTENTS").isEmpty()) {
                    m_window = window;
                    return true;
                }
            }
            return false;
        },
        20000);
    if (!shown || m_window == XCB_WINDOW_NONE)
        return QStringLiteral("no window shown and managed: ") + m_child.describe();
    if (wait == Wait::Painted && !QTest::qWaitFor([this] { return isPainted(); }, 20000))
        return QStringLiteral("the window shows nothing of its own; %1; %2").arg(describe(), m_child.describe());
    return {};
}

QRect Pratlux::rect() const
{
    return m_desktop.windowRect(m_window).value_or(QRect());
}

// At scale 1 the inside starts FrameWidth pixels in from the window's corner. Otherwise edge
// rounds a layout length to device pixels, the frame is half the width left beyond the scaled
// inside, and middle gives the middle of the device pixel. For example, at scale 2 the inside
// width 692 becomes 1384; a window 1396 wide leaves a frame of 6, and layout x 10 maps to floor(6
// + 10.5 * 2) = 27.
QPoint Pratlux::toGlobal(QPoint inside) const
{
    const QRect window = rect();
    if (m_scale == 1)
        return window.topLeft() + QPoint(FrameWidth, FrameWidth) + inside;
    // The frame is what the window has around the inside, the same on every
    // side; the program's own scales, the system's under Wine need not.
    const auto edge = [this](int position) { return std::floor(position * m_scale + 0.5); };
    const double frame = (window.width() - edge(InsideSize.width())) / 2;
    const auto middle = [&](int position) { return int(std::floor(frame + (position + 0.5) * m_scale)); };
    return window.topLeft() + QPoint(middle(inside.x()), middle(inside.y()));
}

// Queries everything afresh, so a failure message shows the state at the moment of failure.
QString Pratlux::describe() const
{
    const QRect r = rect();
    const QPoint p = m_desktop.pointer();
    return QStringLiteral("window 0x%1 (%2) at (%3, %4) %5 x %6, pointer at (%7, %8), active window 0x%9, focus 0x%10")
        .arg(m_window, 0, 16)
        .arg(m_desktop.isViewable(m_window) ? QStringLiteral("shown") : QStringLiteral("not shown"))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(p.x())
        .arg(p.y())
        .arg(m_desktop.activeWindow(), 0, 16)
        .arg(m_desktop.inputFocus(), 0, 16);
}

QString Pratlux::clickAt(QPoint inside) const
{
    const QPoint p = toGlobal(inside);
    return m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                              QStringLiteral("click"), QStringLiteral("1")});
}

QString Pratlux::keys(const QStringList &names) const
{
    // One xdotool run with 50 ms between keys.
    return m_desktop.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + names);
}

// Each sample must lie within 8 of (1, 83, 150) in every channel; a pixel that cannot be read
// counts as not painted.
bool Pratlux::isPainted() const
{
    // The blue of the title band and of the bottom strip.
    for (const QPoint &sample : {QPoint(6, 20), QPoint(300, 532)}) {
        const std::optional<Rgb> c = m_desktop.pixel(toGlobal(sample));
        if (!c || qAbs(c->red - 1) > 8 || qAbs(c->green - 83) > 8 || qAbs(c->blue - 150) > 8)
            return false;
    }
    return true;
}

// A sample counts as red when its red exceeds its green by more than 40. All three red gives
// Shown, none gives Hidden, and one or two give Unclear.
Pratlux::Credits Pratlux::credits() const
{
    // The credits picture is red where the board is white and gray.
    int red = 0;
    const QPoint samples[] = {{60, 130}, {200, 250}, {600, 400}};
    for (const QPoint &sample : samples) {
        const std::optional<Rgb> c = m_desktop.pixel(toGlobal(sample));
        if (c && c->red - c->green > 40)
            ++red;
    }
    if (red == 0)
        return Credits::Hidden;
    return red == int(std::size(samples)) ? Credits::Shown : Credits::Unclear;
}

// Clicks only when the screen is not already in the wanted state, so a second call does not toggle
// it back; an Unclear state also leads to a click.
QString Pratlux::showCredits(bool shown) const
{
    const Credits wanted = shown ? Credits::Shown : Credits::Hidden;
    if (credits() == wanted)
        return {};
    const QString error = clickAt(shown ? place::AboutControl : place::CreditsPicture);
    if (!error.isEmpty())
        return error;
    if (!QTest::qWaitFor([&] { return credits() == wanted; }, 10000))
        return QStringLiteral("the credits picture is still %1; %2").arg(shown ? "hidden" : "shown", describe());
    return {};
}

// The count is taken before the click, so only settings that follow it count.
QString Pratlux::activate() const
{
    // _NET_ACTIVE_WINDOW may still name an earlier window of the same id that
    // openbox never took off it, so only a fresh setting of it counts.
    const int changes = m_desktop.activeWindowChanges();
    // At scale 1 this lands one pixel inside the window's left edge, on the frame the program
    // draws itself.
    const QString error = clickAt(QPoint(1 - FrameWidth, 300));
    if (!error.isEmpty())
        return error;
    const bool active = QTest::qWaitFor(
        [&] { return m_desktop.activeWindowChanges() > changes && m_desktop.activeWindow() == m_window; }, 10000);
    if (!active)
        return QStringLiteral("openbox gave the window no focus; ") + describe();
    return {};
}

} // namespace e2e
