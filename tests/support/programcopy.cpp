#include "programcopy.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace testsupport {

QString ProgramCopy::make(const QString &built, const QString &executable, const QString &name)
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
    const QDir from(built);
    m_folder = m_dir.filePath(name);
    m_program = m_folder + QLatin1Char('/') + executable;
    if (!QDir().mkpath(dataFolder()))
        return QStringLiteral("cannot make %1").arg(dataFolder());
    if (!QFile::copy(from.filePath(executable), m_program))
        return QStringLiteral("cannot copy %1").arg(from.filePath(executable));
    QFile::setPermissions(m_program, QFile::permissions(m_program) | QFile::ExeOwner | QFile::ReadOwner);
    const QDir data(from.filePath(QStringLiteral("data")));
    const QStringList files = data.entryList(QDir::Files);
    if (files.isEmpty())
        return QStringLiteral("no recordings in %1").arg(data.path());
    // Hard links where they can be: the recordings are many and only read,
    // and a copy would open every one of the build's, which tests that watch
    // the build's own folder would see.
    for (const QString &file : files) {
        const QString source = data.filePath(file), target = dataFolder() + QLatin1Char('/') + file;
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(source, target))
            return QStringLiteral("cannot copy %1").arg(source);
    }
    return {};
}

} // namespace testsupport
