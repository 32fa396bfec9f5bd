// Moving the window by its drag regions with the real pointer, under a real
// window manager.

#include "x11desktop.h"

#include <QTest>

#include <memory>

using namespace e2e;

namespace {

// xdotool arguments that move the pointer `count` times by `step`, a little
// apart, as a hand does.
QStringList steps(QPoint step, int count)
{
    QStringList arguments;
    for (int i = 0; i < count; ++i) {
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(step.x())
                  << QString::number(step.y()) << QStringLiteral("sleep") << QStringLiteral("0.01");
    }
    return arguments;
}

// Time for the program to answer a pointer event and for openbox to act on
// its request, also on a busy machine.
constexpr int AnswerMs = 500;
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
    void drag_data();
    void drag();
    void releaseRightAfterTheFirstMove();

private:
    // Points at `from`, presses the left button if `press`, then moves by
    // `StepCount` times `step`. The first step gives the program its first
    // MouseMove; a pause lets its move request reach the window manager before
    // the pointer goes on, so that the move starts from that first step.
    // Empty on success.
    QString dragFrom(QPoint from, bool press, QPoint step = Step);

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

QString DragTest::dragFrom(QPoint from, bool press, QPoint step)
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())};
    if (press)
        arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    QString error = m_desktop.xdotool(arguments + steps(step, 1));
    if (!error.isEmpty())
        return error;
    QTest::qWait(AnswerMs);
    return m_desktop.xdotool(steps(step, StepCount - 1));
}

void DragTest::drag_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<bool>("creditsShown");
    QTest::addColumn<bool>("buttonHeld");
    QTest::addColumn<bool>("moves");

    const QPoint alongTheRow(3, 0);
    QTest::newRow("title words") << place::Title << Step << true << true << true;
    QTest::newRow("inner title bar") << place::TitleBarInner << Step << true << true << true;
    QTest::newRow("bottom strip, top row, credits hidden") << QPoint(300, 523) << Step << false << true << true;
    QTest::newRow("bottom strip, lower rows, credits shown") << QPoint(300, 535) << Step << true << true << true;
    QTest::newRow("bottom strip, top row under the credits") << QPoint(300, 523) << alongTheRow << true << true << false;
    QTest::newRow("pressed on the credits, over the bottom strip") << QPoint(300, 521) << Step << true << true << false;
    QTest::newRow("gap between the title regions") << QPoint(170, 20) << Step << true << true << false;
    QTest::newRow("bare title bar before the controls") << QPoint(610, 10) << Step << true << true << false;
    QTest::newRow("title words, no button") << place::Title << Step << true << false << false;
    QTest::newRow("inner title bar, no button") << place::TitleBarInner << Step << true << false << false;
    QTest::newRow("bottom strip, no button") << QPoint(300, 535) << Step << false << false << false;
}

void DragTest::drag()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, step);
    QFETCH(bool, creditsShown);
    QFETCH(bool, buttonHeld);
    QFETCH(bool, moves);
    const Pratlux &pratlux = *m_pratlux;

    QString error = pratlux.showCredits(creditsShown);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QPoint from = pratlux.toGlobal(start);
    const QPoint before = pratlux.rect().topLeft();
    const QPoint offset = before - (from + step);
    const auto offsetNow = [&] { return pratlux.rect().topLeft() - m_desktop.pointer(); };

    error = dragFrom(from, buttonHeld, step);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (moves) {
        QTRY_VERIFY2(near(offsetNow(), offset),
                     qPrintable(QStringLiteral("dragging from %1: the window's offset from the pointer is %2, "
                                               "not %3 as at the first move; %4")
                                    .arg(text(from), text(offsetNow()), text(offset), pratlux.describe())));
    } else {
        QTest::qWait(SettleMs);
        QVERIFY2(pratlux.rect().topLeft() == before,
                 qPrintable(QStringLiteral("moving from %1 moved the window from %2; %3")
                                .arg(text(from), text(before), pratlux.describe())));
    }

    if (buttonHeld) {
        error = m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QTest::qWait(SettleMs);
    const QPoint released = pratlux.rect().topLeft();
    error = m_desktop.xdotool(steps(QPoint(-3, 2), 20));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(SettleMs);
    QVERIFY2(pratlux.rect().topLeft() == released,
             qPrintable(QStringLiteral("after the release the window followed the pointer from %1; %2")
                            .arg(text(released), pratlux.describe())));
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
        error = m_desktop.xdotool(steps(Step, 15));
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
    const QString error = dragFrom(from, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(near(offsetNow(), offset),
                 qPrintable(QStringLiteral("a drag after the quick ones: the window's offset from the pointer is "
                                           "%1, not %2; %3")
                                .arg(text(offsetNow()), text(offset), pratlux.describe())));
}

QTEST_GUILESS_MAIN(DragTest)
#include "tst_e2e_drag.moc"
