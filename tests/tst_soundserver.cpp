// What only the libpulse output shows, through real sound servers: a
// private PulseAudio server and a private PipeWire instance, each recording
// what its sink plays. What every output does (heard whole, cut off, looped,
// the default sound, refusals, a lost server) is tst_soundoutputs's table,
// run through these servers among the other outputs' rigs; here stay the
// write-ahead, which only this output keeps, and the corked stream that lets
// a sink suspend. What was heard is compared with the recording piece by
// piece, so a gap, a clipped start or a missing tail fails.

#include "capture.h"
#include "soundrequests.h"
#include "soundserver.h"
#include "wav.h"

#include "pcmreader.h"
#include "pulseoutput.h"
#include "soundservice.h"
#include "winapi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using testsupport::SoundServer;

Q_DECLARE_METATYPE(SoundServer::Kind)

namespace {

constexpr int Rate = SoundServer::Rate;

// A recording read from memory. The first read on a thread other than the
// one that made it waits `stall` first, as a recording on a slow disk holds
// libpulse's thread when it asks for more of the sound.
class SlowSource final : public winmm::ByteSource {
public:
    SlowSource(QByteArray bytes, std::chrono::milliseconds stall)
        : m_bytes(std::move(bytes)), m_stall(stall), m_maker(std::this_thread::get_id())
    {
    }

    std::size_t read(std::int64_t pos, std::uint8_t *out, std::size_t size) override
    {
        if (!m_stalled && std::this_thread::get_id() != m_maker) {
            m_stalled = true;
            std::this_thread::sleep_for(m_stall);
        }
        if (pos < 0 || pos >= m_bytes.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(size, std::size_t(m_bytes.size() - pos));
        std::memcpy(out, m_bytes.constData() + pos, n);
        return n;
    }

private:
    QByteArray m_bytes;
    std::chrono::milliseconds m_stall{0};
    std::thread::id m_maker;
    bool m_stalled = false;
};

} // namespace

class TestSoundServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cutOffIsWholeWhenLibpulseIsLate_data() { servers(); }
    void cutOffIsWholeWhenLibpulseIsLate();
    void streamCorkedAfterTheLastSound_data() { servers(); }
    void streamCorkedAfterTheLastSound();

private:
    static void servers();
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    std::vector<double> recording(const char *name) const;
    // Plays `name` and returns where in the capture to look for it.
    qint64 play(const char *name, std::uint32_t flags = SND_ASYNC | SND_NODEFAULT);
    // Waits until the sink has played `milliseconds` past `from` (PipeWire's
    // pipe sink writes only while something plays) and a moment more.
    void waitFor(qint64 from, int milliseconds);
    // What `attempt` heard, made again where it came broken while the
    // server logged a late cycle: through PipeWire a node of the graph now
    // and then finishes a cycle late, most often in the first cycle as the
    // graph starts on a busy machine, and a sink late in a cycle drops what
    // the stream gave it for it; PipeWire logs each such cycle ("client too
    // slow"). `again` makes ready for it, at most twice. A break with no
    // late cycle logged stands.
    testsupport::PieceComparison unlessServerLate(const std::function<testsupport::PieceComparison()> &attempt,
                                                  const std::function<void()> &again = {});
    QString describeFailure(const testsupport::PieceComparison &c) const;

    QTemporaryDir m_dir;
    std::unique_ptr<SoundServer> m_server;
    std::unique_ptr<winmm::SoundService> m_service;
};

void TestSoundServer::servers()
{
    QTest::addColumn<SoundServer::Kind>("kind");
    for (auto kind : {SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire})
        QTest::newRow(qPrintable(SoundServer::name(kind))) << kind;
}

void TestSoundServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    testsupport::useHome(m_dir.path());
    qunsetenv("SDL_AUDIODRIVER");
    const QString error = testsupport::writeFiles(m_dir.path(), testsupport::phraseFiles(Rate));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestSoundServer::init()
{
    QFETCH(SoundServer::Kind, kind);
    if (!SoundServer::isInstalled(kind))
        QSKIP(qPrintable(SoundServer::name(kind) + QStringLiteral(" is not installed")));
    m_server = std::make_unique<SoundServer>(kind);
    const QString error = m_server->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("PULSE_SERVER", m_server->address().toLocal8Bit());
    m_service = std::make_unique<winmm::SoundService>();
}

