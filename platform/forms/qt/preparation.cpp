#include "preparation.h"

#include "forms/description.h"
#include "jpeg.h"
#include "paint.h"

#include <QFile>
#include <QList>
#include <QThread>

#include <fontconfig/fontconfig.h>

namespace forms {

namespace {

StartupPreparation *s_preparation = nullptr;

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

StartupPreparation::StartupPreparation(const FormDesc &desc)
{
    Q_ASSERT(!s_preparation);
    s_preparation = this;
    // Qt takes the first thread that uses it for the main thread: this one,
    // before the preparation threads read files.
    QThread::currentThread();
    QList<QByteArray> paths;
    collectPictures(desc.children, paths);
    m_pictures.resize(size_t(paths.size()));
    // Qt reads its fonts through fontconfig, whose configuration is read once
    // per process, at the first use of a font.
    m_threads.emplace_back([] { FcInit(); });
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        m_pictures[i].path = paths[qsizetype(i)];
        m_threads.emplace_back([this, i] { m_pictures[i].image = loadPicture(m_pictures[i].path.constData()); });
    }
}

StartupPreparation::~StartupPreparation()
{
    join();
    s_preparation = nullptr;
}

void StartupPreparation::join()
{
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
}

void StartupPreparation::finish()
{
    join();
    registerFontSubstitutes();
}

QImage StartupPreparation::picture(const char *path)
{
    if (s_preparation) {
        s_preparation->join();
        for (const Picture &p : s_preparation->m_pictures) {
            if (p.path == path)
                return p.image;
        }
    }
    return loadPicture(path);
}

} // namespace forms
