#include "user32.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace user32 {

namespace {

// The caption press that WM_NCLBUTTONDOWN stands for is synchronous on the
// system it comes from: the move lasts while the left button is held and
// ends at its release. The window system's move, by contrast, is started by a
// request that may reach it after the release, and then never ends. So a move
// starts only while the left button is down, and once per press.
class PressTracker : public QObject {
public:
    PressTracker() { qApp->installEventFilter(this); }

    bool takeMoveForCurrentPress()
    {
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) || m_moved)
            return false;
        m_moved = true;
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_moved = false;
        }
        return false;
    }

private:
    bool m_moved = false;
};

PressTracker &pressTracker()
{
    // Parented to the application so that it goes with it.
    static PressTracker *tracker = [] {
        auto *t = new PressTracker;
        t->setParent(qApp);
        return t;
    }();
    return *tracker;
}

} // namespace

qint32 ReleaseCapture()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return 1;
}

qintptr SendMessageA(quintptr hWnd, quint32 message, quintptr wParam, qintptr lParam)
{
    Q_UNUSED(lParam);
    if (message != WM_NCLBUTTONDOWN || wParam != HTCAPTION)
        return 0;
    QWidget *widget = QWidget::find(static_cast<WId>(hWnd));
    if (!widget)
        return 0;
    QWindow *window = widget->window()->windowHandle();
    if (!window || !pressTracker().takeMoveForCurrentPress())
        return 0;
    // A platform that cannot move windows refuses; the window stays put.
    window->startSystemMove();
    return 0;
}

} // namespace user32
