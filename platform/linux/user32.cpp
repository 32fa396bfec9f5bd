#include "user32.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace user32 {

namespace {

using namespace std::chrono_literals;

enum class Button { Up, Down, Unknown };

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> own(Reply *reply)
{
    return {reply, &std::free};
}

// The left button as the window system has it now, which may be ahead of the
// events that the program has handled.
Button leftButtonNow(const QWindow &window)
{
    if (xcb_connection_t *connection = x11Connection()) {
        const auto reply = own(xcb_query_pointer_reply(
            connection, xcb_query_pointer(connection, xcb_window_t(window.winId())), nullptr));
        if (reply)
            return (reply->mask & XCB_BUTTON_MASK_1) ? Button::Down : Button::Up;
    }
    return Button::Unknown;
}

// Asks the window manager to end its move of `window`, if it has one going.
void cancelSystemMove(const QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = xcb_window_t(window.winId());
    static constexpr char name[] = "_NET_WM_MOVERESIZE";
    const auto atom = own(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, true, uint16_t(sizeof name - 1), name), nullptr));
    const auto geometry = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE || !geometry)
        return;
    constexpr std::uint32_t moveResizeCancel = 11;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom->atom;
    event.data.data32[2] = moveResizeCancel;
    xcb_send_event(connection, false, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

// The caption press that WM_NCLBUTTONDOWN stands for is synchronous on the
// system it comes from: the move lasts while the left button is held and
// ends at its release. The window manager's move, by contrast, is started by
// a request that reaches it some time later; if the button went up in
// between, the window manager never sees a release and the window stays
// glued to the pointer. So a move starts only while the left button is down,
// as the window system has it, and once per press; and while it lasts the
// button is watched, and once it is up the window manager is told to end any
// move still going. A move that already ended at the release is not touched:
// the window manager has the release before it has that request.
class MoveGuard : public QObject {
    Q_OBJECT

public:
    static MoveGuard &of(QWindow &window)
    {
        if (auto *guard = window.findChild<MoveGuard *>(QString(), Qt::FindDirectChildrenOnly))
            return *guard;
        return *new MoveGuard(window);
    }

    void startMove()
    {
        if (m_moved || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
            return;
        const Button button = leftButtonNow(m_window);
        if (button == Button::Up)
            return;
        m_moved = true;
        // A platform that cannot move windows refuses; the window stays put.
        if (m_window.startSystemMove() && button == Button::Down)
            m_releaseWatch.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_moved = false;
        return false;
    }

private:
    explicit MoveGuard(QWindow &window) : QObject(&window), m_window(window)
    {
        window.installEventFilter(this);
        m_releaseWatch.setInterval(10ms);
        connect(&m_releaseWatch, &QTimer::timeout, this, [this] {
            if (leftButtonNow(m_window) == Button::Down)
                return;
            m_releaseWatch.stop();
            cancelSystemMove(m_window);
        });
    }

    QWindow &m_window;
    QTimer m_releaseWatch;
    bool m_moved = false;
};

} // namespace

std::int32_t ReleaseCapture()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return 1;
}

std::intptr_t SendMessageA(std::uintptr_t hWnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    Q_UNUSED(lParam);
    if (message != WM_NCLBUTTONDOWN || wParam != HTCAPTION)
        return 0;
    QWidget *widget = QWidget::find(static_cast<WId>(hWnd));
    if (!widget)
        return 0;
    if (QWindow *window = widget->window()->windowHandle())
        MoveGuard::of(*window).startMove();
    return 0;
}

} // namespace user32

#include "user32.moc"
