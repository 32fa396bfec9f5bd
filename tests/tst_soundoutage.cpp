// Sound outages, clicked: no audio device at all, a real PulseAudio or
// PipeWire server killed while a recording plays or while nothing does and
// started again, and one stopped (SIGSTOP), which answers nothing until it
// is continued. The window goes on working through them, the clicks are
// silent, sound comes back with a device, and an outage is told on stderr
// in one line at most; and the program ends even while its sound server is
// stopped.

#include "windowfixture.h"

#include "capture.h"
#include "eventloop.h"
#include "soundserver.h"
#include "wavcases.h"

#include "soundservice.h"
#include "winmm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testsupport::SoundServer;

namespace {

// The buttons whose recordings the tests play, "Du" at a quarter of full
// scale and "Skratt 2" at half, and one whose recording is missing.
constexpr const char *Du = "Command6";
constexpr const char *Skratt2 = "Command50";
constexpr const char *Droger = "Command8";
constexpr int DuHeard = 4000;
constexpr int Skratt2Heard = 12000;  // louder than anything "Du" plays
constexpr QPoint AboutControl{620, 26};
constexpr QPoint AboutPicture{346, 286};

// The program that exitWithFrozenServer watches: it plays `path` and, once
// told to, returns from main, as the program does when it is quit.
constexpr const char *PlayThenEnd = "--play-then-end";

int playThenEnd(const char *path)
{
    if (winmm::sndPlaySoundA(path, winmm::SND_ASYNC | winmm::SND_NODEFAULT) != 1)
        return 2;
    std::puts("playing");
    std::fflush(stdout);
    char line[16];
    return std::fgets(line, sizeof line, stdin) ? 0 : 3;
}

enum class Freeze { WhilePlaying, WhilePlayingOn, WhileIdle, WhileOpening };

// How the program reaches the server: its own way (libpulse), or SDL's
// driver, which it takes when SDL_AUDIODRIVER names one.
enum class Way { Own, SdlPulseAudio, SdlPipeWire };

// What the process writes on its standard error while one lives: the
// descriptor is sent to a file of its own, and given back at the end.
class StderrLines {
public:
    explicit StderrLines(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_saved >= 0 && file >= 0)
            ::dup2(file, STDERR_FILENO);
        if (file >= 0)
            ::close(file);
    }
    ~StderrLines() { restore(); }
    StderrLines(const StderrLines &) = delete;
    StderrLines &operator=(const StderrLines &) = delete;

    // Gives the descriptor back and returns the lines written meanwhile.
    QByteArrayList take()
    {
        restore();
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArrayList lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QString m_path;
    int m_saved = -1;
};

// A server killed while a recording plays and while nothing does, for each
// server and each way the program speaks to it: `add` makes the row.
void addKillRows(const std::function<void(const QString &, SoundServer::Kind, Way, bool)> &add)
{
    for (const auto &[kind, way, name] :
         {std::tuple{SoundServer::Kind::PulseAudio, Way::Own, "PulseAudio, the program's own way"},
          std::tuple{SoundServer::Kind::PulseAudio, Way::SdlPulseAudio, "PulseAudio, SDL's PulseAudio driver"},
          std::tuple{SoundServer::Kind::PipeWire, Way::Own, "PipeWire, the program's own way"},
          std::tuple{SoundServer::Kind::PipeWire, Way::SdlPulseAudio, "PipeWire, SDL's PulseAudio driver"},
          std::tuple{SoundServer::Kind::PipeWire, Way::SdlPipeWire, "PipeWire, SDL's PipeWire driver"}}) {
        for (const bool whilePlaying : {true, false}) {
            const QString row = QLatin1String(name) + (whilePlaying ? QStringLiteral(", killed while a recording plays")
                                                                    : QStringLiteral(", killed while nothing plays"));
            add(row, kind, way, whilePlaying);
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(Freeze)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(SoundServer::Kind)

class TestSoundOutage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noDevice_data();
    void noDevice();
    void serverKilledAndStartedAgain_data();
    void serverKilledAndStartedAgain();
    void firstClickAfterRestartIsHeard_data();
    void firstClickAfterRestartIsHeard();
    void serverFrozen_data();
    void serverFrozen();
    void exitWithFrozenServer();

private:
    void click(QPoint windowPoint) { clickAt(m_fixture->window(), windowPoint); }
    void click(const char *control);
    void windowGoesOnWorking();
    void closeDevice();
    QString startServer(SoundServer &server, Way way);
    // Waits for the loudest sample that `loudest` reports to pass `level`.
    static bool heard(const std::function<int()> &loudest, int level);
    // Clicks `control` until its recording is heard: after a failed open
    // the device is tried again only once a pause has passed.
    bool clickUntilHeard(const char *control, const std::function<int()> &loudest, int level);

    QTemporaryDir m_folder;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestSoundOutage::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Audio libraries look for their settings under the home folder; this
    // one is empty and thrown away.
    for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(folder, QFile::encodeName(m_folder.path()));
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("data")));
    for (const auto &[file, level] : {std::pair{"data/du.wav", 0.25}, std::pair{"data/skratt2.wav", 0.5}}) {
        QFile tone(m_folder.filePath(QLatin1String(file)));
        QVERIFY(tone.open(QIODevice::WriteOnly));
        tone.write(wavcases::constantWav(wavcases::format(wavcases::Pcm, 1, 48000, 16), level, 20000));
    }
}

void TestSoundOutage::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->runtime().setPath(m_folder.path().toStdString());
    m_fixture->hideAbout();
}

