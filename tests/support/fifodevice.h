#pragma once

// A FIFO in place of a sound driver's output file makes a device that hangs
// at the test's command, as one does whose sound server has been stopped:
// opening it waits for a reader, and writing to it waits while nobody reads.
// Read at a steady pace, it is a sound card's clock: the writer waits while
// the pipe is full, and what it has not written in time is heard as silence.
// It can also go, as a card that is unplugged goes: writing to it fails,
// and so does opening it again, until it is back.

#include <QString>

#include <atomic>
#include <thread>

namespace testsupport {

// Whether a thread of this process waits inside system call `number`, on
// file descriptor `fd` (its first argument) unless that is negative.
bool threadWaitsIn(long number, int fd = -1);

// The FIFO `device.fifo` in a folder; a thread of the test reads it, while
// not paused, into the regular file `device.raw` beside it.
class FifoDevice {
public:
    explicit FifoDevice(const QString &folder);
    ~FifoDevice();
    FifoDevice(const FifoDevice &) = delete;
    FifoDevice &operator=(const FifoDevice &) = delete;

    bool isValid() const { return m_made; }
    QString path() const { return m_path; }
    QString copyPath() const { return m_copyPath; }

    // Opens the FIFO for reading, so that the writer's open of it goes
    // through, and reads it from then on: as fast as it is written, or,
    // given a pace, `bytesPerSecond` in whole frames of `frameBytes` as a
    // card plays them, silence standing in for what was not there in time.
    bool startReading(qint64 bytesPerSecond = 0, int frameBytes = 4);

    // Paused, nothing is read (nor silence made up): the card's clock
    // stops, and goes on from where it was when resumed.
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }

    // Gone: the reader lets go of the FIFO, so that the writer's next write
    // fails (EPIPE: SIGPIPE must be ignored), and a folder takes its name,
    // so that opening it fails.
    bool unplug();
    // Back: the FIFO made again and read on into the same copy, at the
    // pace it was read at before.
    bool plugIn();

    // A thread of this process waits to write: the pipe is full and nobody
    // reads.
    bool writerWaits() const;
    // How many bytes the pipe holds at most, once it is read.
    int pipeBytes() const;

private:
    void stopReading();
    void readAsWritten();
    void readAtPace(qint64 bytesPerSecond, int frameBytes);

    QString m_path;
    QString m_copyPath;
    bool m_made = false;
    int m_fd = -1;
    int m_copy = -1;
    qint64 m_bytesPerSecond = 0;
    int m_frameBytes = 4;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::thread m_reader;
};

} // namespace testsupport
