#include "preparation.h"

#include "paint.h"
#include "pixelfile.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace forms {

namespace {

StartupPreparation *s_preparation = nullptr;

QImage loadPicture(PictureId id)
{
    const QString name = resourcePath(id);
    if (!name.endsWith(PixelFileEnding))
        return name.isEmpty() ? QImage() : QImage(name);  // Qt's image readers
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::ReadOnly))
        return {};
    // Resources stored as they are are mapped, and so is a file: the pixels
    // are shown where they lie, the image keeping the file open, so that
    // the built-in picture takes no memory beside the program's own pages.
    const qint64 size = file->size();
    const uchar *mapped = file->map(0, size);
    if (!mapped)
        return readPixelFile(file->readAll());
    const QByteArrayView data(mapped, size);
    const auto close = [](void *info) { std::unique_ptr<QFile> owned(static_cast<QFile *>(info)); };
    QImage image = pixelFileInPlace(data, close, file.get());
    if (image.isNull())
        return readPixelFile(data);
    file.release();
    return image;
}

} // namespace

QString resourcePath(PictureId id)
{
    static const bool builtIn = [] {
        QDir::addSearchPath(QStringLiteral("pictures"), QStringLiteral(":/pictures"));
        return true;
    }();
    // The built-in ones keep the ending of their format: without one, Qt
    // would load every image plugin to ask it whether it reads the file.
    QLatin1StringView ending;
    switch (id) {
    case PictureId::None:
        return {};
    case PictureId::ProgramIcon:
        ending = QLatin1StringView(".ico");
        break;
    case PictureId::AboutPicture:
        ending = PixelFileEnding;
        break;
    }
    return builtIn ? QStringLiteral("pictures:%1%2").arg(int(id)).arg(ending) : QString();
}

StartupPreparation::StartupPreparation(const FormDesc &desc)
{
    Q_ASSERT(!s_preparation);
    s_preparation = this;
    // Qt takes the first thread that uses it for the main thread: this one,
    // before the preparation threads read files.
    QThread::currentThread();
    const std::vector<PictureId> pictures = picturesOf(desc);
    m_pictures.resize(pictures.size());
    m_failures.resize(pictures.size() + 1);
    // A failure on a thread is kept for the main thread, which reports it
    // when it waits for the thread.
    const auto run = [this](size_t slot, auto work) {
        return [this, slot, work] {
            try {
                work();
            } catch (...) {
                m_failures[slot] = std::current_exception();
            }
        };
    };
    // Qt reads its fonts through fontconfig, whose configuration is read once
    // per process, at the first use of a font.
    m_threads.emplace_back(run(0, [ahead = desc.prepareAhead] {
        FcInit();
        if (ahead)
            ahead();
    }));
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        m_pictures[i].id = pictures[i];
        m_threads.emplace_back(run(i + 1, [this, i] { m_pictures[i].image = loadPicture(m_pictures[i].id); }));
    }
}

StartupPreparation::~StartupPreparation()
{
    for (std::thread &t : m_threads)
        t.join();
    s_preparation = nullptr;
}

void StartupPreparation::join()
{
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
    for (std::exception_ptr &failure : m_failures) {
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
    }
}

void StartupPreparation::finish()
{
    join();
    registerFontSubstitutes();
}

QImage StartupPreparation::picture(PictureId id)
{
    if (s_preparation) {
        s_preparation->join();
        for (const Picture &p : s_preparation->m_pictures) {
            if (p.id == id)
                return p.image;
        }
    }
    return loadPicture(id);
}

} // namespace forms
