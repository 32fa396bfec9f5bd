// The sound service through real sound servers: a private PulseAudio server
// and a private PipeWire instance, each recording what its sink plays. What
// was heard is compared with the recording piece by piece, so a gap, a
// clipped start or a missing tail fails.

#include "capture.h"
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

// How long a request may take to return: it only hands the request over.
constexpr qint64 RequestMs = 200;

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
    void phrasesAreWhole_data() { servers(); }
    void phrasesAreWhole();
    void clickAfterPauseIsWhole_data() { servers(); }
    void clickAfterPauseIsWhole();
    void cutOffLeavesNothingOfTheOld_data() { servers(); }
    void cutOffLeavesNothingOfTheOld();
    void cutOffIsWholeWhenLibpulseIsLate_data() { servers(); }
    void cutOffIsWholeWhenLibpulseIsLate();
    void loopIsSeamless_data() { servers(); }
    void loopIsSeamless();
    void syncRequestReturnsAtTheEnd_data() { servers(); }
    void syncRequestReturnsAtTheEnd();
    void defaultSoundAndRefusals_data() { servers(); }
    void defaultSoundAndRefusals();
    void streamCorkedAfterTheLastSound_data() { servers(); }
    void streamCorkedAfterTheLastSound();
    void serverGoneAndBack_data();
    void serverGoneAndBack();

private:
    static void servers();
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    std::vector<double> recording(const char *name) const;
    // Plays `name` and returns where in the capture to look for it.
    qint64 play(const char *name, std::uint32_t flags = SND_ASYNC | SND_NODEFAULT);
    // Waits until the sink has played `milliseconds` past `from` (PipeWire's
    // pipe sink writes only while something plays) and a moment more.
    void waitFor(qint64 from, int milliseconds);
    testsupport::PieceComparison heard(qint64 from, const std::vector<double> &reference);
    // Plays `name` to its end and judges what the sink played of it. Through
    // PipeWire a node of the graph now and then finishes a cycle late, most
    // often in the first cycle as the graph starts on a busy machine, and a
    // sink late in a cycle drops what the stream gave it for it; PipeWire
    // logs each such cycle ("client too slow"). A sound heard broken while
    // the server logged one is the server's loss: `again` is made ready
    // (the pause before the click, as before) and the click made once
    // more, at most twice. A break with no late cycle logged stands.
    testsupport::PieceComparison playWhole(const char *name, const std::vector<double> &reference,
                                           const std::function<void()> &again = {});
    // What `attempt` heard, made again so (see playWhole) where the server
    // logged a late cycle while it came broken.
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
    // The client library looks for its settings under the home folder; this
    // one is empty and thrown away.
    for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(folder, QFile::encodeName(m_dir.path()));
    qunsetenv("SDL_AUDIODRIVER");
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"phrase.wav", testsupport::phraseWav(Rate, 1600, 1)},
        {"other.wav", testsupport::phraseWav(Rate, 900, 2)},
        {"long.wav", testsupport::phraseWav(Rate, 6000, 3)},
        {"short.wav", testsupport::phraseWav(Rate, 240, 4)},
        {"shortspoken.wav", testsupport::phraseWav(22050, 260, 6)},
        // The recordings are spoken at 22050 Hz.
        {"spoken.wav", testsupport::phraseWav(22050, 1400, 5)},
    };
    for (const auto &file : files) {
        QFile f(path(file.name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.bytes);
    }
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
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return testsupport::recordingAt(f.readAll(), Rate);
}

qint64 TestSoundServer::play(const char *name, std::uint32_t flags)
{
    const qint64 from = m_server->bytesRecorded();
    QElapsedTimer timer;
    timer.start();
    const std::int32_t started = m_service->play(QFile::encodeName(path(name)).constData(), flags);
    const qint64 took = timer.elapsed();
    if (started != 1)
        qWarning("the request for %s was refused", name);
    if (took > RequestMs)
        qWarning("the request for %s took %lld ms", name, took);
    return from;
}

void TestSoundServer::waitFor(qint64 from, int milliseconds)
{
    const qint64 bytes = qint64(Rate) * SoundServer::FrameBytes * milliseconds / 1000;
    if (!QTest::qWaitFor([&] { return m_server->bytesRecorded() >= from + bytes; }, milliseconds + 5000))
        qWarning("the sink played less than %d ms", milliseconds);
    QTest::qWait(300);
}