void TestSoundOutage::cleanup()
{
    m_fixture.reset();
    closeDevice();
}

// Stops what plays and lets the service close the device, so that the next
// request opens one afresh with the drivers the environment names.
void TestSoundOutage::closeDevice()
{
    winmm::SoundService &service = winmm::systemSoundService();
    service.setIdleClose(10ms);
    service.play(" ", winmm::SND_ASYNC | winmm::SND_NODEFAULT);
    QVERIFY(QTest::qWaitFor([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(10min);
    // The service carries requests out in turn: this one's answer comes
    // once the close has gone through.
    service.play(" ", winmm::SND_ASYNC | winmm::SND_NODEFAULT);
    QVERIFY(!service.isDeviceOpen());
}

void TestSoundOutage::click(const char *control)
{
    click(m_fixture->window().control(QLatin1String(control)).rect().center());
}

QString TestSoundOutage::startServer(SoundServer &server, Way way)
{
    if (!server.isValid())
        return QStringLiteral("no folder for the server");
    const QString error = server.start();
    if (way == Way::Own)
        qunsetenv("SDL_AUDIODRIVER");
    else
        qputenv("SDL_AUDIODRIVER", way == Way::SdlPipeWire ? "pipewire" : "pulseaudio");
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    if (server.kind() == SoundServer::Kind::PipeWire)
        qputenv("PIPEWIRE_REMOTE", QFile::encodeName(server.pipewireRemote()));
    else
        qunsetenv("PIPEWIRE_REMOTE");
    return error;
}

bool TestSoundOutage::heard(const std::function<int()> &loudest, int level)
{
    int high = 0;
    const bool ok = QTest::qWaitFor([&] { return (high = std::max(high, loudest())) > level; }, 10000);
    if (!ok)
        qWarning("the loudest sample is %d", high);
    return ok;
}

bool TestSoundOutage::clickUntilHeard(const char *control, const std::function<int()> &loudest, int level)
{
    for (int i = 0; i < 40; ++i) {
        click(control);
        if (QTest::qWaitFor([&] { return loudest() > level; }, 500))
            return true;
    }
    return false;
}

// The about control shows the about picture, and a click on it hides it.
void TestSoundOutage::windowGoesOnWorking()
{
    QVERIFY2(testsupport::eventLoopTurns(&m_fixture->window()), "the window stopped handling events");
    QVERIFY(!m_fixture->runtime().hasEnded());
    forms::Control &picture = m_fixture->window().control(QStringLiteral("Picture1"));
    click(AboutControl);
    QVERIFY(picture.isVisible());
    click(AboutPicture);
    QVERIFY(!picture.isVisible());
}

void TestSoundOutage::noDevice_data()
{
    QTest::addColumn<QByteArray>("driver");
    // What the clicks with no device write on stderr, all of it (see
    // serverKilledAndStartedAgain).
    QTest::addColumn<QByteArrayList>("told");
    const QByteArrayList silent{"Pratlux: no sound device found"};
    QTest::newRow("an audio driver that does not exist") << QByteArray("pratlux-no-such-driver") << silent;
    QTest::newRow("PulseAudio with no server") << QByteArray("pulseaudio") << silent;
    QTest::newRow("PipeWire with no server") << QByteArray("pipewire") << silent;
    QTest::newRow("ALSA with no sound card") << QByteArray("alsa") << silent;
    QTest::newRow("OSS with no sound card") << QByteArray("dsp") << silent;
    QTest::newRow("no driver named, none works") << QByteArray() << silent;
}

void TestSoundOutage::noDevice()
{
    QFETCH(QByteArray, driver);
    QFETCH(QByteArrayList, told);
    if (driver == "alsa" || driver.isEmpty()) {
        if (QFile::exists(QStringLiteral("/dev/snd")))
            QSKIP("this machine has a sound card");
    }
    winmm::SoundService &service = winmm::systemSoundService();
    if (driver.isEmpty())
        qunsetenv("SDL_AUDIODRIVER");
    else
        qputenv("SDL_AUDIODRIVER", driver);
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + m_folder.filePath(QStringLiteral("no-server"))));
    qputenv("PIPEWIRE_REMOTE", QFile::encodeName(m_folder.filePath(QStringLiteral("no-server"))));

    StderrLines stderrLines(m_folder.filePath(QStringLiteral("stderr.txt")));
    for (int i = 0; i < 3; ++i) {
        click(Du);
        QVERIFY(!service.isDeviceOpen());
        QVERIFY(!service.isPlaying());
        windowGoesOnWorking();
    }
    QByteArrayList lines = stderrLines.take();
    for (QByteArray &line : lines)
        line = line.left(line.indexOf(" (")).trimmed();
    QCOMPARE(lines, told);

    // A device comes back (the disk driver stands in for it): clicks are
    // heard again.
    const QString capture = m_folder.filePath(QStringLiteral("capture.raw"));
    QFile::remove(capture);
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(capture));
    const auto loudest = [&capture] { return testsupport::highest(testsupport::CaptureFile(capture).since(0)); };
    QVERIFY2(clickUntilHeard(Du, loudest, DuHeard), "the recording is not heard");
    windowGoesOnWorking();
}

