#pragma once

// A PulseAudio server of the test's own, which records everything it plays.

#include "capture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace testsupport {

// The server lives in a temporary folder, which is its home: it meets no
// user's configuration or server. Its native socket there is open to any
// client, and its one sink is a pipe sink on the system clock whose FIFO a
// thread of the test reads from the start, so the capture (signed 16-bit
// little-endian stereo at 48 kHz) is wall-clock time with nothing lost:
// silence where nothing plays. The monitor of an idle null sink, by
// contrast, drops whole stretches of what then plays.
class SoundServer {
public:
    static constexpr int Rate = 48000;
    static constexpr int Channels = 2;

    SoundServer() = default;
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // What clients set PULSE_SERVER to; it stays the same when the server is
    // started again.
    QString address() const { return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native")); }

    // Starts the server, or starts it again after kill(); the capture goes
    // on in the same file. Empty on success, else what failed.
    QString start();

    // Stopped: its clients' connections stay open, and nothing is answered
    // until it is continued.
    void freeze();
    void thaw();
    // Gone at once, as a crashed server goes: no goodbye to its clients.
    void kill();

    // Everything recorded so far.
    const CaptureFile &capture() const { return m_capture; }
    qint64 bytesRecorded() const { return m_capture.size(); }
    // The loudest sample recorded since the last call.
    int loudestSince();

    // pactl on this server; empty on success, else the failure.
    QString pactl(const QStringList &arguments, QByteArray *output = nullptr) const;
    // The server's clients and the streams playing into it, for failure
    // messages.
    QString state() const;
    // The end of the server's log.
    QByteArray log() const;

private:
    QProcessEnvironment environment() const;
    bool startReading();
    void stopReading();

    QTemporaryDir m_dir;
    QProcess m_server;
    CaptureFile m_capture;
    qint64 m_read = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

} // namespace testsupport
