#pragma once

// The forms runtime's process-wide part: the program folder, the end
// statement, the dispatcher that every handler runs in and the run-time error
// report. The toolkit's part of each lives in the face (namespace face).

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace forms {

// A run-time error: what a failing call into the runtime raises. It stops the
// handler it is raised in and ends the program with the standard report.
class RuntimeError : public std::exception {
public:
    RuntimeError(int number, std::string description);
    int number() const { return m_number; }
    const std::string &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    std::string m_description;
    std::string m_what;
};

namespace Errors {
inline constexpr int OutOfMemory = 7;
inline constexpr int FileNotFound = 53;
inline constexpr int ObjectRequired = 424;
inline constexpr int EntryPointNotFound = 453;
inline constexpr int ApplicationDefined = 1004;
}

// The separator of the file system's paths, as the program joins them.
#ifdef _WIN32
inline constexpr char DirSeparator = '\\';
#else
inline constexpr char DirSeparator = '/';
#endif

// Text in the system's narrow character set, from UTF-8: what the system
// functions that take narrow text are given. Characters the narrow set
// cannot hold do not arrive intact.
std::string toSystemNarrow(std::string_view utf8);

// One exists per process, made by main() before the toolkit's application
// object.
class Runtime {
public:
    explicit Runtime(std::string title);
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    static Runtime &instance();

    // The title of run-time error reports.
    const std::string &title() const { return m_title; }

    // The folder that holds the program's executable (UTF-8), without a
    // trailing separator unless it is the root.
    std::string path() const;
    // Lets a test run the program as if it were installed in another folder.
    void setPath(std::string folder) { m_path = std::move(folder); }

    // Ends the program at once: every window goes away and no handler runs
    // after it.
    void end(int exitCode = 0);
    bool hasEnded() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

    // Runs one handler to its end. A failure raised in it stops it, is
    // reported with the standard run-time error message, and ends the program.
    void dispatch(const std::function<void()> &handler);

    // Reports the failure being handled, as dispatch() does, and ends the
    // program: for a catch block where a failure must not go further (out
    // of a window procedure, say).
    void reportCurrentFailure();

private:
    void report(int number, std::string_view description);

    std::string m_title;
    std::string m_path;
    bool m_ended = false;
    int m_exitCode = 0;
};

// What the toolkit does for the runtime; each face defines these.
namespace face {
std::string programFolder();
// Shows the run-time error report and returns once it is answered.
void showRuntimeError(const std::string &title, const std::string &text);
void hideWindows();
// Ends the event loop that runs the program, if one runs.
void exitEventLoop(int exitCode);
} // namespace face

} // namespace forms
