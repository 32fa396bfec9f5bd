#pragma once

// Processes a test starts: the servers and tools it runs beside the code it
// tests.

#include <QProcess>
#include <QStringList>

#include <csignal>

namespace testsupport {

// A child process that is terminated (then killed) when this goes, and that
// goes with the test should the test itself be killed.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Empty on success, else why not.
    QString start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }
    // The command, its state and the end of what it wrote to standard error.
    QString describe();

private:
    QProcess m_process;
    QByteArray m_errors;
};

// For a tool that runs until it is told to end: SIGTERM, SIGINT and SIGHUP
// blocked in every thread, for wait() to take. Made before any thread
// starts, so that every thread leaves them to it.
class EndingSignals {
public:
    EndingSignals()
    {
        sigemptyset(&m_ending);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&m_ending, signal);
        pthread_sigmask(SIG_BLOCK, &m_ending, nullptr);
    }
    void wait() const
    {
        int signal = 0;
        sigwait(&m_ending, &signal);
    }

private:
    sigset_t m_ending;
};

// Makes a process started with it end when the test ends, whichever way.
void endWithParent(QProcess &process);

// Runs a command to its end; empty on success, else the failure with the
// command's output.
QString runCommand(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                   QByteArray *output = nullptr, int timeoutMs = 15000);

// The end of a process's output, for failure messages.
QString tail(const QByteArray &text);

} // namespace testsupport