void TestSoundOutage::serverKilledAndStartedAgain_data()
{
    QTest::addColumn<SoundServer::Kind>("kind");
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("whilePlaying");
    // What the outage writes on stderr, all of it: the one line that says
    // sounds stay silent, or nothing.
    QTest::addColumn<QByteArrayList>("told");
    const QByteArrayList silent{"Pratlux: no sound device found"};
    addKillRows([&](const QString &row, SoundServer::Kind kind, Way way, bool whilePlaying) {
        QTest::newRow(qPrintable(row)) << kind << way << whilePlaying << silent;
    });
}

void TestSoundOutage::serverKilledAndStartedAgain()
{
    QFETCH(SoundServer::Kind, kind);
    QFETCH(Way, way);
    QFETCH(bool, whilePlaying);
    QFETCH(QByteArrayList, told);
    if (!SoundServer::isInstalled(kind))
        QSKIP("the sound server is not installed");
    SoundServer server(kind);
    QString error = startServer(server, way);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    winmm::SoundService &service = winmm::systemSoundService();
    const auto loudest = [&server] { return server.loudestSince(); };

    // Heard through the server.
    QVERIFY2(clickUntilHeard(Du, loudest, DuHeard), server.log().constData());
    if (!whilePlaying) {
        click(Droger);  // stops "Du"
        QVERIFY(QTest::qWaitFor([&] { return !service.isPlaying(); }));
    }

    StderrLines stderrLines(m_folder.filePath(QStringLiteral("stderr.txt")));
    // The server dies, in the middle of the 20-second recording or while
    // nothing plays.
    server.kill();
    windowGoesOnWorking();
    QVERIFY2(QTest::qWaitFor([&] { return !service.isPlaying(); }, 10000), "the lost sound still counts as playing");
    for (int i = 0; i < 3; ++i) {
        click(Du);
        if (whilePlaying) {
            QVERIFY(!service.isPlaying());
        } else {
            // An idle SDL device finds its server gone only when its
            // thread next writes to it: the first click may start on it a
            // moment before.
            QVERIFY2(QTest::qWaitFor([&] { return !service.isPlaying(); }, 10000),
                     "a click on a lost device still counts as playing");
        }
        windowGoesOnWorking();
    }

    // The server is back: so is the sound.
    error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const bool heardAgain = clickUntilHeard(Du, loudest, DuHeard);
    windowGoesOnWorking();
    QByteArrayList lines = stderrLines.take();
    QVERIFY2(heardAgain, "the recording is not heard after the restart");
    // Each line as far as what the library that failed adds in parentheses.
    for (QByteArray &line : lines)
        line = line.left(line.indexOf(" (")).trimmed();
    QCOMPARE(lines, told);
}

