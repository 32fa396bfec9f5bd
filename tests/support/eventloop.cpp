#include "eventloop.h"

#include <QTest>
#include <QTimer>

namespace testsupport {

bool eventLoopTurns(QObject *context)
{
    bool delivered = false;
    QTimer::singleShot(0, context, [&delivered] { delivered = true; });
    return QTest::qWaitFor([&delivered] { return delivered; });
}

} // namespace testsupport
