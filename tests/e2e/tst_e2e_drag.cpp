// A drag whose button goes up right after its first move, with the real
// pointer under a real window manager: the Linux stand-in's race with the
// window manager. The drags themselves are among the scenarios of
// tst_e2e_board.

#include "x11desktop.h"

#include <QTest>

#include <memory>

using namespace e2e;

namespace {

// Time for openbox to have followed the pointer moves already made, and for
// the program to end a move whose button went up.
constexpr int SettleMs = 300;

constexpr QPoint Step(3, 2);
constexpr int StepCount = 40;  // (120, 80) in all

} // namespace

class DragTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void releaseRightAfterTheFirstMove();

private:
    Desktop m_desktop;
    std::unique_ptr<Pratlux> m_pratlux;
};

void DragTest::initTestCase()
{
    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void DragTest::init()
{
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    const QString error = m_pratlux->start(qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/pratlux"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void DragTest::cleanup()
{
    // A failed step may have left the button held.
    m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    m_pratlux.reset();
}

// The button goes up right after the move that asks for the drag, so the
// request may reach the window manager after the release. Either way the drag
// is over with the release, and the next one works as ever.
void DragTest::releaseRightAfterTheFirstMove()
{
    const Pratlux &pratlux = *m_pratlux;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        const QPoint from = pratlux.toGlobal(place::Title);
        const QPoint before = pratlux.rect().topLeft();
        QString error = m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(from.x()),
                                           QString::number(from.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
                                           QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                           QString::number(Step.x()), QString::number(Step.y()),
                                           QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTest::qWait(SettleMs);
        error = m_desktop.xdotool(pointerSteps(Step, 15));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTest::qWait(SettleMs);
        QVERIFY2(near(pratlux.rect().topLeft(), before),
                 qPrintable(QStringLiteral("attempt %1: after a press, one move and the release at %2, the window "
                                           "followed the pointer from %3; %4")
                                .arg(attempt)
                                .arg(text(from), text(before), pratlux.describe())));
    }

    const QPoint from = pratlux.toGlobal(place::Title);
    const QPoint offset = pratlux.rect().topLeft() - (from + Step);
    const auto offsetNow = [&] { return pratlux.rect().topLeft() - m_desktop.pointer(); };
    const QString error = m_desktop.dragFrom(from, true, Step, StepCount);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(near(offsetNow(), offset),
                 qPrintable(QStringLiteral("a drag after the quick ones: the window's offset from the pointer is "
                                           "%1, not %2; %3")
                                .arg(text(offsetNow()), text(offset), pratlux.describe())));
}

QTEST_GUILESS_MAIN(DragTest)
#include "tst_e2e_drag.moc"