// The server dies and is started again before anyone clicks, while a
// recording plays or while nothing does: the first click after it is back
// is heard, whichever way the program speaks to it. SDL's PipeWire driver
// never tells that its server has gone, and its paused device gives no sign
// of it, so the service finds out only when a sound it starts is not asked
// for.
void TestSoundOutage::firstClickAfterRestartIsHeard_data()
{
    QTest::addColumn<SoundServer::Kind>("kind");
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("whilePlaying");
    addKillRows([](const QString &row, SoundServer::Kind kind, Way way, bool whilePlaying) {
        QTest::newRow(qPrintable(row)) << kind << way << whilePlaying;
    });
}

void TestSoundOutage::firstClickAfterRestartIsHeard()
{
    QFETCH(SoundServer::Kind, kind);
    QFETCH(Way, way);
    QFETCH(bool, whilePlaying);
    if (!SoundServer::isInstalled(kind))
        QSKIP("the sound server is not installed");
    SoundServer server(kind);
    QString error = startServer(server, way);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    winmm::SoundService &service = winmm::systemSoundService();
    const auto loudest = [&server] { return server.loudestSince(); };

    // The device stays open, paused, while nothing plays.
    service.setIdleClose(10min);
    QVERIFY2(clickUntilHeard(Du, loudest, DuHeard), server.log().constData());
    if (!whilePlaying) {
        click(Droger);  // stops "Du"
        QVERIFY(QTest::qWaitFor([&] { return !service.isPlaying(); }));
    }
    server.kill();
    error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    loudest();  // what played before the restart
    click(Skratt2);
    QVERIFY2(heard(loudest, Skratt2Heard), "the first click after the restart is not heard");
    windowGoesOnWorking();
}

