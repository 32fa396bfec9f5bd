// The sound service on a machine with no sound server: its ALSA output on a
// card made of ALSA's own plug-ins (support/alsacard.h), whose FIFO the test
// reads at the card's pace. What was heard is compared with the recording
// piece by piece, so a gap, a clipped start or a missing tail fails. The
// card plays what it is given in order but delays it (see alsacard.h), so
// how soon a sound starts is the benchmarks' business, not this test's.

#include "alsacard.h"
#include "capture.h"
#include "eventloop.h"
#include "soundrequests.h"
#include "soundserver.h"
#include "wav.h"

#include "alsaoutput.h"
#include "soundservice.h"
#include "winapi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;
using testsupport::AlsaCard;

namespace {

constexpr int Rate = AlsaCard::Rate;

} // namespace

class TestAlsaOutput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void alsaUnlessADriverIsNamed_data();
    void alsaUnlessADriverIsNamed();
    void phrasesAreWhole();
    void cutOffLeavesNothingOfTheOld();
    void loopIsSeamless();
    void deviceClosesWhenIdleAndOpensAgain();
    void hungDeviceHoldsUpNoRequest();
    void noDeviceIsSilentAndSaidOnce_data();
    void noDeviceIsSilentAndSaidOnce();
    void noDeviceThenTheCard();
    void lostDeviceIsLetGoOf();

private:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    std::vector<double> recording(const char *name) const;
    // Plays `name` and returns where in the capture to look for it.
    qint64 play(const char *name, std::uint32_t flags = SND_ASYNC | SND_NODEFAULT);
    // Waits until the card has played `milliseconds` past `from`, and what
    // it held besides.
    void waitFor(qint64 from, int milliseconds);
    testsupport::PieceComparison heard(qint64 from, const std::vector<double> &reference) const;
    // Plays `name` until it is heard whole, once the retry pause after a
    // failed open has passed; false if it never is.
    bool playUntilHeard(const char *name);
    // Frames the card holds before it plays them: the output's buffer,
    // which the file plug-in keeps back, and the pipe.
    qint64 heldFrames() const;

    QTemporaryDir m_dir;
    std::unique_ptr<AlsaCard> m_card;
    std::unique_ptr<winmm::SoundService> m_service;
};

void TestAlsaOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The card's reader stops before the output's writer at the end of a
    // test: the write then fails, and must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // libpulse is tried first.
    testsupport::useHome(m_dir.path());
    const QString error = testsupport::writeFiles(m_dir.path(), testsupport::phraseFiles(Rate));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestAlsaOutput::init()
{
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(folder));
    QString error;
    m_card = AlsaCard::start(folder, &error);
    QVERIFY2(m_card, qPrintable(error));
    m_service = std::make_unique<winmm::SoundService>();
}

void TestAlsaOutput::cleanup()
{
    m_service.reset();
    m_card.reset();
}

std::vector<double> TestAlsaOutput::recording(const char *name) const
{
    return testsupport::recordingOfFile(path(name), Rate);
}

qint64 TestAlsaOutput::play(const char *name, std::uint32_t flags)
{
    const qint64 from = m_card->bytesRecorded();
    testsupport::request(*m_service, path(name), flags);
    return from;
}

qint64 TestAlsaOutput::heldFrames() const
{
    return qint64(Rate) * winmm::AlsaOutput::Settings{}.ahead.count() / 1000 + m_card->pipeFrames();
}

void TestAlsaOutput::waitFor(qint64 from, int milliseconds)
{
    const qint64 bytes = (qint64(Rate) * milliseconds / 1000 + heldFrames()) * AlsaCard::FrameBytes;
    if (!QTest::qWaitFor([&] { return m_card->bytesRecorded() >= from + bytes; }, milliseconds + 10000))
        qWarning("the card played less than %d ms", milliseconds);
    QTest::qWait(200);
}

testsupport::PieceComparison TestAlsaOutput::heard(qint64 from, const std::vector<double> &reference) const
{
    return testsupport::comparePieces(m_card->capture().since(from), AlsaCard::Channels, Rate, reference);
}

