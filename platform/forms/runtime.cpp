/*
 * Keeps one Runtime per process in a file-scope pointer that the constructor sets and the
 * destructor clears, so instance() reaches it from anywhere. Handlers run through dispatch(),
 * which turns any escaping exception into a report through reportCurrentFailure(). end() and
 * report() both hide the windows and leave the event loop, and m_ended makes each one-shot:
 * afterwards dispatch() runs nothing and later failures add no second report.
 */
#include "runtime.h"

#include "rules.h"

#include <cassert>
#include <new>

namespace forms {

namespace {

Runtime *s_runtime = nullptr;

} // namespace

RuntimeError::RuntimeError(int number, std::string description)
    : m_number(number), m_description(std::move(description)),
      m_what("Run-time error '" + std::to_string(number) + "': " + m_description)
{
}

Runtime::Runtime(std::string title) : m_title(std::move(title))
{
    assert(!s_runtime);
    s_runtime = this;
}

Runtime::~Runtime()
{
    s_runtime = nullptr;
}

Runtime &Runtime::instance()
{
    assert(s_runtime);
    return *s_runtime;
}

std::string Runtime::path() const
{
    // An empty m_path, which holds until setPath() is called, falls back to the face's program
    // folder.
    return m_path.empty() ? face::programFolder() : m_path;
}

void Runtime::end(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
    face::hideWindows();
    face::exitEventLoop(exitCode);
}

void Runtime::dispatch(const std::function<void()> &handler)
{
    if (m_ended || !handler)
        return;
    try {
        handler();
    } catch (...) {
        reportCurrentFailure();
    }
}

void Runtime::reportCurrentFailure()
{
    // A failure while the report is up, or after it, adds nothing.
    if (m_ended)
        return;
    try {
        // Rethrows the exception being handled so the clauses below can sort it; called outside a
        // catch block, a bare throw calls std::terminate.
        throw;
    } catch (const RuntimeError &e) {
        report(e.number(), e.description());
    } catch (const std::bad_alloc &) {
        report(Errors::OutOfMemory, "Out of memory");
    } catch (const std::exception &e) {
        report(Errors::ApplicationDefined, e.what());
    } catch (...) {
        report(Errors::ApplicationDefined, "Application-defined or object-defined error");
    }
}

void Runtime::report(int number, std::string_view description)
{
    // No handler may run while the report is on screen or after it.
    m_ended = true;
    face::showRuntimeError(m_title, runtimeErrorText(number, description));
    // Every report ends the program with exit code 1, whatever the error number.
    m_exitCode = 1;
    face::hideWindows();
    face::exitEventLoop(m_exitCode);
}

} // namespace forms
