/*
 * Runs the programs a test needs beside it and reports their failures as text. ChildProcess starts
 * a program with the given environment and waits up to 10 s for it to start. On stop() or
 * destruction it sends SIGTERM, then kills the program if it has not ended within 3 s. runCommand
 * runs a command to its end under a timeout. Every child started through endWithParent is also
 * signalled by the kernel when the test dies, and tail shortens long output for messages.
 */
#include "process.h"

#include <csignal>
#include <sys/prctl.h>

namespace testsupport {

QString tail(const QByteArray &text)
{
    // Only the last 2000 bytes are kept, so a process that wrote a lot to standard error does not
    // swamp the failure message.
    return QString::fromLocal8Bit(text.right(2000)).trimmed();
}

void endWithParent(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so the new program gets SIGTERM from
    // the kernel when its parent dies, even if the test is killed before any destructor can run.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

ChildProcess::~ChildProcess()
{
    stop();
}

QString ChildProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    endWithParent(m_process);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return QStringLiteral("%1 did not start: %2").arg(program, m_process.errorString());
    return {};
}

void ChildProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString ChildProcess::describe()
{
    // Standard error is added to what earlier calls read, because each read empties QProcess's
    // buffer; without this, a second describe() would drop the errors the first one saw.
    m_errors += m_process.readAllStandardError();
    QString state;
    if (isRunning())
        state = QStringLiteral("running");
    else if (m_process.exitStatus() == QProcess::CrashExit)
        state = QStringLiteral("crashed");
    else
        state = QStringLiteral("exited with %1").arg(m_process.exitCode());
    QString text = QStringLiteral("%1 (%2)").arg(m_process.program(), state);
    if (!m_errors.isEmpty())
        text += QStringLiteral(", its errors:\n") + tail(m_errors);
    return text;
}

QString runCommand(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                   QByteArray *output, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!process.waitForStarted(10000))
        return QStringLiteral("%1 did not start: %2").arg(command, process.errorString());
    // A command that overruns is killed and waited for before returning, so it never outlives the
    // call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not end within %2 ms").arg(command).arg(timeoutMs);
    }
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed (%2): %3")
            .arg(command)
            .arg(process.exitCode())
            .arg(tail(process.readAllStandardError()));
    return {};
}

} // namespace testsupport
