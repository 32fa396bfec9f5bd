// A phrase button heard through a real PulseAudio server: a private server
// whose sink records everything it plays, and the program playing into it;
// and, with the program's own settings, its stream let go of soon after the
// last sound, so that the server's sink may suspend; and that stream made
// ready, corked, before the first click.

#include "programcopy.h"
#include "soundserver.h"
#include "x11desktop.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <utility>

using namespace e2e;
using testsupport::ProgramCopy;
using testsupport::SoundServer;

class PulseAudioTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void phraseButtonIsHeard();
    void streamLetGoSoonAfterTheLastSound();
    void streamReadyBeforeTheFirstClick();

private:
    // The program's streams on the server: listed, and of those not corked.
    std::pair<qsizetype, qsizetype> streams();

    ProgramCopy m_copy;
    SoundServer m_server;
    Desktop m_desktop;
    std::unique_ptr<Pratlux> m_pratlux;
};

void PulseAudioTest::initTestCase()
{
    QString error = m_copy.make(qEnvironmentVariable("PRATLUX_BUILD_DIR"), QStringLiteral("pratlux"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void PulseAudioTest::phraseButtonIsHeard()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
    environment.insert(QStringLiteral("PULSE_SERVER"), m_server.address());
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    QString error = m_pratlux->start(m_copy.program(), environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The sink has been recorded for half a second at least, all silent.
    int before = 0;
    QTRY_VERIFY2((before = qMax(before, m_server.loudestSince()),
                  m_server.bytesRecorded() >= SoundServer::Rate * SoundServer::Channels * 2 / 2),
                 "the sink delivers nothing");
    QVERIFY2(before < 100, qPrintable(QStringLiteral("the sink is not silent before the click: %1").arg(before)));

    error = m_pratlux->clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int loudest = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((loudest = qMax(loudest, m_server.loudestSince())) > 3000,
                              qPrintable(QStringLiteral("the loudest sample after the click is %1 of 32767; %2%3")
                                             .arg(loudest)
                                             .arg(m_pratlux->child().describe(), m_server.state())),
                              10000);
}

// Everything as the program has it: no driver named and no idle delay set
// by a test. Half a second after the sound has ended the program's stream
// runs no more (corked, or gone); a delay ten times as long fails.
void PulseAudioTest::streamLetGoSoonAfterTheLastSound()
{
    qunsetenv("SDL_AUDIODRIVER");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PULSE_SERVER"), m_server.address());
    m_pratlux.reset();
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    QString error = m_pratlux->start(m_copy.program(), environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const auto running = [this] { return streams().second; };
    m_server.loudestSince();
    error = m_pratlux->clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int loudest = 0;
    QTRY_VERIFY_WITH_TIMEOUT((loudest = qMax(loudest, m_server.loudestSince())) > 3000, 10000);
    QCOMPARE(running(), qsizetype(1));
    // The sound ends when the sink has played a quarter of a second of
    // silence.
    constexpr qint64 Quarter = SoundServer::Rate * SoundServer::Channels * 2 / 4;
    qint64 quietFrom = m_server.bytesRecorded();
    const auto quietLongEnough = [&] {
        if (m_server.loudestSince() > 100)
            quietFrom = m_server.bytesRecorded();
        return m_server.bytesRecorded() - quietFrom >= Quarter;
    };
    QVERIFY(QTest::qWaitFor(quietLongEnough, 20000));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QVERIFY2(QTest::qWaitFor([&] { return running() == 0; }, 3000),
             qPrintable(QStringLiteral("a stream of the program still runs %1 ms after its sound ended;%2")
                            .arg(sinceEnd.elapsed() + 250)
                            .arg(m_server.state())));
    QVERIFY2(sinceEnd.elapsed() + 250 < 1500,
             qPrintable(QStringLiteral("the stream ran %1 ms after the sound ended").arg(sinceEnd.elapsed() + 250)));
}

std::pair<qsizetype, qsizetype> PulseAudioTest::streams()
{
    QByteArray inputs;
    if (!m_server.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &inputs).isEmpty())
        return {-1, -1};
    const qsizetype listed = inputs.count("Sink Input #");
    return {listed, listed - inputs.count("Corked: yes")};
}

// A freshly started program has its stream made before anything is
// clicked, and corked: the first click connects to nothing, and the sink
// may still suspend meanwhile. That click is heard.
void PulseAudioTest::streamReadyBeforeTheFirstClick()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PULSE_SERVER"), m_server.address());
    m_pratlux.reset();
    QVERIFY(QTest::qWaitFor([this] { return streams().first == 0; }, 5000));
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    QString error = m_pratlux->start(m_copy.program(), environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(QTest::qWaitFor([this] { return streams().first == 1; }, 10000),
             qPrintable(QStringLiteral("no stream of the program's before a click;%1").arg(m_server.state())));
    QCOMPARE(streams().second, qsizetype(0));

    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_server.loudestSince();
    error = m_pratlux->clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int loudest = 0;
    QTRY_VERIFY_WITH_TIMEOUT((loudest = qMax(loudest, m_server.loudestSince())) > 3000, 10000);
    QCOMPARE(streams(), std::pair(qsizetype(1), qsizetype(1)));
}

QTEST_GUILESS_MAIN(PulseAudioTest)
#include "tst_e2e_pulseaudio.moc"
