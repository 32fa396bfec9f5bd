#pragma once

// Helpers for tests that drive the real window offscreen.

#include "knorvis_main.h"

#include "forms/devicescale.h"
#include "forms/qt/paint.h"
#include "forms/runtime.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

// Window coordinates are pixels from the top-left corner of the window's
// inside, as the program's own layout counts them.
inline QPoint toFramePoint(QPoint windowPoint)
{
    return windowPoint + QPoint(forms::Form::FrameWidth, forms::Form::FrameWidth);
}

// Where the window system puts the pointer over a window pixel: on the
// first device pixel the forms' rule draws for it, handed to the window as
// that device pixel divided by the ratio, as an X server's pointer is.
// QTest's own mouse takes whole device-independent positions, which no real
// pointer gives at a fractional scale, and each Qt release maps them to
// device pixels its own way.
inline void pointerEvent(QWidget &window, QPoint windowPoint, QEvent::Type type, Qt::MouseButton button)
{
    QWindow *handle = window.windowHandle();
    QTEST_ASSERT(handle);
    const qreal ratio = window.devicePixelRatioF();
    const forms::DeviceScale scale(ratio);
    const QPoint p = toFramePoint(windowPoint);
    const QPointF local(scale.edge(p.x()) / ratio, scale.edge(p.y()) / ratio);
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    // Far apart in time, so that no two clicks make a double click.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), held, button, type, {}, QTest::lastMouseTimestamp);
    QApplication::processEvents();
}

// A press and release of a button at a window point, to whatever lies there.
inline void clickAt(QWidget &window, QPoint windowPoint, Qt::MouseButton button = Qt::LeftButton)
{
    pointerEvent(window, windowPoint, QEvent::MouseButtonPress, button);
    pointerEvent(window, windowPoint, QEvent::MouseButtonRelease, button);
}

// The pointer moved to a window point with no button held.
inline void moveTo(QWidget &window, QPoint windowPoint)
{
    pointerEvent(window, windowPoint, QEvent::MouseMove, Qt::NoButton);
}

// The colour of one window pixel in a grab, at any device pixel ratio.
inline QColor pixelAt(const QImage &grab, QPoint windowPoint)
{
    const QPoint p = toFramePoint(windowPoint);
    const qreal dpr = grab.devicePixelRatio();
    return grab.pixelColor(int(p.x() * dpr + dpr / 2), int(p.y() * dpr + dpr / 2));
}

// Whether any pixel of the window rectangle satisfies `test`.
template <typename Test>
bool hasPixelIn(const QImage &grab, const QRect &windowRect, Test test)
{
    const qreal dpr = grab.devicePixelRatio();
    const QRect r(QPointF(toFramePoint(windowRect.topLeft()) * dpr).toPoint(),
                  (QSizeF(windowRect.size()) * dpr).toSize());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (test(grab.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

// Whether any pixel of the window rectangle has exactly this colour.
inline bool hasColorIn(const QImage &grab, const QRect &windowRect, const QColor &color)
{
    return hasPixelIn(grab, windowRect, [&color](const QColor &c) { return c == color; });
}

inline bool isDark(const QColor &c)
{
    return c.red() < 64 && c.green() < 64 && c.blue() < 64;
}

// One forms runtime and one window, made afresh for each test function.
class WindowFixture {
public:
    WindowFixture()
    {
        forms::registerFontSubstitutes();
        m_runtime = std::make_unique<forms::Runtime>("Pratlux");
        m_window = std::make_unique<knorvis_main>();
        m_window->showStartWindow();
        QVERIFY2(QTest::qWaitForWindowExposed(m_window.get()), "the window was not shown");
    }

    forms::Runtime &runtime() { return *m_runtime; }
    knorvis_main &window() { return *m_window; }

    QImage grab() { return m_window->grab().toImage(); }

    void hideAbout() { m_window->control(QStringLiteral("Picture1")).setVisible(false); }

private:
    std::unique_ptr<forms::Runtime> m_runtime;
    std::unique_ptr<knorvis_main> m_window;
};
