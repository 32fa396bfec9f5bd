#pragma once

// A real desktop for end-to-end tests: a private Xvfb display with openbox
// managing it, the real program started on it, and the real pointer and
// keyboard driven with xdotool. Every process started here is stopped when
// its owner goes, whichever way the test ends.

#include "process.h"

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <array>
#include <optional>

namespace e2e {

// The program draws its own frame, this many pixels wide, around the inside
// that its layout counts from; the window's outer size takes it in.
inline constexpr int FrameWidth = 3;
inline constexpr QSize OuterSize(698, 547);
inline constexpr QSize InsideSize = OuterSize - QSize(2 * FrameWidth, 2 * FrameWidth);

struct Rgb {
    int red = 0, green = 0, blue = 0;
};

// Xvfb on a display number of its own choosing, openbox on it, and a
// connection of the test's own for looking at windows.
class Desktop {
public:
    // Large enough for the window at twice its size.
    static constexpr QSize ScreenSize{1920, 1440};

    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // Empty on success, else what failed.
    QString start();
    // The test's environment with this display, and Qt on X11.
    QProcessEnvironment environment() const;

    // xdotool on this display; empty on success, else the failure.
    QString xdotool(const QStringList &arguments, QByteArray *output = nullptr) const;
    // Points at `from` on the screen, presses the left button if `press`,
    // then moves `count` times by `step`. The first step gives the program
    // its first MouseMove; a pause lets its move request reach the window
    // manager before the pointer goes on. Empty on success.
    QString dragFrom(QPoint from, bool press, QPoint step, int count) const;

    xcb_atom_t atom(const char *name) const;
    QString atomName(xcb_atom_t atom) const;
    // A property's 32-bit items; empty when it is missing.
    QList<quint32> property(xcb_window_t window, const char *name) const;
    // A property's 8-bit items, such as a text; nothing when it is missing.
    std::optional<QByteArray> bytes(xcb_window_t window, const char *name) const;
    // The window's rectangle on the screen, and that of the window manager's
    // frame around it (the top-level window that holds it).
    std::optional<QRect> windowRect(xcb_window_t window) const;
    std::optional<QRect> frameRect(xcb_window_t window) const;
    bool isViewable(xcb_window_t window) const;
    QPoint pointer() const;
    std::optional<Rgb> pixel(QPoint global) const;
    // The pixels of a rectangle of the screen, row by row; empty when the
    // server gives none.
    QList<Rgb> pixels(QRect global) const;
    xcb_window_t activeWindow() const;
    // How often the window manager has set _NET_ACTIVE_WINDOW since start:
    // it sets it each time it hands out the focus, even to the window it
    // names already.
    int activeWindowChanges();
    xcb_window_t inputFocus() const;
    // A client message to the root window, as pagers and taskbars send them to
    // the window manager.
    void sendToWindowManager(xcb_window_t window, const char *messageType, const std::array<quint32, 5> &data) const;

private:
    QTemporaryDir m_home;
    testsupport::ChildProcess m_server;
    testsupport::ChildProcess m_windowManager;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_activeWindowChanges = 0;
};

// The program running on a desktop, with its one window.
class Pratlux {
public:
    explicit Pratlux(Desktop &desktop) : m_desktop(desktop) {}

    // Starts the program and waits for its window to be shown and managed,
    // and painted unless told otherwise. `environment` is added to the
    // desktop's. Empty on success.
    enum class Wait { Painted, Managed };
    QString start(const QString &program, const QProcessEnvironment &environment = {},
                  const QStringList &arguments = {}, Wait wait = Wait::Painted);
    testsupport::ChildProcess &child() { return m_child; }
    xcb_window_t window() const { return m_window; }

    // The outer rectangle of the window on the screen (a null rectangle when
    // it is gone).
    QRect rect() const;
    // A point of the window's inside (the program's layout coordinates) on
    // the screen: at a scale other than 1, the middle of the pixel of the
    // layout in device pixels, where the forms' rule puts the inside within
    // the window's frame.
    QPoint toGlobal(QPoint inside) const;
    // The scale the program draws at, as the next start gives it.
    void setScale(double factor) { m_scale = factor; }
    double scale() const { return m_scale; }
    // Where the window and the pointer are and who has the focus, for failure
    // messages.
    QString describe() const;

    // Mouse and keyboard, through xdotool; empty on success.
    QString clickAt(QPoint inside) const;
    QString keys(const QStringList &names) const;

    // Whether the window shows its face yet: a window that is mapped may still
    // wait for its first painting.
    bool isPainted() const;
    // Whether the credits picture lies over the board, seen on the screen.
    enum class Credits { Shown, Hidden, Unclear };
    Credits credits() const;
    // Clicks the credits picture away or the about control, as needed, and
    // waits until the screen shows the wanted state. Empty on success.
    QString showCredits(bool shown) const;

    // Gives the window the focus as a user does: openbox keeps a window that
    // appears after the user's last action from taking the focus, so a click
    // on its frame, where no control lies, brings it forward. Empty on
    // success.
    QString activate() const;

private:
    Desktop &m_desktop;
    testsupport::ChildProcess m_child;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    double m_scale = 1;
};

// xdotool arguments that move the pointer `count` times by `step`, a little
// apart, as a hand does.
QStringList pointerSteps(QPoint step, int count);

// Places on the window, in the program's layout coordinates.
// The window manager keeps the window's offset from the pointer that it had
// when a move began, to a pixel or two.
inline bool near(QPoint a, QPoint b)
{
    return qAbs(a.x() - b.x()) <= 2 && qAbs(a.y() - b.y()) <= 2;
}

// A point as a failure message shows it.
inline QString text(QPoint p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

namespace place {
inline constexpr QPoint Title(40, 18);             // on the words "Pratlux v6.9"
inline constexpr QPoint TitleBarInner(300, 20);    // the drag region of the inner title bar
inline constexpr QPoint AboutControl(620, 28);     // "Om Programmet"
inline constexpr QPoint QuitWord(656, 12);         // "Avsluta"
inline constexpr QPoint CreditsPicture(346, 286);  // the middle of the credits picture
inline constexpr QPoint Skratt2(517, 183);         // the middle of the phrase button "Skratt 2"
} // namespace place

} // namespace e2e
