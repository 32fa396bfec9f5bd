// The sound service (sndPlaySoundA) through its plain output against SDL's
// "disk" audio driver, which writes what the output plays to a file, one
// device buffer at a time: what was requested is what is heard. What every
// output does (heard whole, cut off, looped, the default sound, refusals, a
// lost device) is tst_soundoutputs's table, which runs through this output
// too; here stay what only SDL's device shows (opened at the first sound,
// paused, held by one service, closed and opened again, missing, hung) and
// every encoding a recording may have, which the one reader decodes alike
// for every output.
//
// The fixtures are WAV files of sine tones, each of its own frequency. The
// capture is cut into 20 ms windows, each labelled silent or with the
// fixture tone (or the default sound's partial) that dominates it, and each
// row states the sounds it must hear, in order, and how long each lasts.
// The tests wait for the capture to show something, never for a time, and
// assert no timing.
//
// A FIFO in place of the driver's output file makes a device that hangs at
// the test's command, as a sound server that has been stopped does.

#include "soundservice.h"
#include "winmm.h"

#include "capture.h"
#include "damagedrecordings.h"
#include "eventloop.h"
#include "fifodevice.h"
#include "soundrequests.h"
#include "wav.h"
#include "wavcases.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <limits>
#include <memory>

using namespace std::chrono_literals;
using winmm::SND_ASYNC;
using winmm::SND_LOOP;
using winmm::SND_NODEFAULT;
using winmm::SND_SYNC;
using winmm::sndPlaySoundA;
using winmm::systemSoundService;
using testsupport::eventually;
using testsupport::FifoDevice;
using testsupport::pcmLayout;
using testsupport::threadWaitsIn;
using testsupport::ToneCapture;
using testsupport::toneWav;
using testsupport::WavLayout;

namespace {

// What a capture window can be labelled with: silence, a fixture's tone,
// the default sound's partial, or something else.
enum Label : int { Silence = ToneCapture::Silence, A1, A2, B, L, Chime, Other };
const double labelHz[] = {0, 400, 600, 1800, 2600, winmm::SoundService::DefaultSoundPartialHz[0]};

QList<ToneCapture::KnownTone> knownTones()
{
    return {{QStringLiteral("A1"), labelHz[A1]},
            {QStringLiteral("A2"), labelHz[A2]},
            {QStringLiteral("B"), labelHz[B]},
            {QStringLiteral("L"), labelHz[L]},
            {QStringLiteral("chime"), labelHz[Chime]}};
}

int windowsOf(int ms) { return ToneCapture::windowsOf(ms); }

// A sound expected in the capture, and for how many windows it is heard.
struct Heard {
    Label label = Silence;
    int atLeast = 0;
    int atMost = std::numeric_limits<int>::max();
};
Heard any(Label label) { return {label}; }
// Heard whole, once: as long as its file, give or take a window.
Heard whole(Label label, int ms) { return {label, windowsOf(ms) - 1, windowsOf(ms) + 1}; }

} // namespace

Q_DECLARE_METATYPE(QList<Heard>)
Q_DECLARE_METATYPE(WavLayout)

class TestSoundService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fileIsHeardOnce_data();
    void fileIsHeardOnce();
    void slowDecodingStopsWhatPlaysAtOnce();
    void deviceIsPausedWhileNothingPlays();
    void oneServiceHoldsTheDevice();
    void deviceClosesWhenIdleAndOpensAgain();
    void noSoundCardKeepsStderrQuiet_data();
    void noSoundCardKeepsStderrQuiet();
    void noDeviceIsSilentAndHarmless();
    void noLibraryIsSilentAndHarmless_data();
    void noLibraryIsSilentAndHarmless();
    void requestsReturnWhileTheDeviceOpens();
    void requestsReturnWhileTheDevicePlaysAndCloses();
    void destructionLeavesAHungDeviceBehind();

