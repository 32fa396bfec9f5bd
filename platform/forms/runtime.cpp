#include "runtime.h"

#include "form.h"
#include "jpeg.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <fontconfig/fontconfig.h>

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

QImage loadPicture(const char *path)
{
    const QString name = QString::fromUtf8(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Resources are mapped: the bytes are read in place.
    const qint64 size = file.size();
    const uchar *mapped = file.map(0, size);
    QImage image = mapped ? decodeJpeg(QByteArrayView(mapped, size)) : decodeJpeg(file.readAll());
    if (image.isNull())
        image.load(name);  // not JPEG: Qt's image readers
    return image;
}

void collectPictures(const ChildList &children, QList<QByteArray> &paths)
{
    for (const ControlDesc &c : children) {
        if (c.picture && !paths.contains(c.picture))
            paths.append(c.picture);
        collectPictures(c.children, paths);
    }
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
    finishPreparation();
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

void Runtime::prepare(const FormDesc &desc)
{
    finishPreparation();
    // Qt takes the first thread that uses it for the main thread: this one,
    // before the preparation threads read files.
    QThread::currentThread();
    QList<QByteArray> paths;
    collectPictures(desc.children, paths);
    m_pictures.assign(size_t(paths.size()), {});
    // Qt reads its fonts through fontconfig, whose configuration is read once
    // per process, at the first use of a font.
    m_preparation.emplace_back([] { FcInit(); });
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        m_pictures[i].path = paths[qsizetype(i)];
        m_preparation.emplace_back([this, i] { m_pictures[i].image = loadPicture(m_pictures[i].path.constData()); });
    }
}

void Runtime::finishPreparation()
{
    for (std::thread &t : m_preparation)
        t.join();
    m_preparation.clear();
}

QImage Runtime::picture(const char *path)
{
    finishPreparation();
    for (const Picture &p : m_pictures) {
        if (p.path == path)
            return p.image;
    }
    return loadPicture(path);
}

} // namespace forms
