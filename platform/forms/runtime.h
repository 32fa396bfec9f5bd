#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

namespace forms {

// A run-time error: what a failing call into the runtime raises. It stops the
// handler it is raised in and ends the program with the standard report.
class RuntimeError : public std::exception {
public:
    RuntimeError(int number, QString description);
    int number() const { return m_number; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_description;
    QByteArray m_what;
};

namespace Errors {
inline constexpr int OutOfMemory = 7;
inline constexpr int FileNotFound = 53;
inline constexpr int ObjectRequired = 424;
inline constexpr int EntryPointNotFound = 453;
inline constexpr int ApplicationDefined = 1004;
}

// The forms runtime's process-wide part: the program folder, the end
// statement, the dispatcher that every handler runs in and the run-time error
// report. One exists per process, made by main() before the QApplication.
class Runtime {
public:
    explicit Runtime(QString title);
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    static Runtime &instance();

    // The title of run-time error reports.
    const QString &title() const { return m_title; }

    // The folder that holds the program's executable, without a trailing
    // separator unless it is the root.
    QString path() const;
    // Lets a test run the program as if it were installed in another folder.
    void setPath(const QString &folder) { m_path = folder; }

    // Ends the program at once: every window goes away and no handler runs
    // after it.
    void end(int exitCode = 0);
    bool hasEnded() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

    // Runs one handler to its end. A failure raised in it stops it, is
    // reported with the standard run-time error message, and ends the program.
    void dispatch(const std::function<void()> &handler);

private:
    void report(int number, const QString &description);

    QString m_title;
    QString m_path;
    bool m_ended = false;
    int m_exitCode = 0;
};

} // namespace forms
