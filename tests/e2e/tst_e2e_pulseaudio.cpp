// A phrase button heard through a real PulseAudio server: a private server
// with a null sink, the program playing into it, and the sink's monitor
// recorded.

#include "x11desktop.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace e2e;

class PulseAudioTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void phraseButtonIsHeard();

private:
    QString server() const { return QStringLiteral("unix:") + m_home.filePath(QStringLiteral("native")); }
    // Reads what the recorder has delivered since the last call; the loudest
    // sample of it.
    int loudestSince();
    // The server's clients and the streams playing into its sinks.
    QString serverState() const;

    QTemporaryDir m_home;
    ProgramCopy m_copy;
    ChildProcess m_pulseAudio;
    ChildProcess m_recorder;
    QByteArray m_unread;
    qint64 m_bytesRecorded = 0;
    Desktop m_desktop;
    std::unique_ptr<Pratlux> m_pratlux;
};

void PulseAudioTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    QString error = m_copy.make();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A server of the test's own: a native socket in the temporary folder,
    // open to any client of it, and one null sink at the program's rate.
    QFile script(m_home.filePath(QStringLiteral("server.pa")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=e2e rate=48000 channels=2\n"
                                "set-default-sink e2e\n")
                     .arg(m_home.filePath(QStringLiteral("native")))
                     .toLocal8Bit());
    script.close();

    // Its own home, so that it meets no user's configuration or server. It
    // warns when run as root outside system mode, and runs all the same.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(folder), m_home.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    error = m_pulseAudio.start(QStringLiteral("pulseaudio"),
                               {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                                QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                                QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr")},
                               environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const bool ready = QTest::qWaitFor(
        [&] {
            QByteArray sinks;
            return !m_pulseAudio.isRunning()
                || (runCommand(QStringLiteral("pactl"),
                               {QStringLiteral("-s"), server(), QStringLiteral("list"), QStringLiteral("short"),
                                QStringLiteral("sinks")},
                               environment, &sinks)
                        .isEmpty()
                    && sinks.contains("e2e"));
        },
        20000);
    QVERIFY2(ready && m_pulseAudio.isRunning(), qPrintable(m_pulseAudio.describe()));

    error = m_recorder.start(QStringLiteral("parec"),
                             {QStringLiteral("-s"), server(), QStringLiteral("-d"), QStringLiteral("e2e.monitor"),
                              QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                              QStringLiteral("--channels=2"), QStringLiteral("--raw")},
                             environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QString PulseAudioTest::serverState() const
{
    QString state;
    for (const char *what : {"clients", "sink-inputs"}) {
        QByteArray list;
        const QString error = runCommand(QStringLiteral("pactl"),
                                         {QStringLiteral("-s"), server(), QStringLiteral("list"),
                                          QStringLiteral("short"), QString::fromLatin1(what)},
                                         QProcessEnvironment::systemEnvironment(), &list);
        const QString answer = error.isEmpty() ? QString::fromLocal8Bit(list).trimmed() : error;
        state += QStringLiteral("\n%1: %2").arg(QString::fromLatin1(what), answer);
    }
    return state;
}

int PulseAudioTest::loudestSince()
{
    const QByteArray fresh = m_recorder.process().readAllStandardOutput();
    m_bytesRecorded += fresh.size();
    m_unread += fresh;
    int loudest = 0;
    const qsizetype whole = m_unread.size() & ~qsizetype(1);
    for (qsizetype i = 0; i < whole; i += 2) {
        const auto sample = qint16(quint8(m_unread[i]) | (quint8(m_unread[i + 1]) << 8));
        loudest = qMax(loudest, qAbs(int(sample)));
    }
    m_unread.remove(0, whole);
    return loudest;
}

void PulseAudioTest::phraseButtonIsHeard()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    environment.insert(QStringLiteral("PULSE_SERVER"), server());
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    QString error = m_pratlux->start(m_copy.program(), environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The monitor has been recorded for half a second at least, all silent.
    int before = 0;
    QTRY_VERIFY2((before = qMax(before, loudestSince()), m_bytesRecorded >= 48000 * 4 / 2),
                 "the null sink's monitor delivers nothing");
    QVERIFY2(before < 100, qPrintable(QStringLiteral("the null sink is not silent before the click: %1").arg(before)));

    error = m_pratlux->clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int loudest = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((loudest = qMax(loudest, loudestSince())) > 3000,
                              qPrintable(QStringLiteral("the loudest sample after the click is %1 of 32767; %2%3")
                                             .arg(loudest)
                                             .arg(m_pratlux->child().describe(), serverState())),
                              10000);
}

QTEST_GUILESS_MAIN(PulseAudioTest)
#include "tst_e2e_pulseaudio.moc"
