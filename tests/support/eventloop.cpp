/*
 * Both waits poll: the first lets QTest turn the event loop until a zero-delay timer fires, the
 * second sleeps between checks of a condition that another thread sets.
 */
#include "eventloop.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace testsupport {

bool eventLoopTurns(QObject *context)
{
    bool delivered = false;
    QTimer::singleShot(0, context, [&delivered] { delivered = true; });
    return QTest::qWaitFor([&delivered] { return delivered; });
}

bool eventually(const std::function<bool()> &condition)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 20000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace testsupport
