#include "runtime.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <new>

namespace forms {

namespace {

Runtime *s_runtime = nullptr;

// Ends the event loop that runs the program. Outside one there is nothing to
// end, and asking would make the next event loop return at once.
void exitEventLoop(int exitCode)
{
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode);
}

} // namespace

RuntimeError::RuntimeError(int number, QString description)
    : m_number(number), m_description(std::move(description)),
      m_what(QStringLiteral("Run-time error '%1': %2").arg(number).arg(m_description).toUtf8())
{
}

Runtime::Runtime(QString title) : m_title(std::move(title))
{
    Q_ASSERT(!s_runtime);
    s_runtime = this;
}

Runtime::~Runtime()
{
    s_runtime = nullptr;
}

Runtime &Runtime::instance()
{
    Q_ASSERT(s_runtime);
    return *s_runtime;
}

QString Runtime::path() const
{
    return m_path.isNull() ? QCoreApplication::applicationDirPath() : m_path;
}

void Runtime::end(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
    exitEventLoop(exitCode);
}

void Runtime::dispatch(const std::function<void()> &handler)
{
    if (m_ended || !handler)
        return;
    try {
        handler();
        return;
    } catch (const RuntimeError &e) {
        report(e.number(), e.description());
    } catch (const std::bad_alloc &) {
        report(Errors::OutOfMemory, QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        report(Errors::ApplicationDefined, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(Errors::ApplicationDefined, QStringLiteral("Application-defined or object-defined error"));
    }
}

void Runtime::report(int number, const QString &description)
{
    // No handler may run while the report is on screen or after it.
    m_ended = true;
    QMessageBox box(QMessageBox::Critical, m_title,
                    QStringLiteral("Run-time error '%1':\n\n%2").arg(number).arg(description),
                    QMessageBox::Ok);
    box.exec();
    m_exitCode = 1;
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
    exitEventLoop(m_exitCode);
}

} // namespace forms
