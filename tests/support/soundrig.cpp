#include "soundrig.h"

#include "capture.h"
#include "fifodevice.h"
#include "soundserver.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// libpulse's output, through a private PulseAudio or PipeWire server.
class ServerRig final : public SoundRig {
public:
    explicit ServerRig(SoundServer::Kind kind) : m_server(kind) {}

    QString start() override { return m_server.start(); }
    void pointAt() override
    {
        qunsetenv("SDL_AUDIODRIVER");
        qputenv("PULSE_SERVER", m_server.address().toLocal8Bit());
    }
    qint64 bytesPlayed() const override { return m_server.bytesRecorded(); }
    QByteArray playedSince(qint64 from) const override { return m_server.capture().since(from); }
    void lose() override { m_server.kill(); }
    void freeze() override { m_server.freeze(); }
    void thaw() override { m_server.thaw(); }
    // PipeWire's longest quantum; PulseAudio's sink runs shorter.
    qint64 periodFrames() const override { return 2048; }
    std::chrono::milliseconds backWithin() const override { return 0ms; }
    int lateCycles() const override { return m_server.lateCycles(); }
    QString state() const override { return m_server.state(); }

private:
    SoundServer m_server;
};

// The plain output, SDL2's audio, through its "disk" driver writing one
// device buffer at a time to a FIFO, at the pace a sound card takes them.
class DeviceRig final : public SoundRig {
public:
    DeviceRig() : m_fifo(m_dir.path())
    {
        // A write to the FIFO once it is unplugged fails, and must not end
        // the process.
        std::signal(SIGPIPE, SIG_IGN);
    }

    QString start() override
    {
        if (!m_dir.isValid() || !m_fifo.isValid())
            return QStringLiteral("no FIFO for the device in ") + m_dir.path();
        const bool started = m_unplugged ? m_fifo.plugIn() : m_fifo.startReading();
        m_unplugged = false;
        return started ? QString() : QStringLiteral("the device's FIFO cannot be read");
    }
    void pointAt() override
    {
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_fifo.path()));
        // The driver then waits a device buffer's time between buffers.
        qunsetenv("SDL_DISKAUDIODELAY");
    }
    qint64 bytesPlayed() const override { return QFileInfo(m_fifo.copyPath()).size() / FrameBytes * FrameBytes; }
    QByteArray playedSince(qint64 from) const override { return CaptureFile(m_fifo.copyPath()).since(from); }
    void lose() override { m_unplugged = m_fifo.unplug(); }
    void freeze() override { m_fifo.pause(); }
    void thaw() override { m_fifo.resume(); }
    // The driver writes through a stdio buffer of a page, 1024 frames, which
    // holds two device buffers of 512.
    qint64 periodFrames() const override { return 1024; }
    // The service's longest retry pause.
    std::chrono::milliseconds backWithin() const override { return 4s; }

private:
    QTemporaryDir m_dir;
    FifoDevice m_fifo;
    bool m_unplugged = false;
};

QString missingServer(SoundServer::Kind kind)
{
    return SoundServer::isInstalled(kind) ? QString() : SoundServer::name(kind) + QStringLiteral(" is not installed");
}

} // namespace

QList<SoundRigKind> soundRigs()
{
    QList<SoundRigKind> rigs;
    for (const auto kind : {SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire}) {
        rigs.append({SoundServer::name(kind), [kind] { return missingServer(kind); },
                     [kind] { return std::make_unique<ServerRig>(kind); }});
    }
    rigs.append({QStringLiteral("sound card"), [] { return QString(); }, [] { return std::make_unique<DeviceRig>(); }});
    return rigs;
}

} // namespace testsupport
