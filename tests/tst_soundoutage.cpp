// Sound outages, clicked: no audio device at all, and a real PulseAudio
// server killed while a recording plays. The window goes on working through
// them, the clicks are silent, and sound comes back with a device.

#include "windowfixture.h"
#include "wavcases.h"

#include "soundservice.h"
#include "winmm.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The button whose recording the tests play, and its window point.
constexpr const char *Du = "Command6";
constexpr QPoint AboutControl{620, 26};
constexpr QPoint AboutPicture{346, 286};

// A PulseAudio server of the test's own: a native socket in a temporary
// folder, open to any client of it, and one null sink whose monitor a
// recorder reads.
class PrivatePulseServer {
public:
    bool isValid() const { return m_dir.isValid(); }
    QString address() const { return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native")); }

    QString start()
    {
        QFile script(m_dir.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write server.pa");
        script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                    "load-module module-null-sink sink_name=outage rate=48000 channels=2\n"
                                    "set-default-sink outage\n")
                         .arg(m_dir.filePath(QStringLiteral("native")))
                         .toLocal8Bit());
        script.close();
        // Its own home, so that it meets no user's configuration or server.
        // It warns when run as root outside system mode, and runs all the same.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
            environment.insert(QString::fromLatin1(folder), m_dir.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(environment);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--log-target=stderr")});
        if (!m_server.waitForStarted())
            return QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        const bool ready = QTest::qWaitFor(
            [&] {
                if (m_server.state() != QProcess::Running)
                    return true;
                QProcess pactl;
                pactl.setProcessEnvironment(environment);
                pactl.start(QStringLiteral("pactl"),
                            {QStringLiteral("-s"), address(), QStringLiteral("list"), QStringLiteral("short"),
                             QStringLiteral("sinks")});
                return pactl.waitForFinished() && pactl.readAllStandardOutput().contains("outage");
            },
            20000);
        if (!ready || m_server.state() != QProcess::Running)
            return QStringLiteral("pulseaudio is not serving: ") + QString::fromLocal8Bit(log());
        m_recorder.setProcessEnvironment(environment);
        m_recorder.start(QStringLiteral("parec"),
                         {QStringLiteral("-s"), address(), QStringLiteral("-d"), QStringLiteral("outage.monitor"),
                          QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                          QStringLiteral("--channels=2"), QStringLiteral("--raw")});
        if (!m_recorder.waitForStarted())
            return QStringLiteral("parec did not start: ") + m_recorder.errorString();
        m_unread.clear();
        return {};
    }

    // Gone at once, as a crashed server goes: no goodbye to its clients.
    void kill()
    {
        for (QProcess *p : {&m_recorder, &m_server}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // The loudest sample the sink has played since the last call.
    int loudestSince()
    {
        m_unread += m_recorder.readAllStandardOutput();
        int loudest = 0;
        const qsizetype whole = m_unread.size() & ~qsizetype(1);
        for (qsizetype i = 0; i < whole; i += 2)
            loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(m_unread.constData() + i))));
        m_unread.remove(0, whole);
        return loudest;
    }

    QByteArray log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("server.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().right(2000) : QByteArray();
    }

    ~PrivatePulseServer() { kill(); }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_recorder;
    QByteArray m_unread;
};

} // namespace

class TestSoundOutage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noDevice_data();
    void noDevice();
    void serverKilledWhilePlaying();

private:
    void click(QPoint windowPoint) { clickAt(m_fixture->window(), windowPoint); }
    void click(const char *control);
    bool eventLoopTurns();
    void windowGoesOnWorking();
    void closeDevice();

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
    QFile tone(m_folder.filePath(QStringLiteral("data/du.wav")));
    QVERIFY(tone.open(QIODevice::WriteOnly));
    tone.write(wavcases::constantWav(wavcases::format(wavcases::Pcm, 1, 48000, 16), 0.25, 20000));
}

void TestSoundOutage::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->runtime().setPath(m_folder.path());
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
}

void TestSoundOutage::click(const char *control)
{
    click(m_fixture->window().control(QLatin1String(control)).rect().center());
}

bool TestSoundOutage::eventLoopTurns()
{
    bool delivered = false;
    QTimer::singleShot(0, &m_fixture->window(), [&delivered] { delivered = true; });
    return QTest::qWaitFor([&delivered] { return delivered; });
}

// The about control shows the about picture, and a click on it hides it.
void TestSoundOutage::windowGoesOnWorking()
{
    QVERIFY2(eventLoopTurns(), "the window stopped handling events");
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
    QTest::newRow("an audio driver that does not exist") << QByteArray("pratlux-no-such-driver");
    QTest::newRow("PulseAudio with no server") << QByteArray("pulseaudio");
    QTest::newRow("ALSA with no sound card") << QByteArray("alsa");
    QTest::newRow("OSS with no sound card") << QByteArray("dsp");
    QTest::newRow("no driver named, none works") << QByteArray();
}

void TestSoundOutage::noDevice()
{
    QFETCH(QByteArray, driver);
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

    for (int i = 0; i < 3; ++i) {
        click(Du);
        QVERIFY(!service.isDeviceOpen());
        QVERIFY(!service.isPlaying());
        windowGoesOnWorking();
    }

    // A device comes back (the disk driver stands in for it): the next click
    // is heard.
    const QString capture = m_folder.filePath(QStringLiteral("capture.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(capture));
    click(Du);
    QVERIFY(service.isPlaying());
    const auto loudest = [&capture] {
        QFile f(capture);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        int high = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            high = std::max<int>(high, qFromLittleEndian<qint16>(bytes.constData() + i));
        return high;
    };
    QVERIFY2(QTest::qWaitFor([&] { return loudest() > 4000; }, 10000), "the recording is not heard");
}

void TestSoundOutage::serverKilledWhilePlaying()
{
    PrivatePulseServer server;
    QVERIFY(server.isValid());
    QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    winmm::SoundService &service = winmm::systemSoundService();

    // Heard through the server.
    click(Du);
    QVERIFY(service.isPlaying());
    int loudest = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (loudest = std::max(loudest, server.loudestSince())) > 4000; }, 10000),
             qPrintable(QStringLiteral("the loudest sample is %1; the server says: %2")
                            .arg(loudest)
                            .arg(QString::fromLocal8Bit(server.log()))));

    // The server dies in the middle of the 20-second recording.
    server.kill();
    windowGoesOnWorking();
    QVERIFY2(QTest::qWaitFor([&] { return !service.isPlaying(); }, 10000), "the lost sound still counts as playing");
    for (int i = 0; i < 3; ++i) {
        click(Du);
        QVERIFY(!service.isPlaying());
        windowGoesOnWorking();
    }

    // The server is back: so is the sound.
    error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    click(Du);
    QVERIFY(service.isPlaying());
    loudest = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (loudest = std::max(loudest, server.loudestSince())) > 4000; }, 10000),
             qPrintable(QStringLiteral("after the restart the loudest sample is %1").arg(loudest)));
    windowGoesOnWorking();
}

QTEST_MAIN(TestSoundOutage)
#include "tst_soundoutage.moc"