private:
    QByteArray path(const QString &file) const { return QFile::encodeName(m_dir.filePath(file)); }
    void writeFile(const QString &file, const QByteArray &bytes) const;
    void requestsPlayNothing(winmm::SoundService &service) const;
    bool captureOpened();
    // Waits until `capture` from window `from` on holds the sounds
    // `expected` (leading silence aside), then at least `silentMs` of
    // silence, and says how what was heard differs from what was expected,
    // each sound's length included: nothing when it does not.
    static QString hear(ToneCapture &capture, int from, const QList<Heard> &expected, int silentMs = 200);
    QString hear(int from, const QList<Heard> &expected, int silentMs = 200)
    {
        return hear(*m_capture, from, expected, silentMs);
    }
    // Waits until `capture` from window `from` on ends in `label` for
    // `windows` windows in a row.
    static bool waitToHearRun(ToneCapture &capture, int from, Label label, int windows);
    // Plays A and waits until its second tone is heard, so that a request
    // made then cuts it off; `from` is the window that A's capture starts at.
    void playA(int &from);
    // Stops what plays and lets the device close, so that the next request
    // opens one afresh with the driver and file that the environment names.
    void closeDevice();
    // Requests B until it is heard, judged from what the driver writes after
    // the request: the device is tried again only after a pause once opening
    // it has failed.
    bool requestUntilHeard();
    // The driver writes to a FIFO from the next device opened on; back to
    // the capture file once what is returned goes.
    [[nodiscard]] auto useFifo(const FifoDevice &fifo);
    // Requests made while the device hangs, each returning as ever; the
    // latest is B.
    void requestWhileHung();
    // Once the device answers: what it held before it hung comes out first,
    // then B, the latest request, and none of those before it.
    void latestIsHeard(ToneCapture &heard, int from);

    QTemporaryDir m_dir;
    std::unique_ptr<ToneCapture> m_capture;
    winmm::SoundService::DeviceFormat m_format;
    QByteArray m_a, m_b, m_l, m_missing;
};

void TestSoundService::writeFile(const QString &file, const QByteArray &bytes) const
{
    QFile f(m_dir.filePath(file));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestSoundService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The FIFO device's reader stops before the driver's writer at the end
    // of a test: the write then fails, and must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("SDL_AUDIODRIVER", "disk");
    // The driver writes a device buffer (10.7 ms) every 4 ms: the capture
    // runs ahead of the clock, which no test looks at.
    if (qEnvironmentVariableIsEmpty("SDL_DISKAUDIODELAY"))
        qputenv("SDL_DISKAUDIODELAY", "4");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("capture.raw"))));

    // A: 400 Hz then 600 Hz, long enough to be cut off in its second part.
    writeFile(QStringLiteral("a.wav"), toneWav(pcmLayout(44100, 1, 16), {{labelHz[A1], 200}, {labelHz[A2], 800}}));
    writeFile(QStringLiteral("b.wav"), toneWav(pcmLayout(48000, 2, 16), {{labelHz[B], 300}}));
    writeFile(QStringLiteral("l.wav"), toneWav(pcmLayout(22050, 1, 16), {{labelHz[L], 100}}));
    m_a = path(QStringLiteral("a.wav"));
    m_b = path(QStringLiteral("b.wav"));
    m_l = path(QStringLiteral("l.wav"));
    m_missing = path(QStringLiteral("missing.wav"));

    // The device opens at the first request that plays, not before.
    winmm::SoundService &service = systemSoundService();
    QVERIFY(!service.isDeviceOpen());
    QCOMPARE(sndPlaySoundA(m_missing.constData(), SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(!service.isDeviceOpen());
    service.setIdleClose(60s);  // the capture runs on through the tests
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(!service.isDeviceOpen());

    // The first sound opens the device, and the driver's capture begins.
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(service.isDeviceOpen());
    QVERIFY(captureOpened());
    const QString heard = hear(0, {any(B)});
    QVERIFY2(heard.isEmpty(), qPrintable(heard));
}

bool TestSoundService::captureOpened()
{
    const auto format = systemSoundService().deviceFormat();
    if (!format || format->bitsPerSample != 16)
        return false;
    m_format = *format;
    if (!m_capture) {
        m_capture = std::make_unique<ToneCapture>(m_dir.filePath(QStringLiteral("capture.raw")), format->frequency,
                                                  format->channels, knownTones());
    }
    m_capture->update();
    return true;
}

void TestSoundService::cleanupTestCase()
{
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
}

void TestSoundService::closeDevice()
{
    winmm::SoundService &service = systemSoundService();
    service.setIdleClose(10ms);
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
    QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(60s);
    // The service carries requests out in turn: this one's answer comes once
    // the close has gone through.
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
    QVERIFY(!service.isDeviceOpen());
}

bool TestSoundService::requestUntilHeard()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        // The request is made again only once it has had time to start: a
        // second one made while the first is on its way cuts it off and plays
        // it twice, which a busy machine would make of every request. The
        // time allowed is more than the longest retry pause, since opening
        // the device afresh (SDL's audio and its libraries started again) can
        // take seconds in the sanitizer build.
        // The driver begins its file anew when the device opens; a device
        // left open writes on after what it played before, which is no
        // answer to this request.
        int from = 0;
        if (systemSoundService().isDeviceOpen()) {
            m_capture->update();
            from = m_capture->size();
        } else {
            m_capture->reset();
        }
        sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT);
        QElapsedTimer starting;
        starting.start();
        while (!systemSoundService().isPlaying() && starting.elapsed() < 6000)
            QThread::msleep(10);
        if (systemSoundService().isPlaying()) {
            const QString heard = hear(from, {any(B)});
            if (!heard.isEmpty())
                qWarning("%s", qPrintable(heard));
            return heard.isEmpty();
        }
    }
    return false;
}

