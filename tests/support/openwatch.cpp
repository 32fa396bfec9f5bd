/*
 * Collects the names of files opened in one folder from a nonblocking inotify descriptor. A failed
 * setup leaves m_fd at -1, so every read then finds nothing.
 */
#include "openwatch.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

OpenWatch::OpenWatch(const QString &folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

OpenWatch::~OpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OpenWatch::read(QStringList &names)
{
    alignas(inotify_event) char buffer[16384];
    const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
    if (length <= 0)
        return false;
    // One read may hold several events, each a header followed by `len` bytes of padded name;
    // events without a name, such as the folder's own, add nothing.
    for (ssize_t at = 0; at < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW)
            names.append(QStringLiteral("<lost events>"));
        else if (event->len > 0)
            names.append(QFile::decodeName(event->name));
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    return true;
}

QStringList OpenWatch::take()
{
    QStringList names;
    while (read(names)) {
    }
    return names;
}

QStringList OpenWatch::takeWhenQuiet()
{
    QStringList names;
    // Three empty reads, each followed by 10 ms of event loop, end the wait; reads that find names
    // do not add to the count.
    for (int quietRounds = 0; quietRounds < 3;) {
        if (!read(names)) {
            ++quietRounds;
            QTest::qWait(10);
        }
    }
    return names;
}

int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace testsupport
