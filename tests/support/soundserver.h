#pragma once

// A sound server of the test's own, which records everything it plays:
// PulseAudio, or PipeWire with WirePlumber and its PulseAudio service.

#include "capture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testsupport {

// The server lives in a temporary folder, which is its home and runtime
// folder: it meets no user's configuration, server or session bus. Its
// PulseAudio socket there is open to any client, and its default sink is a
// pipe sink on the system clock whose FIFO a thread of the test reads from
// the start, so nothing that played is lost. The sink plays stereo at 48 kHz
// in signed 16-bit samples, or in 32-bit floats where asked for; either way
// the capture holds signed 16-bit little-endian frames. PulseAudio's pipe
// sink writes silence where nothing plays, so its capture is wall-clock
// time; PipeWire's writes only while a stream plays. Each read is stamped
// with the time it came, which tells when a sample left the sink. (The
// monitor of an idle null sink, by contrast, drops whole stretches of what
// then plays.)
class SoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    // The sink's sample format. PulseAudio's pipe sink writes a pipe's
    // buffer (4096 bytes) at a time while nothing asks for less, so the
    // format sets the period it idles at: 1024 frames (21.3 ms) of 16-bit
    // stereo, 512 (10.7 ms) of float stereo.
    enum class SinkFormat { S16, Float32 };
    // Whether what the sink plays is kept in the capture file, or read and
    // dropped (a server that runs for long and whose output no one reads).
    enum class Recording { Kept, Dropped };
    static constexpr int Rate = 48000;
    static constexpr int Channels = 2;
    // A frame of the capture, whatever the sink's format.
    static constexpr int FrameBytes = 2 * Channels;
    using Clock = std::chrono::steady_clock;

    explicit SoundServer(Kind kind = Kind::PulseAudio, SinkFormat format = SinkFormat::S16,
                         Recording recording = Recording::Kept);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    Kind kind() const { return m_kind; }
    static QString name(Kind kind);
    SinkFormat sinkFormat() const { return m_format; }
    // As PulseAudio names it: "s16le", "float32le".
    static QString formatName(SinkFormat format);
    // Whether the kind's programs are installed.
    static bool isInstalled(Kind kind);

    bool isValid() const { return m_dir.isValid(); }
    // The server's home and runtime folder.
    QString folder() const { return m_dir.path(); }
    // What clients set PULSE_SERVER to; it stays the same when the server is
    // started again.
    QString address() const;
    // What PipeWire's own clients set PIPEWIRE_REMOTE to.
    QString pipewireRemote() const { return m_dir.filePath(QStringLiteral("pipewire-0")); }

    // Starts the server, or starts it again after kill(); the capture goes
    // on in the same file. Empty on success, else what failed.
    QString start();

    // Stopped: its clients' connections stay open, and nothing is answered
    // until it is continued.
    void freeze();
    void thaw();
    // Gone at once, as a crashed server goes: no goodbye to its clients.
    void kill();

    // Everything recorded so far (nothing where it is dropped).
    const CaptureFile &capture() const { return m_capture; }
    // The bytes of capture the sink has played, kept or not.
    qint64 bytesRecorded() const { return m_recorded; }
    // The loudest sample recorded since the last call.
    int loudestSince();
    // When the capture's byte `offset` was read from the sink, if it has
    // been: within a few milliseconds of when the sink played it.
    std::optional<Clock::time_point> readAt(qint64 offset) const;
    // When each read of the sink from `from` until `until` came: a block
    // the sink wrote each, where the reader keeps up.
    std::vector<Clock::time_point> readsBetween(Clock::time_point from, Clock::time_point until) const;

    // pactl on this server; empty on success, else the failure.
    QString pactl(const QStringList &arguments, QByteArray *output = nullptr) const;
    // The server's clients and the streams playing into it, for failure
    // messages.
    QString state() const;
    // The end of the server's log.
    QByteArray log() const;
    // How many cycles of its graph PipeWire has logged as late, a node not
    // done in time (always 0 under PulseAudio, which logs no such thing).
    // A sink late in a cycle drops what the streams gave it for it.
    int lateCycles() const;
    // The period (PulseAudio) or quantum (PipeWire) the sink plays in, as
    // the server states it.
    QString period() const;
    // The block the sink has written most often, in frames: the period it
    // ran at while it played (0 before it has written anything, or where
    // its output is dropped). Or only of the blocks read from `from` until
    // `until`.
    qint64 commonBlockFrames() const;
    qint64 commonBlockFrames(Clock::time_point from, Clock::time_point until) const;

private:
    QString startOnce();
    QProcessEnvironment environment() const;
    QString startProcess(QProcess &process, const QString &program, const QStringList &arguments);
    bool startReading();
    void stopReading();

    Kind m_kind;
    SinkFormat m_format;
    Recording m_recording;
    QTemporaryDir m_dir;
    // PulseAudio alone, or PipeWire, WirePlumber and pipewire-pulse.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    CaptureFile m_capture;
    qint64 m_read = 0;
    std::atomic<qint64> m_recorded{0};
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_stampsMutex;
    std::vector<std::pair<qint64, Clock::time_point>> m_stamps;  // bytes read in all, and when
};

} // namespace testsupport
