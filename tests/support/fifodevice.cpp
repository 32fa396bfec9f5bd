#include "fifodevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

bool threadWaitsIn(long number, int fd)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/syscall")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 2 && fields[0].toLong() == number && (fd < 0 || fields[1].toLong(nullptr, 0) == fd))
            return true;
    }
    return false;
}

FifoDevice::FifoDevice(const QString &folder)
    : m_path(QDir(folder).filePath(QStringLiteral("device.fifo"))),
      m_copyPath(QDir(folder).filePath(QStringLiteral("device.raw")))
{
    QFile::remove(m_path);
    QFile::remove(m_copyPath);
    m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
}

FifoDevice::~FifoDevice()
{
    stopReading();
}

bool FifoDevice::startReading()
{
    m_stop = false;
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_copy = ::open(QFile::encodeName(m_copyPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0 || m_copy < 0)
        return false;
    m_reader = std::thread([this] {
        char buffer[16384];
        while (!m_stop) {
            const ssize_t n = m_paused ? 0 : ::read(m_fd, buffer, sizeof buffer);
            if (n > 0 && ::write(m_copy, buffer, size_t(n)) != n)
                return;
            if (n <= 0)
                QThread::msleep(2);
        }
    });
    return true;
}

bool FifoDevice::writerWaits() const
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &link : fds.entryInfoList(QDir::Files | QDir::System)) {
        const int fd = link.fileName().toInt();
        if (fd != m_fd && link.symLinkTarget() == m_path && threadWaitsIn(SYS_write, fd))
            return true;
    }
    return false;
}

bool FifoDevice::unplug()
{
    stopReading();
    return QFile::remove(m_path) && QDir().mkdir(m_path);
}

bool FifoDevice::plugIn()
{
    if (!QDir().rmdir(m_path) || ::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0)
        return false;
    return startReading();
}

void FifoDevice::stopReading()
{
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
    for (int fd : {m_fd, m_copy}) {
        if (fd >= 0)
            ::close(fd);
    }
    m_fd = m_copy = -1;
}

} // namespace testsupport