bool TestAlsaOutput::playUntilHeard(const char *name)
{
    const std::vector<double> reference = recording(name);
    for (int tries = 0; tries < 10; ++tries) {
        const qint64 from = play(name);
        waitFor(from, int(reference.size() * 1000 / Rate));
        if (heard(from, reference).whole())
            return true;
    }
    return false;
}

// Where no sound server answers, the service plays through ALSA unless the
// user names a driver of SDL's, an empty name being none; a named driver is
// honoured, and the card then hears nothing.
void TestAlsaOutput::alsaUnlessADriverIsNamed_data()
{
    QTest::addColumn<QByteArray>("driver");  // null: unset
    QTest::addColumn<bool>("throughAlsa");
    QTest::newRow("SDL_AUDIODRIVER unset") << QByteArray() << true;
    QTest::newRow("SDL_AUDIODRIVER empty") << QByteArray("") << true;
    QTest::newRow("SDL_AUDIODRIVER=dummy") << QByteArray("dummy") << false;
}

void TestAlsaOutput::alsaUnlessADriverIsNamed()
{
    QFETCH(QByteArray, driver);
    QFETCH(bool, throughAlsa);
    if (driver.isNull())
        qunsetenv("SDL_AUDIODRIVER");
    else
        qputenv("SDL_AUDIODRIVER", driver);
    const std::vector<double> reference = recording("other.wav");
    const qint64 from = play("other.wav");
    QVERIFY(m_service->isDeviceOpen());
    waitFor(from, int(reference.size() * 1000 / Rate));
    const testsupport::PieceComparison c = heard(from, reference);
    if (throughAlsa)
        QVERIFY2(c.whole(), qPrintable(c.describe()));
    else
        QVERIFY2(!c.started, qPrintable(c.describe()));
    m_service.reset();
    qunsetenv("SDL_AUDIODRIVER");
}

// Phrases one after another, each played to its end: each heard whole.
void TestAlsaOutput::phrasesAreWhole()
{
    for (const char *name : {"phrase.wav", "spoken.wav", "short.wav", "phrase.wav", "other.wav"}) {
        const std::vector<double> reference = recording(name);
        const qint64 from = play(name);
        waitFor(from, int(reference.size() * 1000 / Rate));
        const testsupport::PieceComparison c = heard(from, reference);
        QVERIFY2(c.whole(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + c.describe()));
        QTRY_VERIFY(!m_service->isPlaying());
    }
}

// A click while a phrase plays: the new phrase is heard whole, and nothing
// of the old one follows it (mixed in, it would break the pieces, and the
// tail after the new phrase is quiet), whether it is longer than what the
// device held of the old one or much shorter. Of the old phrase, no more is
// heard after the click than the card held of it then: the rest is never
// written.
void TestAlsaOutput::cutOffLeavesNothingOfTheOld()
{
    for (const char *name : {"phrase.wav", "short.wav"}) {
        const std::vector<double> reference = recording(name);
        const qint64 from = play("long.wav");
        QTest::qWait(700);
        const qint64 cut = play(name);
        waitFor(cut, int(reference.size() * 1000 / Rate) + 1000);
        const QByteArray capture = m_card->capture().since(from);
        const qint64 cutFrame = (cut - from) / AlsaCard::FrameBytes;
        const testsupport::PieceComparison c
            = testsupport::comparePieces(capture, AlsaCard::Channels, Rate, reference, cutFrame);
        const QString what = QString::fromLatin1(name) + QStringLiteral(": ");
        QVERIFY2(c.whole(), qPrintable(what + c.describe()));
        // The old phrase is never silent: what sounds between the click and
        // the new phrase is of it (a late writer leaves silence there).
        constexpr qint64 block = Rate / 200;
        qint64 old = 0;
        for (qint64 at = cutFrame; at + block <= c.startFrame; at += block) {
            const QByteArray frames = capture.mid(at * AlsaCard::FrameBytes, block * AlsaCard::FrameBytes);
            if (testsupport::loudest(frames) > 1000)
                old += block;
        }
        const qint64 period = winmm::SoundService::Options{}.bufferFrames;
        QVERIFY2(old <= heldFrames() + 2 * period,
                 qPrintable(what + QStringLiteral("%1 ms of the old phrase after the click, the card holding %2 ms")
                                       .arg(old * 1000 / Rate)
                                       .arg(heldFrames() * 1000 / Rate)));
        const qint64 end = (c.startFrame + qint64(reference.size())) * AlsaCard::FrameBytes;
        const int after = testsupport::loudest(capture.mid(end + 4 * AlsaCard::FrameBytes));
        QVERIFY2(after < 300, qPrintable(what + QStringLiteral("after it, the loudest sample is %1").arg(after)));
        QTRY_VERIFY(!m_service->isPlaying());
    }
}

