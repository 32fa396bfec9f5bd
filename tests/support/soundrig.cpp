#include "soundrig.h"

#include "alsacard.h"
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
        // Where the server has gone, the service turns to ALSA: the
        // system's own, not the ALSA card's, which would hear what this
        // server should once it is back.
        qunsetenv("ALSA_CONFIG_PATH");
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

// The ALSA output, through ALSA's default device made the card of
// alsacard.h: the file plug-in over the null device, writing to a FIFO read
// at a card's pace. What is written reaches the capture later than on a
// card: the plug-in keeps the output's whole buffer (200 ms) back, and the
// pipe holds more behind it (its size, 64 KiB by default: 341 ms), so the
// card's latency is over half a second, and that is its period here. At a
// cut-off the plug-in writes out what it held, which a card drops: up to a
// buffer of the old sound is heard after the click, within that latency,
// and then the new one.
class AlsaCardRig final : public SoundRig {
public:
    AlsaCardRig()
    {
        // A write to the FIFO once it is unplugged fails, and must not end
        // the process.
        std::signal(SIGPIPE, SIG_IGN);
    }

    QString start() override
    {
        if (m_card) {
            if (!m_unplugged)
                return {};
            m_unplugged = !m_card->plugIn();
            return m_unplugged ? QStringLiteral("the card's FIFO cannot be made again") : QString();
        }
        if (!m_dir.isValid())
            return QStringLiteral("no folder for the card");
        QString error;
        m_card = AlsaCard::start(m_dir.path(), &error);
        if (!m_card)
            return error;
        m_latencyFrames = qint64(Rate) * OutputBufferMs / 1000 + m_card->pipeFrames();
        return {};
    }
    void pointAt() override { m_card->pointAt(); }
    qint64 bytesPlayed() const override { return m_card->bytesRecorded() / FrameBytes * FrameBytes; }
    QByteArray playedSince(qint64 from) const override { return m_card->capture().since(from); }
    // Unplugged, the FIFO fails the plug-in's write, which the output then
    // reports as its device lost, and it cannot be opened until plugged in.
    void lose() override { m_unplugged = m_card->unplug(); }
    void freeze() override { m_card->hang(); }
    void thaw() override { m_card->resume(); }
    qint64 periodFrames() const override { return m_latencyFrames; }
    QString endUnseen() const override
    {
        return QStringLiteral("the card's FIFO holds %1 ms past the device, which the ALSA output cannot see: "
                              "a sound it says has played out is heard up to that much later")
            .arg(m_card->pipeFrames() * 1000 / Rate);
    }
    // The service's longest retry pause.
    std::chrono::milliseconds backWithin() const override { return 4s; }

private:
    // The buffer the ALSA output asks its device for (its Settings::ahead).
    static constexpr int OutputBufferMs = 200;

    QTemporaryDir m_dir;
    std::unique_ptr<AlsaCard> m_card;
    qint64 m_latencyFrames = 0;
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
    rigs.append({QStringLiteral("ALSA card"), [] { return QString(); }, [] { return std::make_unique<AlsaCardRig>(); }});
    return rigs;
}

} // namespace testsupport
