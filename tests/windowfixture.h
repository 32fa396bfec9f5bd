#pragma once

// Helpers for tests that drive the real window offscreen.

#include "knorvis_main.h"

#include "forms/qt/paint.h"
#include "forms/runtime.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <memory>

// Window coordinates are pixels from the top-left corner of the window's
// inside, as the program's own layout counts them.
inline QPoint toFramePoint(QPoint windowPoint)
{
    return windowPoint + QPoint(forms::Form::FrameWidth, forms::Form::FrameWidth);
}

// Sends a press and release of the left button at a window point to whatever
// widget lies there, as the window system would.
inline void clickAt(QWidget &window, QPoint windowPoint, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint p = toFramePoint(windowPoint);
    QWidget *target = window.childAt(p);
    if (!target)
        target = &window;
    QTest::mouseClick(target, button, {}, target->mapFrom(&window, p));
}

inline void moveTo(QWidget &window, QPoint windowPoint)
{
    const QPoint p = toFramePoint(windowPoint);
    QWidget *target = window.childAt(p);
    if (!target)
        target = &window;
    QTest::mouseMove(target, target->mapFrom(&window, p));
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