void TestSoundServer::cleanup()
{
    m_service.reset();
    m_server.reset();
}

std::vector<double> TestSoundServer::recording(const char *name) const
{
    return testsupport::recordingOfFile(path(name), Rate);
}

qint64 TestSoundServer::play(const char *name, std::uint32_t flags)
{
    const qint64 from = m_server->bytesRecorded();
    testsupport::request(*m_service, path(name), flags);
    return from;
}

void TestSoundServer::waitFor(qint64 from, int milliseconds)
{
    const qint64 bytes = qint64(Rate) * SoundServer::FrameBytes * milliseconds / 1000;
    if (!QTest::qWaitFor([&] { return m_server->bytesRecorded() >= from + bytes; }, milliseconds + 5000))
        qWarning("the sink played less than %d ms", milliseconds);
    QTest::qWait(300);
}

testsupport::PieceComparison
TestSoundServer::unlessServerLate(const std::function<testsupport::PieceComparison()> &attempt,
                                  const std::function<void()> &again)
{
    for (int tries = 1;; ++tries) {
        const int late = m_server->lateCycles();
        const testsupport::PieceComparison c = attempt();
        if (c.whole() || tries == 3 || m_server->lateCycles() == late)
            return c;
        qWarning("heard broken while the server ran a cycle late (%s); made again", qPrintable(c.describe()));
        if (!QTest::qWaitFor([this] { return !m_service->isPlaying(); }, 10000))
            return c;
        if (again)
            again();
    }
}

QString TestSoundServer::describeFailure(const testsupport::PieceComparison &c) const
{
    return c.describe() + m_server->state();
}

// A cut-off while a long sound plays, the stream full, with libpulse's
// thread held up (for 150 ms) the first time it asks for more of the new
// sound: what the stream was given at the click must carry the sink
// through that, or the new phrase breaks where the click's first write
// ends. The output is driven without the service, so that it can be given
// a recording whose first read on libpulse's thread waits.
void TestSoundServer::cutOffIsWholeWhenLibpulseIsLate()
{
    const winmm::SoundService::Options options;
    winmm::PulseOutput::Settings settings;
    settings.ahead = options.writeAhead;
    std::unique_ptr<winmm::PulseOutput> output = winmm::PulseOutput::load(options.pulseLibrary, settings, [] {});
    QVERIFY(output);
    QVERIFY2(output->ready() == winmm::PulseOutput::Ready::Yes, output->error().c_str());
    winmm::ConverterLibrary converter(options.soxrLibrary);
    const auto reader = [&](const char *name, std::chrono::milliseconds stall) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly)
            ? winmm::PcmReader::open(std::make_unique<SlowSource>(f.readAll(), stall), 1, Rate, converter)
            : nullptr;
    };
    const std::vector<double> reference = recording("phrase.wav");
    const testsupport::PieceComparison c = unlessServerLate([&] {
        const qint64 from = m_server->bytesRecorded();
        output->play(reader("long.wav", 0ms));
        QTest::qWait(700);
        const qint64 cut = m_server->bytesRecorded();
        output->play(reader("phrase.wav", 150ms));
        waitFor(cut, int(reference.size() * 1000 / Rate));
        return testsupport::comparePieces(m_server->capture().since(from), SoundServer::Channels, Rate, reference,
                                          (cut - from) / SoundServer::FrameBytes);
    });
    QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
}

// With the program's own idle delay: about half a second after the last
// sound, no stream of ours runs (corked, or gone), so the sink may suspend.
void TestSoundServer::streamCorkedAfterTheLastSound()
{
    const std::vector<double> reference = recording("short.wav");
    play("short.wav");
    QTRY_VERIFY(!m_service->isPlaying());
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    const auto running = [this] {
        QByteArray inputs;
        m_server->pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &inputs);
        const qsizetype streams = inputs.count("Sink Input #");
        return streams - inputs.count("Corked: yes");
    };
    QVERIFY2(QTest::qWaitFor([&] { return running() == 0; }, 1500),
             qPrintable(QStringLiteral("a stream still runs %1 ms after the last sound").arg(sinceEnd.elapsed())
                        + m_server->state()));
    QVERIFY(!m_service->isDeviceOpen());
}

QTEST_GUILESS_MAIN(TestSoundServer)
#include "tst_soundserver.moc"