bool TestSoundService::waitToHearRun(ToneCapture &capture, int from, Label label, int windows)
{
    return eventually([&] {
        capture.update();
        const auto runs = capture.runs(from);
        return !runs.isEmpty() && runs.last().first == label && runs.last().second >= windows;
    });
}

void TestSoundService::playA(int &from)
{
    m_capture->update();
    from = m_capture->size();
    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(waitToHearRun(*m_capture, from, A2, 3));
}

QString TestSoundService::hear(ToneCapture &capture, int from, const QList<Heard> &expected, int silentMs)
{
    ToneCapture::Runs runs;
    const bool done = eventually([&] {
        capture.update();
        runs = capture.runs(from);
        if (!runs.isEmpty() && runs.first().first == Silence && !expected.isEmpty())
            runs.removeFirst();
        if (runs.isEmpty() || runs.last().first != Silence || runs.last().second < windowsOf(silentMs))
            return false;
        if (runs.size() != expected.size() + 1)
            return false;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (runs[i].first != expected[i].label)
                return false;
        }
        return true;
    });
    QStringList want;
    for (const Heard &h : expected)
        want << capture.nameOf(h.label);
    const QString heard = QStringLiteral("expected %1 then silence; heard %2")
                              .arg(want.join(QLatin1String(", ")), capture.describe(runs));
    if (!done)
        return heard;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (runs[i].second < expected[i].atLeast || runs[i].second > expected[i].atMost)
            return QStringLiteral("%1 lasts %2 windows, not %3 to %4: %5")
                .arg(capture.nameOf(expected[i].label))
                .arg(runs[i].second)
                .arg(expected[i].atLeast)
                .arg(expected[i].atMost)
                .arg(heard);
    }
    return {};
}