// A stopped server holds the sound service's thread in whatever it asked of
// the server (writing sound, closing or opening the device) until it is
// continued. The clicks meanwhile return and are silent; the service goes on
// from the latest of them once the server answers again.
void TestSoundOutage::serverFrozen_data()
{
    QTest::addColumn<SoundServer::Kind>("kind");
    QTest::addColumn<Freeze>("freeze");
    QTest::addColumn<Way>("way");
    // What the outage writes on stderr, all of it (see
    // serverKilledAndStartedAgain).
    QTest::addColumn<QByteArrayList>("told");
    for (const auto &[kind, way, name] :
         {std::tuple{SoundServer::Kind::PulseAudio, Way::Own, "PulseAudio, the program's own way"},
          std::tuple{SoundServer::Kind::PulseAudio, Way::SdlPulseAudio, "PulseAudio, SDL's PulseAudio driver"},
          std::tuple{SoundServer::Kind::PipeWire, Way::Own, "PipeWire, the program's own way"},
          std::tuple{SoundServer::Kind::PipeWire, Way::SdlPipeWire, "PipeWire, SDL's PipeWire driver"}}) {
        const QString through = QStringLiteral(", ") + QLatin1String(name);
        QTest::newRow(qPrintable(QStringLiteral("while a recording plays") + through))
            << kind << Freeze::WhilePlaying << way << QByteArrayList{};
        QTest::newRow(qPrintable(QStringLiteral("while a recording plays on, unheard, for seconds") + through))
            << kind << Freeze::WhilePlayingOn << way << QByteArrayList{};
        QTest::newRow(qPrintable(QStringLiteral("while the device idles, then closes") + through))
            << kind << Freeze::WhileIdle << way << QByteArrayList{};
        QTest::newRow(qPrintable(QStringLiteral("while the device opens") + through))
            << kind << Freeze::WhileOpening << way << QByteArrayList{};
    }
}

void TestSoundOutage::serverFrozen()
{
    QFETCH(SoundServer::Kind, kind);
    QFETCH(Freeze, freeze);
    QFETCH(Way, way);
    QFETCH(QByteArrayList, told);
    if (!SoundServer::isInstalled(kind))
        QSKIP("the sound server is not installed");
    SoundServer server(kind);
    const QString error = startServer(server, way);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    winmm::SoundService &service = winmm::systemSoundService();
    const auto loudest = [&server] { return server.loudestSince(); };

    // The test decides when the device closes.
    service.setIdleClose(10min);
    QVERIFY2(clickUntilHeard(Du, loudest, DuHeard), server.log().constData());
    if (freeze == Freeze::WhileIdle)
        click(Droger);  // stops "Du": the device idles
    if (freeze == Freeze::WhileOpening)
        closeDevice();
    StderrLines stderrLines(m_folder.filePath(QStringLiteral("stderr.txt")));
    server.freeze();
    if (freeze == Freeze::WhilePlayingOn) {
        // Longer than the service lets an SDL device's mixer go uncalled
        // before it gives the device up, and the close that follows waits
        // for the server.
        QTest::qWait(3000);
        windowGoesOnWorking();
    }
    if (freeze == Freeze::WhilePlaying || freeze == Freeze::WhilePlayingOn) {
        click(Du);
        click(Droger);
    }
    if (freeze != Freeze::WhileOpening) {
        // The device is let go of at once, and its close waits for the server.
        service.setIdleClose(0ms);
        QVERIFY(QTest::qWaitFor([&] { return !service.isDeviceOpen(); }));
    }
    for (const char *control : {Du, Droger, Du}) {
        click(control);
        windowGoesOnWorking();
    }

    server.thaw();
    service.setIdleClose(10min);
    const bool heardAgain = clickUntilHeard(Skratt2, loudest, Skratt2Heard);
    windowGoesOnWorking();
    QByteArrayList lines = stderrLines.take();
    QVERIFY2(heardAgain, "the recording is not heard after the server went on");
    for (QByteArray &line : lines)
        line = line.left(line.indexOf(" (")).trimmed();
    QCOMPARE(lines, told);
}

// The program ends while its sound server is stopped, although the sound
// service cannot close its device.
void TestSoundOutage::exitWithFrozenServer()
{
    SoundServer server;
    const QString error = startServer(server, Way::Own);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  {QLatin1String(PlayThenEnd), m_folder.filePath(QStringLiteral("data/du.wav"))});
    QVERIFY(program.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return program.canReadLine() || program.state() != QProcess::Running; }, 20000));
    QCOMPARE(program.readLine(), QByteArray("playing\n"));
    QVERIFY(heard([&server] { return server.loudestSince(); }, DuHeard));

    server.freeze();
    program.write("end\n");
    program.closeWriteChannel();
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    server.thaw();
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], PlayThenEnd) == 0)
        return playThenEnd(argv[2]);
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestSoundOutage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundoutage.moc"