testsupport::PieceComparison TestSoundServer::heard(qint64 from, const std::vector<double> &reference)
{
    return testsupport::comparePieces(m_server->capture().since(from), SoundServer::Channels, Rate, reference);
}

testsupport::PieceComparison TestSoundServer::playWhole(const char *name, const std::vector<double> &reference,
                                                        const std::function<void()> &again)
{
    return unlessServerLate(
        [&] {
            const qint64 from = play(name);
            waitFor(from, int(reference.size() * 1000 / Rate));
            return heard(from, reference);
        },
        again);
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

// Phrases one after another, each played to its end: each heard whole.
void TestSoundServer::phrasesAreWhole()
{
    for (const char *name : {"phrase.wav", "spoken.wav", "short.wav", "phrase.wav", "other.wav"}) {
        const std::vector<double> reference = recording(name);
        const testsupport::PieceComparison c = playWhole(name, reference);
        QVERIFY2(c.whole(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + describeFailure(c)));
        QTRY_VERIFY(!m_service->isPlaying());
    }
}

// After a pause long enough for the stream to be let go of, the next click
// is heard from its first syllable.
void TestSoundServer::clickAfterPauseIsWhole()
{
    m_service->setIdleClose(100ms);
    const std::vector<double> reference = recording("other.wav");
    const auto pause = [this] {
        QTRY_VERIFY(!m_service->isDeviceOpen());
        QTest::qWait(2000);
    };
    for (int i = 0; i < 2; ++i) {
        const testsupport::PieceComparison c = playWhole("other.wav", reference, pause);
        QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
        pause();
    }
}

// A click while a phrase plays, judged as the ear does: the new phrase
// begins at once, within two of the servers' longest periods of the click
// (not after what was queued of the old one), is heard whole, and nothing
// of the old one follows it (mixed in, it would break the pieces, and the
// tail after the new phrase is quiet), whether it is longer than what the
// stream held of the old one or much shorter.
void TestSoundServer::cutOffLeavesNothingOfTheOld()
{
    for (const char *name : {"phrase.wav", "short.wav"}) {
        const std::vector<double> reference = recording(name);
        QByteArray capture;
        qint64 cutFrame = 0;
        const testsupport::PieceComparison c = unlessServerLate([&] {
            const qint64 from = play("long.wav");
            QTest::qWait(700);
            const qint64 cut = play(name);
            waitFor(cut, int(reference.size() * 1000 / Rate) + 1000);
            capture = m_server->capture().since(from);
            cutFrame = (cut - from) / SoundServer::FrameBytes;
            return testsupport::comparePieces(capture, SoundServer::Channels, Rate, reference, cutFrame);
        });
        const QString what = QString::fromLatin1(name) + QStringLiteral(": ");
        QVERIFY2(c.whole(), qPrintable(what + describeFailure(c)));
        constexpr qint64 longestPeriod = 2048;  // PipeWire's longest quantum; PulseAudio's sink runs shorter
        const qint64 late = c.startFrame - cutFrame;
        QVERIFY2(late <= 2 * longestPeriod,
                 qPrintable(what + QStringLiteral("began %1 ms after the click").arg(late * 1000 / Rate)));
        const qint64 end = (c.startFrame + qint64(reference.size())) * SoundServer::FrameBytes;
        const int after = testsupport::loudest(capture.mid(end + 4 * SoundServer::FrameBytes));
        QVERIFY2(after < 300, qPrintable(what + QStringLiteral("after it, the loudest sample is %1").arg(after)));
        QTRY_VERIFY(!m_service->isPlaying());
    }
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

// A loop goes round with nothing missing or doubled at the wrap, at the
// stream's rate and at another, whose conversion runs on across the wrap.
void TestSoundServer::loopIsSeamless()
{
    for (const char *name : {"short.wav", "shortspoken.wav"}) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        // The file's samples six times over, as one recording.
        const QByteArray samples = wav.mid(44);
        QByteArray rounds = wav.left(44) + samples.repeated(6);
        qToLittleEndian<quint32>(quint32(samples.size() * 6), rounds.data() + 40);
        const std::vector<double> reference = testsupport::recordingAt(rounds, Rate);
        const testsupport::PieceComparison c = unlessServerLate([&] {
            const qint64 from = play(name, SND_ASYNC | SND_NODEFAULT | SND_LOOP);
            waitFor(from, int(reference.size() * 1000 / Rate) + 200);
            m_service->play(nullptr, SND_ASYNC);
            return heard(from, reference);
        });
        QVERIFY2(c.whole(), qPrintable(QLatin1String(name) + QStringLiteral(": ") + describeFailure(c)));
        QTRY_VERIFY(!m_service->isPlaying());
    }
}

// Without SND_ASYNC the request returns once the sound has played out: all
// of it has left the sink by then, or nearly (the sink's own latency).
void TestSoundServer::syncRequestReturnsAtTheEnd()
{
    const std::vector<double> reference = recording("other.wav");
    const qint64 from = m_server->bytesRecorded();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_service->play(QFile::encodeName(path("other.wav")).constData(), SND_NODEFAULT), 1);
    const qint64 took = timer.elapsed();
    const qint64 length = qint64(reference.size()) * 1000 / Rate;
    QVERIFY2(took >= length - 100, qPrintable(QStringLiteral("returned after %1 of %2 ms").arg(took).arg(length)));
    QVERIFY(!m_service->isPlaying());
    waitFor(from, int(length));
    const testsupport::PieceComparison c = heard(from, reference);
    QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
}