// Every file that is played is heard whole, once, whatever its format.
void TestSoundService::fileIsHeardOnce_data()
{
    QTest::addColumn<WavLayout>("layout");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("name");

    const auto row = [this](const char *name, WavLayout layout, const char *file = "tone.wav") {
        const QString f = QString::fromUtf8(file);
        QTest::newRow(name) << layout << f << path(f);
    };
    const auto with = [](WavLayout layout, const std::function<void(WavLayout &)> &change) {
        change(layout);
        return layout;
    };
    row("pcm 16-bit mono 44.1 kHz", pcmLayout(44100, 1, 16));
    row("pcm 8-bit mono 22.05 kHz", pcmLayout(22050, 1, 8));
    row("pcm 16-bit stereo 48 kHz", pcmLayout(48000, 2, 16));
    row("pcm 24-bit mono 48 kHz", pcmLayout(48000, 1, 24));
    row("pcm 32-bit stereo 32 kHz", pcmLayout(32000, 2, 32));
    row("float 32-bit mono 44.1 kHz", with(pcmLayout(44100, 1, 32), [](WavLayout &s) { s.isFloat = true; }));
    row("extensible pcm 16-bit stereo", with(pcmLayout(44100, 2, 16), [](WavLayout &s) { s.extensible = true; }));
    row("odd LIST chunk before fmt", with({}, [](WavLayout &s) { s.oddListChunkFirst = true; }));
    row("smpl chunk claiming loops it lacks", with({}, [](WavLayout &s) { s.hostileSmplChunk = true; }));
    row("data chunk before fmt chunk", with({}, [](WavLayout &s) { s.dataBeforeFmt = true; }));
    row("data length past the end of the file", with({}, [](WavLayout &s) { s.dataLengthLies = true; }));
    row("MS ADPCM mono 22.05 kHz", with(pcmLayout(22050, 1, 4), [](WavLayout &s) { s.adpcm = wavcases::MsAdpcm; }));
    row("IMA ADPCM stereo 44.1 kHz",
        with(pcmLayout(44100, 2, 4), [](WavLayout &s) { s.adpcm = wavcases::ImaAdpcm; }));
    row("name in UTF-8", {}, "skrätt ä ö.wav");
    // As the program builds a name: folder + "\data\" + file name.
    QByteArray backslashes = path(QStringLiteral("sub/tone.wav"));
    backslashes.replace("/sub/tone.wav", "\\sub\\tone.wav");
    QTest::newRow("name with backslash separators") << WavLayout() << QStringLiteral("sub/tone.wav") << backslashes;
}

