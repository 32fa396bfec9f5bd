/*
 * Drives the MSAA walker under Wine, one command line out and answer lines back. open keeps the
 * environment it is started in, attach starts it and has it find the window, and each later call
 * goes through ask, whose lines answerOf or a line filter turn into results.
 */
#include "msaaview.h"

#include <QElapsedTimer>
#include <QTest>

namespace e2e {

namespace {

constexpr int AnswerMs = 30000;

} // namespace

QString MsaaView::open(const Desktop &desktop)
{
    m_environment = m_prefix.environment(desktop.environment());
    return {};
}

// The walker finds the window by its class on its own, so the program object is not used.
QString MsaaView::attach(Pratlux &)
{
    const QString walker
        = qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR") + QStringLiteral("/tests/windows/msaa/msaawalk.exe");
    const QString error = m_walker.start(QStringLiteral("wine"), {walker}, m_environment);
    if (!error.isEmpty())
        return error;
    return answerOf(ask(QStringLiteral("attach")));
}

// Without untilEnd the first line is the whole answer; with it, lines gather up to "end". A walker
// that exits or stays silent for 30 s gets an error line naming the command appended.
QStringList MsaaView::ask(const QString &command, bool untilEnd)
{
    QProcess &process = m_walker.process();
    process.write((command + QLatin1Char('\n')).toUtf8());
    QStringList lines;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < AnswerMs) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            lines << line;
            if (!untilEnd || line == QLatin1String("end"))
                return lines;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        process.waitForReadyRead(100);
    }
    lines << QStringLiteral("error no answer to %1: %2").arg(command, m_walker.describe());
    return lines;
}

QString MsaaView::answerOf(const QStringList &lines) const
{
    // No lines, or any last line other than "ok", becomes the error text; "ok" yields an empty
    // string, which the callers take as success.
    const QString last = lines.isEmpty() ? QStringLiteral("error no answer") : lines.last();
    return last == QLatin1String("ok") ? QString() : last;
}

AccessibleView::Walk MsaaView::walk(QString &error)
{
    Walk walk;
    for (const QString &line : ask(QStringLiteral("walk"), true)) {
        // A client role other than window is marked in the name, so a test comparing the name
        // fails.
        if (line.startsWith(QLatin1String("name ")))
            walk.name = line.mid(5);
        else if (line.startsWith(QLatin1String("role ")) && line != QLatin1String("role window"))
            walk.name += QStringLiteral(" (not a window)");
        else if (line.startsWith(QLatin1String("item ")))
            walk.items << line.mid(5);
        else if (line.startsWith(QLatin1String("error ")))
            error = line;
    }
    return walk;
}

QString MsaaView::press(const QString &name)
{
    return answerOf(ask(QStringLiteral("press ") + name));
}

bool MsaaView::isShown(const QString &name)
{
    return ask(QStringLiteral("shown ") + name) == QStringList{QStringLiteral("yes")};
}

QString MsaaView::focus(const QString &name)
{
    return answerOf(ask(QStringLiteral("focus ") + name));
}

QStringList MsaaView::events()
{
    // The walker hears the events in its message loop, between commands.
    QTest::qWait(50);
    QStringList events;
    for (const QString &line : ask(QStringLiteral("events"), true)) {
        if (line.startsWith(QLatin1String("event ")))
            events << line.mid(6);
    }
    return events;
}

} // namespace e2e