// A name that names no playable file plays the default sound unless told
// not to; a file that is no WAV file is refused.
void TestSoundServer::defaultSoundAndRefusals()
{
    QFile junk(path("junk.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    QCOMPARE(m_service->play(QFile::encodeName(path("junk.wav")).constData(), SND_ASYNC | SND_NODEFAULT), 0);
    QCOMPARE(m_service->play(QFile::encodeName(path("missing.wav")).constData(), SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(!m_service->isPlaying());
    m_server->loudestSince();
    QCOMPARE(m_service->play(QFile::encodeName(path("missing.wav")).constData(), SND_ASYNC), 1);
    int loudest = 0;
    QTRY_VERIFY_WITH_TIMEOUT((loudest = std::max(loudest, m_server->loudestSince())) > 3000, 5000);
    QTRY_VERIFY(!m_service->isPlaying());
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

enum class Outage { KilledWhileIdle, KilledWhileReady, KilledWhilePlaying, FrozenWhilePlaying };
Q_DECLARE_METATYPE(Outage)

void TestSoundServer::serverGoneAndBack_data()
{
    QTest::addColumn<SoundServer::Kind>("kind");
    QTest::addColumn<Outage>("outage");
    for (auto kind : {SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire}) {
        const QString server = SoundServer::name(kind);
        for (const auto &[outage, name] : {std::pair{Outage::KilledWhileIdle, "killed while idle"},
                                           std::pair{Outage::KilledWhileReady, "killed while the stream is ready"},
                                           std::pair{Outage::KilledWhilePlaying, "killed while playing"},
                                           std::pair{Outage::FrozenWhilePlaying, "stopped while playing"}})
            QTest::newRow(qPrintable(server + QStringLiteral(", ") + QLatin1String(name))) << kind << outage;
    }
}

// The server goes away (or stops answering) and comes back: the clicks
// meanwhile return at once, and the next click after it is back is heard
// whole.
void TestSoundServer::serverGoneAndBack()
{
    QFETCH(Outage, outage);
    m_service->setIdleClose(200ms);
    const std::vector<double> reference = recording("phrase.wav");
    qint64 from = play("phrase.wav");
    waitFor(from, int(reference.size() * 1000 / Rate));
    QTRY_VERIFY(!m_service->isPlaying());
    if (outage == Outage::KilledWhileReady)
        QTRY_VERIFY(!m_service->isDeviceOpen());
    if (outage == Outage::KilledWhilePlaying || outage == Outage::FrozenWhilePlaying) {
        play("long.wav");
        QTest::qWait(500);
    }
    if (outage == Outage::FrozenWhilePlaying) {
        m_server->freeze();
        for (int i = 0; i < 3; ++i)
            play("phrase.wav");
        QTest::qWait(500);
        m_server->thaw();
    } else {
        m_server->kill();
        for (int i = 0; i < 3; ++i)
            play("phrase.wav");
        QTest::qWait(300);
        const QString error = m_server->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->isPlaying(), 10000);
    const testsupport::PieceComparison c =
        playWhole("phrase.wav", reference, [this] { QTRY_VERIFY(!m_service->isDeviceOpen()); });
    QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
}

QTEST_GUILESS_MAIN(TestSoundServer)
#include "tst_soundserver.moc"
