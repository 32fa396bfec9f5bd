/*
 * Stands a FIFO in for a sound device and copies what is written to it into a regular file beside
 * it. startReading opens both files and starts one reader thread, which either copies data as fast
 * as it comes or reads at a fixed byte rate and pads what was late with zero bytes. The test's
 * thread and the reader share only the atomics m_stop and m_paused. unplug swaps the FIFO for a
 * folder of the same name, and plugIn undoes that and restarts at the stored pace.
 */
#include "fifodevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>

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
        // Each /proc task's syscall file starts with the call's number and then its arguments in
        // hex, so the first argument is parsed with base 0 to accept its 0x prefix.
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

bool FifoDevice::startReading(qint64 bytesPerSecond, int frameBytes)
{
    m_bytesPerSecond = bytesPerSecond;
    m_frameBytes = frameBytes;
    m_stop = false;
    // O_NONBLOCK lets this open return with no writer yet, and reads then give 0 or -1 instead of
    // waiting, which both loops treat as nothing read.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_APPEND makes a restart after plugIn go on at the end of the same copy.
    m_copy = ::open(QFile::encodeName(m_copyPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0 || m_copy < 0)
        return false;
    if (bytesPerSecond > 0)
        m_reader = std::thread([this, bytesPerSecond, frameBytes] { readAtPace(bytesPerSecond, frameBytes); });
    else
        m_reader = std::thread([this] { readAsWritten(); });
    return true;
}

void FifoDevice::readAsWritten()
{
    char buffer[16384];
    while (!m_stop) {
        const ssize_t n = m_paused ? 0 : ::read(m_fd, buffer, sizeof buffer);
        if (n > 0 && ::write(m_copy, buffer, size_t(n)) != n)
            return;
        if (n <= 0)
            QThread::msleep(2);
    }
}

void FifoDevice::readAtPace(qint64 bytesPerSecond, int frameBytes)
{
    using Clock = std::chrono::steady_clock;
    QByteArray buffer;
    Clock::time_point since = Clock::now();
    qint64 taken = 0;  // since `since`
    bool wasPaused = false;
    while (!m_stop) {
        QThread::msleep(2);
        if (m_paused) {
            wasPaused = true;
            continue;
        }
        if (wasPaused) {
            wasPaused = false;
            // The pace restarts when a pause ends, so the paused time is not owed as silence
            // afterwards.
            since = Clock::now();
            taken = 0;
        }
        const qint64 elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count();
        // Bytes owed so far, rounded down to whole frames: 10 ms at 176400 bytes/s with 4-byte
        // frames gives 10000 * 176400 / 1000000 = 1764 bytes.
        const qint64 due = elapsedUs * bytesPerSecond / 1'000'000 / frameBytes * frameBytes;
        if (due <= taken)
            continue;
        buffer.resize(due - taken);
        ssize_t n = ::read(m_fd, buffer.data(), size_t(buffer.size()));
        n = std::max<ssize_t>(n, 0);
        // A frame the writer is in the middle of is read whole: the
        // silence made up below must fall between frames.
        while (n % frameBytes != 0 && !m_stop) {
            const ssize_t more = ::read(m_fd, buffer.data() + n, size_t(frameBytes - n % frameBytes));
            if (more > 0)
                n += more;
            else
                QThread::usleep(200);
        }
        // Whatever the pipe did not hold in time goes to the copy as zero bytes, so the copy grows
        // at the card's rate whether or not the writer kept up.
        std::fill(buffer.begin() + n, buffer.end(), '\0');
        if (::write(m_copy, buffer.constData(), size_t(buffer.size())) != buffer.size())
            return;
        taken = due;
    }
}

bool FifoDevice::writerWaits() const
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &link : fds.entryInfoList(QDir::Files | QDir::System)) {
        const int fd = link.fileName().toInt();
        // The reader's own descriptor is skipped; any other descriptor on the FIFO whose thread
        // sits in write belongs to the waiting writer.
        if (fd != m_fd && link.symLinkTarget() == m_path && threadWaitsIn(SYS_write, fd))
            return true;
    }
    return false;
}

int FifoDevice::pipeBytes() const
{
    return m_fd < 0 ? 0 : ::fcntl(m_fd, F_GETPIPE_SZ);
}

bool FifoDevice::unplug()
{
    stopReading();
    return QFile::remove(m_path) && QDir().mkdir(m_path);
}

bool FifoDevice::plugIn()
{
    // rmdir succeeds only on an empty folder, so this fails unless unplug left its folder in the
    // FIFO's place.
    if (!QDir().rmdir(m_path) || ::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0)
        return false;
    return startReading(m_bytesPerSecond, m_frameBytes);
}

void FifoDevice::stopReading()
{
    // The flag is set before the join so the reader's loop ends, and the descriptors close only
    // after the join, so the thread never reads or writes a closed one.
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
