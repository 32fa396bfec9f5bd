// A long run of clicks: 20,000 over all the phrase buttons, as fast as the
// event loop takes them, with the real sound service on SDL's dummy driver
// and the recordings the build speaks. Every click reaches the service with
// its own file, nothing crashes, and after a warm-up neither resident memory
// nor the count of open files grows.

#include "windowfixture.h"

#include "phrasebuttons.h"
#include "soundservice.h"

#include "openwatch.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using testsupport::openFileCount;
using testsupport::OpenWatch;

namespace {

constexpr int Clicks = 20000;
constexpr int WarmUpClicks = 2000;
// Generous: a leak of even a few hundred bytes a click would pass it.
constexpr qint64 AllowedGrowthKiB = 4096;

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

constexpr bool addressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void twentyThousandClicks();
};

void TestSoak::twentyThousandClicks()
{
    const QDir recordings(qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/data"));
    if (qEnvironmentVariableIsEmpty("PRATLUX_BUILD_DIR") || !recordings.exists(QStringLiteral("skratt2.wav")))
        QSKIP("needs the recordings of a build (PRATLUX_BUILD_DIR)");
    qputenv("SDL_AUDIODRIVER", "dummy");
    // A folder of its own, so that the open files it sees are the program's:
    // other tests read the build's recordings too.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("data")));
    const QString data = folder.filePath(QStringLiteral("data"));
    for (const QString &file : recordings.entryList({QStringLiteral("*.wav")}, QDir::Files))
        QVERIFY(QFile::copy(recordings.filePath(file), data + QLatin1Char('/') + file));

    WindowFixture f;
    f.runtime().setPath(folder.path().toStdString());
    f.hideAbout();
    OpenWatch log(data);
    QVERIFY(log.isValid());

    QList<QPoint> points;
    for (const PhraseButton &b : phraseButtons)
        points.append(f.window().control(QString::fromLatin1(b.name)).rect().center());

    int clicks = 0;
    qint64 warmResident = 0;
    int warmFiles = 0;
    QStringList missed;
    QEventLoop loop;
    QTimer driver;
    driver.setInterval(0);
    connect(&driver, &QTimer::timeout, &loop, [&] {
        const size_t button = size_t(clicks) % phraseButtons.size();
        clickAt(f.window(), points[qsizetype(button)]);
        ++clicks;
        // Every click asks for its own file, and for nothing else.
        const QStringList opened = log.take();
        if (opened != QStringList{QString::fromLatin1(phraseButtons[button].file)} && missed.size() < 10)
            missed.append(QStringLiteral("click %1 on %2 opened [%3]")
                              .arg(clicks)
                              .arg(QLatin1String(phraseButtons[button].name), opened.join(u',')));
        if (clicks == WarmUpClicks) {
            // Counted once the sound service has carried out the clicks so
            // far: a request still waiting for it holds its file open.
            QVERIFY(winmm::systemSoundService().isPlaying());
            warmResident = residentKiB();
            warmFiles = openFileCount();
        }
        if (clicks == Clicks || f.runtime().hasEnded())
            loop.quit();
    });
    driver.start();
    loop.exec();
    driver.stop();

    QVERIFY(winmm::systemSoundService().isPlaying());
    const qint64 endResident = residentKiB();
    const int endFiles = openFileCount();
    qInfo("%d clicks; resident memory after %d clicks %lld KiB, after %d clicks %lld KiB: growth %lld KiB",
          clicks, WarmUpClicks, warmResident, clicks, endResident, endResident - warmResident);
    QVERIFY(!f.runtime().hasEnded());
    QCOMPARE(clicks, Clicks);
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QLatin1String("; "))));
    QCOMPARE(endFiles, warmFiles);
    if (addressSanitizer())
        qInfo("resident memory is not checked under AddressSanitizer, whose quarantine holds freed memory");
    else
        QVERIFY2(endResident - warmResident < AllowedGrowthKiB,
                 qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(endResident - warmResident)));
    f.window().WAVStop();
    QVERIFY(!winmm::systemSoundService().isPlaying());
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
