// WAVPlay, WAVLoop and WAVStop, heard through SDL's disk audio driver.

#include "player.h"

#include "capture.h"
#include "wav.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

constexpr qint16 ValueA = 3000;
constexpr qint16 ValueB = 5000;

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loopRepeatsUntilTheNextRequest();
    void stopSilences();
    void loopOfMissingFilePlaysDefaultSound();

private:
    qint64 outputSize() const { return QFileInfo(m_output).size(); }
    // How many samples of `value` the mixer played since `from`.
    qsizetype countSince(qint64 from, qint16 value) const;
    // Lets the mixer play on for a while and returns the offset it reached.
    qint64 playOn(int milliseconds)
    {
        QTest::qWait(milliseconds);
        return outputSize();
    }

    QTemporaryDir m_folder;
    QString m_output;
    QString m_a;
    QString m_b;
    SoundPlayer m_player;
};

void TestPlayer::initTestCase()
{
    m_output = qEnvironmentVariable("SDL_DISKAUDIOFILE");
    QVERIFY2(qEnvironmentVariable("SDL_AUDIODRIVER") == u"disk" && !m_output.isEmpty(),
             "runs with SDL's disk audio driver");
    // The driver starts the file afresh when the device opens; a file left
    // from an earlier run must not count.
    QFile::remove(m_output);
    m_a = m_folder.filePath(QStringLiteral("a.wav"));
    m_b = m_folder.filePath(QStringLiteral("b.wav"));
    for (const auto &[path, value] : {std::pair{m_a, ValueA}, std::pair{m_b, ValueB}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(constantWav(value, 100));
    }
}

qsizetype TestPlayer::countSince(qint64 from, qint16 value) const
{
    const QByteArray bytes = CaptureFile(m_output).since(from);
    qsizetype count = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        count += qFromLittleEndian<qint16>(bytes.constData() + i) == value;
    return count;
}

void TestPlayer::loopRepeatsUntilTheNextRequest()
{
    // A 100 ms file heard for far longer than 100 ms repeats.
    const qint64 start = outputSize();
    m_player.WAVLoop(m_a.toStdString());
    const qsizetype once = 48000 * 2 / 10;
    QTRY_VERIFY_WITH_TIMEOUT(countSince(start, ValueA) > 4 * once, 5000);
    // The next request ends the repetition and plays once.
    const qint64 next = outputSize();
    m_player.WAVPlay(m_b.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(countSince(next, ValueB) > 0, 5000);
    const qint64 after = playOn(300);
    playOn(300);
    QCOMPARE(heardSince(m_output, after), QSet<qint16>{0});
}

void TestPlayer::stopSilences()
{
    m_player.WAVStop();
    const qint64 start = outputSize();
    m_player.WAVLoop(m_b.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(countSince(start, ValueB) > 0, 5000);
    m_player.WAVStop();
    const qint64 stopped = playOn(100);
    playOn(300);
    QCOMPARE(heardSince(m_output, stopped), QSet<qint16>{0});
}

void TestPlayer::loopOfMissingFilePlaysDefaultSound()
{
    const qint64 start = outputSize();
    m_player.WAVLoop(m_folder.filePath(QStringLiteral("missing.wav")).toStdString());
    // Something that is neither silence nor one of the files.
    QTRY_VERIFY_WITH_TIMEOUT((heardSince(m_output, start) - QSet<qint16>{0, ValueA, ValueB}).size() > 100, 5000);
    m_player.WAVPlay(m_folder.filePath(QStringLiteral("missing.wav")).toStdString());
}

QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