void TestSoundService::fileIsHeardOnce()
{
    QFETCH(WavLayout, layout);
    QFETCH(QString, file);
    QFETCH(QByteArray, name);
    QVERIFY(QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(file)).path()));
    writeFile(file, toneWav(layout, {{labelHz[B], 300}}));

    m_capture->update();
    const int from = m_capture->size();
    QCOMPARE(sndPlaySoundA(name.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    const QString heard = hear(from, {whole(B, 300)});
    QVERIFY2(heard.isEmpty(), qPrintable(heard));
}

// A request whose sound takes long to make ready (an ADPCM file is decoded
// whole before it plays) stops what plays all the same, at once: nothing of
// the old sound is heard after the request but the device buffers already on
// their way and about one more. The driver keeps real time here, one device
// buffer a period, and the decoded file is silence, so the old sound's last
// non-zero sample tells how long it played on.
void TestSoundService::slowDecodingStopsWhatPlaysAtOnce()
{
    closeDevice();
    const QByteArray fastDisk = qgetenv("SDL_DISKAUDIODELAY");
    qunsetenv("SDL_DISKAUDIODELAY");
    const auto restore = qScopeGuard([&] {
        closeDevice();
        qputenv("SDL_DISKAUDIODELAY", fastDisk);
        QVERIFY(requestUntilHeard());
    });
    QVERIFY(requestUntilHeard());

    // IMA ADPCM, all zero: blocks of silence that decode to 16 MB, which
    // takes SDL a good part of a second.
    const int blocks = 8000;
    const QByteArray silence = wavcases::riff(wavcases::chunk("fmt ", wavcases::adpcmFmt(wavcases::ImaAdpcm, 2, 44100, 512, 505))
                                              + wavcases::chunk("data", QByteArray(blocks * 512, '\0')));
    writeFile(QStringLiteral("silence-adpcm.wav"), silence);
    const QByteArray slow = path(QStringLiteral("silence-adpcm.wav"));

    int from = 0;
    playA(from);
    if (QTest::currentTestFailed())
        return;
    QFile capture(m_dir.filePath(QStringLiteral("capture.raw")));
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const qint64 requestAt = capture.size() & ~qint64(3);
    QCOMPARE(sndPlaySoundA(slow.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(systemSoundService().isPlaying());  // decoded and started

    // Half a second of the silence after it has started.
    const qint64 frameBytes = qint64(m_format.channels) * 2;
    const qint64 bufferBytes = 512 * frameBytes;
    QVERIFY(eventually([&] { return capture.size() >= requestAt + m_format.frequency / 2 * frameBytes; }));
    QVERIFY(capture.seek(requestAt));
    const QByteArray after = capture.readAll();
    qint64 lastSound = -1;
    for (qint64 i = 0; i + 1 < after.size(); i += 2) {
        if (qFromLittleEndian<qint16>(after.constData() + i) != 0)
            lastSound = i;
    }
    // Mixed before the request, the driver's output buffering (stdio, up to
    // 8 KB) and the buffer being mixed; then one more, and two for the
    // threads' scheduling on a loaded machine.
    const qint64 allowed = 8192 + (1 + 1 + 2) * bufferBytes;
    QVERIFY2(lastSound < allowed, qPrintable(QStringLiteral("the old sound played on for %1 ms after the request")
                                                 .arg(lastSound * 1000 / (frameBytes * m_format.frequency))));
}

// While nothing plays the device is paused: no mixing.
void TestSoundService::deviceIsPausedWhileNothingPlays()
{
    winmm::SoundService &service = systemSoundService();
    QVERIFY(service.isDeviceOpen());
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(service.isPlaying());
    QVERIFY(!service.isDevicePaused());
    QVERIFY(eventually([&] { return service.isDevicePaused(); }));  // paused when the sound has ended
    QVERIFY(!service.isPlaying());

    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(!service.isDevicePaused());
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(service.isDevicePaused());  // paused by the request that stopped it
}

// SDL's audio is the process's: while one service holds the device,
// another plays nothing (and disturbs nothing).
void TestSoundService::oneServiceHoldsTheDevice()
{
    QVERIFY(systemSoundService().isDeviceOpen());
    // The end of what played before may not have reached the file yet: what
    // is judged begins once the paused device is heard silent.
    m_capture->update();
    QVERIFY(waitToHearRun(*m_capture, m_capture->size(), Silence, windowsOf(100)));
    const int from = m_capture->size();
    {
        winmm::SoundService other;
        QCOMPARE(other.play(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
        QVERIFY(!other.isDeviceOpen());
        QVERIFY(!other.isPlaying());
    }
    QVERIFY(systemSoundService().isDeviceOpen());
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    const QString heard = hear(from, {any(B)});
    QVERIFY2(heard.isEmpty(), qPrintable(heard));
}

// After some idle time the device is closed; the next request opens it again.
void TestSoundService::deviceClosesWhenIdleAndOpensAgain()
{
    winmm::SoundService &service = systemSoundService();
    QVERIFY(service.isDeviceOpen());
    service.setIdleClose(50ms);
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(60s);

    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(service.isDeviceOpen());
    m_capture->reset();  // the driver began its file anew
    const QString heard = hear(0, {any(B)});
    QVERIFY2(heard.isEmpty(), qPrintable(heard));
}

// With no device to be had, requests are taken as ever, play nothing and do
// no harm; once a device can be opened again, sound comes back.
void TestSoundService::noDeviceIsSilentAndHarmless()
{
    winmm::SoundService &service = systemSoundService();
    closeDevice();

    qputenv("SDL_AUDIODRIVER", "pratlux-no-such-driver");
    requestsPlayNothing(service);
    if (QTest::currentTestFailed())
        return;

    qputenv("SDL_AUDIODRIVER", "disk");
    QVERIFY(requestUntilHeard());
}

// With no sound card at all, the libraries under SDL (ALSA) would report the
// failure on stderr at every attempt to open a device; the service says once
// that no sound device was found, and nothing else is printed.
void TestSoundService::noSoundCardKeepsStderrQuiet_data()
{
    QTest::addColumn<QStringList>("environment");
    // ALSA with a configuration that defines no device at all.
    const QString alsaConfig = m_dir.filePath(QStringLiteral("no-devices.conf"));
    writeFile(QStringLiteral("no-devices.conf"), "# no cards, no devices\n");
    const QString nowhere = m_dir.filePath(QStringLiteral("no-runtime"));
    QVERIFY(QDir().mkpath(nowhere));
    QTest::newRow("ALSA") << QStringList{QStringLiteral("SDL_AUDIODRIVER=alsa"), QStringLiteral("ALSA_CONFIG_PATH=") + alsaConfig};
    // Every driver SDL tries by itself, with no sound server to be reached.
    QTest::newRow("SDL's own choice") << QStringList{QStringLiteral("ALSA_CONFIG_PATH=") + alsaConfig,
                                                     QStringLiteral("PULSE_SERVER=unix:") + nowhere + QStringLiteral("/none"),
                                                     QStringLiteral("XDG_RUNTIME_DIR=") + nowhere,
                                                     QStringLiteral("PIPEWIRE_RUNTIME_DIR=") + nowhere};
}

void TestSoundService::noSoundCardKeepsStderrQuiet()
{
    QFETCH(QStringList, environment);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SDL_AUDIODRIVER"));
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    const QString error = testsupport::clicksWithNoDevice(env, QFile::decodeName(m_b));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Without SDL2 (missing, or a library that is not it) a service takes
// requests and plays nothing, and the process's own service plays on.
void TestSoundService::noLibraryIsSilentAndHarmless_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("missing") << QByteArray("libpratlux-no-such-library.so.0");
    QTest::newRow("not SDL2") << QByteArray("libz.so.1");
}

void TestSoundService::noLibraryIsSilentAndHarmless()
{
    QFETCH(QByteArray, library);
    winmm::SoundService::Options options;
    options.sdlLibrary = library.constData();
    const bool wasOpen = systemSoundService().isDeviceOpen();
    {
        winmm::SoundService service(options);
        requestsPlayNothing(service);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(systemSoundService().isDeviceOpen(), wasOpen);
    QVERIFY(requestUntilHeard());
}

// The requests that find a sound or not, made of a service that can play
// nothing: each returns as ever and leaves no device open.
void TestSoundService::requestsPlayNothing(winmm::SoundService &service) const
{
    const struct {
        const char *name;
        quint32 flags;
        qint32 result;  // ASYNC: whether a sound was found to start; SYNC: whether it played
    } requests[] = {
        {m_b.constData(), SND_ASYNC | SND_NODEFAULT, 1},
        {m_b.constData(), SND_ASYNC | SND_LOOP, 1},
        {m_missing.constData(), SND_ASYNC | SND_LOOP, 1},
        {" ", SND_ASYNC, 1},
        {m_b.constData(), SND_SYNC, 0},
        {" ", SND_ASYNC | SND_NODEFAULT, 0},
    };
    for (const auto &r : requests) {
        QCOMPARE(service.play(r.name, r.flags), r.result);
        QVERIFY(!service.isDeviceOpen());
        QVERIFY(!service.isPlaying());
    }
}

auto TestSoundService::useFifo(const FifoDevice &fifo)
{
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(fifo.path()));
    return qScopeGuard([this] {
        closeDevice();
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("capture.raw"))));
    });
}

void TestSoundService::requestWhileHung()
{
    const quint32 play = SND_ASYNC | SND_NODEFAULT;
    QCOMPARE(sndPlaySoundA(m_a.constData(), play), 1);
    QCOMPARE(sndPlaySoundA(" ", play), 0);
    QCOMPARE(sndPlaySoundA(m_missing.constData(), SND_ASYNC | SND_LOOP), 1);
    QCOMPARE(sndPlaySoundA(m_b.constData(), play), 1);
}

void TestSoundService::latestIsHeard(ToneCapture &heard, int from)
{
    ToneCapture::Runs runs;
    QVERIFY2(eventually([&] {
                 heard.update();
                 runs = heard.runs(from);
                 return runs.size() >= 2 && runs[runs.size() - 2].first == B
                     && runs.last().first == Silence && runs.last().second >= windowsOf(200);
             }),
             qPrintable(heard.describe(runs)));
    for (const auto &[label, windows] : std::as_const(runs))
        QVERIFY2(label == Silence || label == L || label == B, qPrintable(heard.describe(runs)));
    QVERIFY2(qAbs(runs[runs.size() - 2].second - windowsOf(300)) <= 1, qPrintable(heard.describe(runs)));
}

// A device that hangs (as one does whose sound server has been stopped)
// holds up the service's thread, never the caller: requests return and
// replace one another while it hangs, and once it answers again the latest
// one is carried out. Here it hangs while it opens.
void TestSoundService::requestsReturnWhileTheDeviceOpens()
{
    closeDevice();
    FifoDevice fifo(m_dir.path());
    QVERIFY(fifo.isValid());
    const auto restore = useFifo(fifo);
    ToneCapture heard(fifo.copyPath(), m_format.frequency, m_format.channels, knownTones());

    // Nobody reads the FIFO yet: opening it waits for a reader.
    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(eventually([] { return threadWaitsIn(SYS_openat); }));

    requestWhileHung();
    if (QTest::currentTestFailed())
        return;
    heard.update();
    const int from = heard.size();
    QVERIFY(fifo.startReading());
    latestIsHeard(heard, from);
}

// The same while it plays, and then while it closes.
void TestSoundService::requestsReturnWhileTheDevicePlaysAndCloses()
{
    winmm::SoundService &service = systemSoundService();
    closeDevice();
    FifoDevice fifo(m_dir.path());
    QVERIFY(fifo.isValid());
    const auto restore = useFifo(fifo);
    ToneCapture heard(fifo.copyPath(), m_format.frequency, m_format.channels, knownTones());

    QVERIFY(fifo.startReading());
    QCOMPARE(sndPlaySoundA(m_l.constData(), SND_ASYNC | SND_LOOP), 1);
    QVERIFY(waitToHearRun(heard, 0, L, 3 * windowsOf(100)));
    fifo.pause();
    QVERIFY(eventually([&] { return fifo.writerWaits(); }));
    // The audio thread is stuck; the service's thread still swaps the
    // sounds, and then begins to close the idle device, which waits for the
    // audio thread.
    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    service.setIdleClose(0ms);
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(60s);

    requestWhileHung();
    if (QTest::currentTestFailed())
        return;
    heard.update();
    const int from = heard.size();
    fifo.resume();
    latestIsHeard(heard, from);
}

// A service whose device hangs when it is destroyed does not wait for it:
// its thread is left to close the device whenever the device answers, and
// then lets go of SDL's audio, which serves the next service.
void TestSoundService::destructionLeavesAHungDeviceBehind()
{
    closeDevice();
    FifoDevice fifo(m_dir.path());
    QVERIFY(fifo.isValid());
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(fifo.path()));
    ToneCapture heard(fifo.copyPath(), m_format.frequency, m_format.channels, knownTones());
    QVERIFY(fifo.startReading());
    {
        winmm::SoundService local;
        QCOMPARE(local.play(m_l.constData(), SND_ASYNC | SND_LOOP), 1);
        QVERIFY(waitToHearRun(heard, 0, L, 3 * windowsOf(100)));
        fifo.pause();
        QVERIFY(eventually([&] { return fifo.writerWaits(); }));
    }
    fifo.resume();
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("capture.raw"))));
    QVERIFY(requestUntilHeard());
}

QTEST_GUILESS_MAIN(TestSoundService)
#include "tst_soundservice.moc"
