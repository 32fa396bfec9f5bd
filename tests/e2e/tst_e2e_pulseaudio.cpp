// A phrase button heard through a real PulseAudio server: a private server
// whose sink records everything it plays, and the program playing into it.

#include "programcopy.h"
#include "soundserver.h"
#include "x11desktop.h"

#include <QTest>

#include <memory>

using namespace e2e;
using testsupport::ProgramCopy;
using testsupport::SoundServer;

class PulseAudioTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void phraseButtonIsHeard();

private:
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

QTEST_GUILESS_MAIN(PulseAudioTest)
#include "tst_e2e_pulseaudio.moc"