// A loop goes round with nothing missing or doubled at the wrap, at the
// device's rate and at another, whose conversion runs on across the wrap.
void TestAlsaOutput::loopIsSeamless()
{
    for (const char *name : {"short.wav", "shortspoken.wav"}) {
        const std::vector<double> reference = testsupport::loopedRecordingOfFile(path(name), 6, Rate);
        QVERIFY(!reference.empty());
        const qint64 from = play(name, SND_ASYNC | SND_NODEFAULT | SND_LOOP);
        // Stopped once the card has played the six rounds.
        QTest::qWait(int(reference.size() * 1000 / Rate) + 100);
        m_service->play(nullptr, SND_ASYNC);
        waitFor(from, int(reference.size() * 1000 / Rate));
        const testsupport::PieceComparison c = heard(from, reference);
        QVERIFY2(c.whole(), qPrintable(QLatin1String(name) + QStringLiteral(": ") + c.describe()));
        QTRY_VERIFY(!m_service->isPlaying());
    }
}

// The device is let go of after the idle delay, and the next click opens
// it again and is heard whole.
void TestAlsaOutput::deviceClosesWhenIdleAndOpensAgain()
{
    m_service->setIdleClose(100ms);
    QVERIFY(playUntilHeard("other.wav"));
    QTRY_VERIFY(!m_service->isDeviceOpen());
    QVERIFY(playUntilHeard("other.wav"));
}

// A card that stops taking frames holds up the output's thread, and at
// most the service's (while it closes the device), never the caller:
// requests return and replace one another while it hangs, and once it
// plays again the latest is heard whole, and none of those before it.
void TestAlsaOutput::hungDeviceHoldsUpNoRequest()
{
    const std::vector<double> latest = recording("phrase.wav");
    const std::vector<double> replaced = recording("other.wav");
    const qint64 from = play("long.wav", SND_ASYNC | SND_NODEFAULT | SND_LOOP);
    QTRY_VERIFY(testsupport::loudest(m_card->capture().since(from)) > 3000);
    m_card->hang();
    QVERIFY(testsupport::eventually([this] { return m_card->writerWaits(); }));

    const auto requests = [this] {
        QCOMPARE(m_service->play(QFile::encodeName(path("other.wav")).constData(), SND_ASYNC | SND_NODEFAULT), 1);
        QCOMPARE(m_service->play(" ", SND_ASYNC | SND_NODEFAULT), 0);
        QCOMPARE(m_service->play(QFile::encodeName(path("missing.wav")).constData(), SND_ASYNC | SND_LOOP), 1);
        QCOMPARE(m_service->play(QFile::encodeName(path("other.wav")).constData(), SND_ASYNC | SND_NODEFAULT), 1);
    };
    // While the output's thread waits to write.
    requests();
    QVERIFY(m_service->isPlaying());
    // While the service's thread waits for it too, closing the device.
    m_service->setIdleClose(0ms);
    QCOMPARE(m_service->play(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(testsupport::eventually([this] { return !m_service->isDeviceOpen(); }));
    m_service->setIdleClose(10s);
    requests();
    const qint64 resumed = m_card->bytesRecorded();
    QCOMPARE(m_service->play(QFile::encodeName(path("phrase.wav")).constData(), SND_ASYNC | SND_NODEFAULT), 1);

    m_card->resume();
    waitFor(resumed, int(latest.size() * 1000 / Rate));
    const testsupport::PieceComparison c = heard(resumed, latest);
    QVERIFY2(c.whole(), qPrintable(c.describe()));
    const testsupport::PieceComparison notHeard = heard(resumed, replaced);
    QVERIFY2(!notHeard.started, qPrintable(notHeard.describe()));
}

// With no sound device to be had, requests are taken, play nothing, and the
// service says so once on stderr; ALSA itself says nothing.
void TestAlsaOutput::noDeviceIsSilentAndSaidOnce_data()
{
    QTest::addColumn<QByteArray>("config");  // ALSA's; null for the system's own
    QTest::addColumn<QByteArray>("driver");  // SDL_AUDIODRIVER; null: unset
    QTest::newRow("no default device") << QByteArray("# no cards, no devices\n") << QByteArray();
    QTest::newRow("a card that is not there") << AlsaCard::configDefining("type hw\ncard 9") << QByteArray();
    QTest::newRow("a card that is not there, SDL_AUDIODRIVER empty")
        << AlsaCard::configDefining("type hw\ncard 9") << QByteArray("");
    QTest::newRow("the system's configuration, no card") << QByteArray() << QByteArray();
}

void TestAlsaOutput::noDeviceIsSilentAndSaidOnce()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, driver);
    if (config.isNull() && QFile::exists(QStringLiteral("/dev/snd")))
        QSKIP("this machine has a sound card");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ALSA_CONFIG_PATH"));
    env.remove(QStringLiteral("SDL_AUDIODRIVER"));
    if (!config.isNull()) {
        const QString file = m_dir.filePath(QStringLiteral("no-device.conf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(config);
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), file);
    }
    if (!driver.isNull())
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QString::fromLatin1(driver));
    const QString error = testsupport::clicksWithNoDevice(env, path("other.wav"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A card that comes after a click found none is played on at a later click.
void TestAlsaOutput::noDeviceThenTheCard()
{
    const QString none = m_dir.filePath(QStringLiteral("none.conf"));
    QFile f(none);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AlsaCard::configDefining("type hw\ncard 9"));
    f.close();
    const QByteArray card = qgetenv("ALSA_CONFIG_PATH");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(none));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_service->play(QFile::encodeName(path("other.wav")).constData(), SND_ASYNC | SND_NODEFAULT), 1);
        QVERIFY(!m_service->isDeviceOpen());
        QVERIFY(!m_service->isPlaying());
    }
    qputenv("ALSA_CONFIG_PATH", card);
    QVERIFY(playUntilHeard("other.wav"));
}

// A device that goes away while it plays is let go of, and a sound once it
// is back is heard. The card above cannot fail a write, so the device here
// is ALSA's pulse plug-in, whose private PulseAudio server is killed under
// it; the service is told to leave libpulse aside and play through ALSA.
void TestAlsaOutput::lostDeviceIsLetGoOf()
{
    using testsupport::SoundServer;
    if (!SoundServer::isInstalled(SoundServer::Kind::PulseAudio))
        QSKIP("PulseAudio is not installed");
    if (!QFile::exists(QStringLiteral(PRATLUX_ALSA_PLUGIN_DIR "/libasound_module_pcm_pulse.so")))
        QSKIP("ALSA's pulse plug-in (libasound2-plugins) is not installed");
    SoundServer server(SoundServer::Kind::PulseAudio);
    QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString config = m_dir.filePath(QStringLiteral("pulse-plugin.conf"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AlsaCard::configDefining("type pulse"));
    f.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    winmm::SoundService::Options options;
    options.pulseLibrary = nullptr;
    m_service = std::make_unique<winmm::SoundService>(options);

    server.loudestSince();
    play("long.wav", SND_ASYNC | SND_NODEFAULT | SND_LOOP);
    QVERIFY(m_service->isDeviceOpen());
    QVERIFY2(QTest::qWaitFor([&server] { return server.loudestSince() > 3000; }, 10000), server.log().constData());
    server.kill();
    QVERIFY(testsupport::eventually([this] { return !m_service->isDeviceOpen(); }));
    QVERIFY(!m_service->isPlaying());

    error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    bool heard = false;
    for (int tries = 0; tries < 20 && !heard; ++tries) {
        play("other.wav");
        heard = QTest::qWaitFor([&server] { return server.loudestSince() > 3000; }, 1000);
    }
    QVERIFY2(heard, server.log().constData());
}

QTEST_GUILESS_MAIN(TestAlsaOutput)
#include "tst_alsaoutput.moc"
