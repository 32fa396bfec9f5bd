// Bad recordings, clicked: whatever stands in the data folder under a phrase
// button's file name, the click returns, the window goes on handling events,
// the sound that played stops, and the file plays what it can or nothing.
//
// The real window offscreen, the real sound service on SDL's disk driver.
// The good recording ("Du") holds one positive level, every sounding bad PCM
// file one negative level and the GSM 6.10 and MP3 files a tone, whose
// troughs are negative: the capture tells which of them was heard.

#include "windowfixture.h"

#include "capture.h"
#include "encoders.h"
#include "eventloop.h"
#include "damagedrecordings.h"
#include "wav.h"
#include "wavcases.h"

#include "soundservice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace wavcases;
using namespace std::chrono_literals;

namespace {

constexpr double GoodLevel = 0.25;
constexpr double BadLevel = -0.4;
// A mixed sample below this can only come from a bad file.
constexpr int HeardBelow = -4000;

enum class Kind { File, Directory, Fifo, LinkToDevice, DanglingLink, Unreadable };

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestBadRecordings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickPlaysWhatItCan_data();
    void clickPlaysWhatItCan();
    void soundStillWorks();

private:
    QString recording(const char *file) const { return m_folder.filePath(QStringLiteral("data/")) + QLatin1String(file); }
    void click(const char *control);
    bool goodRecordingIsHeard();
    qint64 bytesPerMs() const;

    QTemporaryDir m_folder;
    QTemporaryDir m_scratch;
    testsupport::CaptureFile m_capture;
    // A second of tone at the bad level, encoded by sox (GSM 6.10 blocks) and
    // lame (MPEG-2 Layer-3 frames, 22.05 kHz mono).
    QByteArray m_gsmBlocks;
    QByteArray m_mp3Frames;
    std::unique_ptr<WindowFixture> m_fixture;
};

void TestBadRecordings::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("data")));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_folder.filePath(QStringLiteral("capture.raw"))));
    // A device buffer every 4 ms: the capture runs ahead of the clock.
    qputenv("SDL_DISKAUDIODELAY", "4");
    m_capture.setPath(m_folder.filePath(QStringLiteral("capture.raw")));
    // The device stays open through the table, so the capture is one file.
    winmm::systemSoundService().setIdleClose(10min);

    QFile good(recording("du.wav"));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write(constantWav(format(Pcm, 1, 48000, 16), GoodLevel, 3000));
    good.close();

    QVERIFY(m_scratch.isValid());
    for (const quint32 rate : {8000, 22050}) {
        QFile input(m_scratch.filePath(QStringLiteral("tone%1.wav").arg(rate)));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write(testsupport::toneWav(testsupport::pcmLayout(int(rate), 1, 16), {{440, 1000, -BadLevel}}));
    }
    QString complaint;
    m_gsmBlocks = encoders::chunkBody(encoders::soxGsm(m_scratch.filePath(QStringLiteral("tone8000.wav")),
                                                       m_scratch.path(), &complaint),
                                      "data");
    QVERIFY2(m_gsmBlocks.size() > 20 * 65, qPrintable(complaint));
    m_gsmBlocks.truncate(m_gsmBlocks.size() / 65 * 65);
    m_mp3Frames = encoders::lameFrames(m_scratch.filePath(QStringLiteral("tone22050.wav")),
                                       {QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-t")},
                                       m_scratch.path(), &complaint);
    QVERIFY2(m_mp3Frames.size() > 2000, qPrintable(complaint));

    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->runtime().setPath(m_folder.path().toStdString());
    m_fixture->hideAbout();
}

void TestBadRecordings::cleanupTestCase()
{
    m_fixture->window().WAVStop();
    m_fixture.reset();
}

void TestBadRecordings::click(const char *control)
{
    knorvis_main &window = m_fixture->window();
    clickAt(window, window.control(QLatin1String(control)).rect().center());
}

qint64 TestBadRecordings::bytesPerMs() const
{
    const auto format = winmm::systemSoundService().deviceFormat();
    return format ? qint64(format->frequency) * format->channels * 2 / 1000 : 0;
}

bool TestBadRecordings::goodRecordingIsHeard()
{
    const qint64 from = m_capture.size();
    click("Command6");  // "Du"
    if (!winmm::systemSoundService().isPlaying())
        return false;
    // The driver's file lags the mixer by a few buffers, and the sound that
    // played before may be a tone, whose crests reach as high as the good
    // level: only a stretch at the good level, with no trough in it, shows
    // that the good recording itself is in the file, and with it all that
    // was mixed before it.
    const qsizetype stretch = 10 * bytesPerMs() / 2;
    return stretch > 0 && QTest::qWaitFor(
        [&] {
            const QByteArray heard = m_capture.since(from);
            if (testsupport::highest(heard) <= 4000)
                return false;
            qsizetype run = 0;
            for (qsizetype i = 0; i + 1 < heard.size(); i += 2) {
                run = qFromLittleEndian<qint16>(heard.constData() + i) > 4000 ? run + 1 : 0;
                if (run >= stretch)
                    return true;
            }
            return false;
        },
        10000);
}

void TestBadRecordings::clickPlaysWhatItCan_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("sparseSize");
    QTest::addColumn<bool>("heard");

    const Format cd = format(Pcm, 2, 44100, 16);
    const QByteArray good = constantWav(cd, BadLevel, 500);
    const auto file = [](const char *row, const QByteArray &bytes, bool heard) {
        QTest::newRow(row) << Kind::File << bytes << qint64(0) << heard;
    };

    // The damaged and odd recordings every level of the tests shares: those
    // the inspection takes are heard, the others are not.
    for (const DamagedRecording &r : damagedRecordings(BadLevel))
        file(r.name, r.bytes, r.plays());

    // MS and IMA ADPCM, GSM 6.10 and MPEG Layer-3, decoded as they play.
    file("MS ADPCM", adpcmWav(MsAdpcm, 1, 22050, 200), true);
    file("IMA ADPCM", adpcmWav(ImaAdpcm, 2, 44100, 200), true);

    file("GSM 6.10", gsmWav(8000, m_gsmBlocks), true);
    file("GSM 6.10, data cut inside a block", gsmWav(8000, m_gsmBlocks + m_gsmBlocks.left(30)), true);
    file("GSM 6.10, less than a block of data", gsmWav(8000, m_gsmBlocks.left(64)), false);
    file("GSM 6.10, data claims 4 GB", riff(chunk("fmt ", gsmFmt(8000)) + chunk("data", m_gsmBlocks, 0xFFFFFFFF)), true);
    const auto gsmLie = [&](const char *row, const QByteArray &fmt) {
        file(row, riff(chunk("fmt ", fmt) + chunk("data", m_gsmBlocks)), false);
    };
    gsmLie("GSM 6.10, blocks of 64 bytes claimed", gsmFmt(8000, 64));
    gsmLie("GSM 6.10, blocks of 130 bytes claimed", gsmFmt(8000, 130));
    gsmLie("GSM 6.10, 160 samples a block claimed", gsmFmt(8000, 65, 160));
    QByteArray gsmStereo = gsmFmt(8000);
    gsmStereo[2] = 2;
    gsmLie("GSM 6.10, two channels claimed", gsmStereo);
    gsmLie("GSM 6.10, sample rate 0", gsmFmt(0));

    const QByteArray mp3 = encoders::mp3Wav(m_mp3Frames);
    file("MP3", mp3, true);
    file("MP3, last frame cut short", mp3.left(mp3.size() - 40), true);
    file("MP3, data claims 4 GB", riff(chunk("fmt ", mp3Fmt(1, 22050, 32000)) + chunk("data", m_mp3Frames, 0xFFFFFFFF)),
         true);
    QByteArray noise(64 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + (i >> 3) * 104729) & 0xFF);
    file("MP3, noise after the first frames", wavcases::mp3Wav(1, 22050, 32000, m_mp3Frames.left(2000) + noise), true);
    const auto mp3Lie = [&](const char *row, const QByteArray &fmt, const QByteArray &frames) {
        file(row, riff(chunk("fmt ", fmt) + chunk("data", frames)), false);
    };
    mp3Lie("MP3, header says 44.1 kHz, frames are 22.05 kHz", mp3Fmt(1, 44100, 32000), m_mp3Frames);
    mp3Lie("MP3, header says stereo, frames are mono", mp3Fmt(2, 22050, 32000), m_mp3Frames);
    mp3Lie("MP3, header says 3 channels", mp3Fmt(3, 22050, 32000), m_mp3Frames);
    mp3Lie("MP3, data of 3 bytes", mp3Fmt(1, 22050, 32000), m_mp3Frames.left(3));
    QByteArray reserved;
    for (int i = 0; i < 200; ++i)
        reserved += layer3Header(2, 4, 3, true) + QByteArray(68, '\x55');
    mp3Lie("MP3, frame headers with a reserved sample rate", mp3Fmt(1, 22050, 32000), reserved);
    QByteArray reservedBitrate = m_mp3Frames;
    reservedBitrate[2] = char(reservedBitrate[2] | 0xF0);
    mp3Lie("MP3, first frame header with a reserved bitrate", mp3Fmt(1, 22050, 32000), reservedBitrate);

    // Other things under the name.
    QTest::newRow("directory") << Kind::Directory << QByteArray() << qint64(0) << false;
    QTest::newRow("FIFO") << Kind::Fifo << QByteArray() << qint64(0) << false;
    QTest::newRow("link to /dev/zero") << Kind::LinkToDevice << QByteArray() << qint64(0) << false;
    QTest::newRow("dangling link") << Kind::DanglingLink << QByteArray() << qint64(0) << false;
    // Permission bits do not stop root, who reads the file as anyone allowed to.
    QTest::newRow("no read permission") << Kind::Unreadable << good << qint64(0) << (::geteuid() == 0);

    // Very large files, sparse: a second of sound, then holes.
    const Format large = format(Pcm, 1, 48000, 16);
    const QByteArray claimsAll = wav(large, constantSamples(large, BadLevel, 48000), 0xFFFFFFF0);
    QTest::newRow("3 GB, playable") << Kind::File << claimsAll << (qint64(3) << 30) << true;
    QTest::newRow("5 GB, playable") << Kind::File << claimsAll << (qint64(5) << 30) << true;
    QTest::newRow("3 GB of nothing") << Kind::File << QByteArray() << (qint64(3) << 30) << false;
    QTest::newRow("3 GB, GSM 6.10") << Kind::File << riff(chunk("fmt ", gsmFmt(8000)) + chunk("data", m_gsmBlocks, 0xFFFFFFF0))
                                    << (qint64(3) << 30) << true;
    QTest::newRow("3 GB, MP3") << Kind::File << riff(chunk("fmt ", mp3Fmt(1, 22050, 32000)) + chunk("data", m_mp3Frames, 0xFFFFFFF0))
                               << (qint64(3) << 30) << true;
}

void TestBadRecordings::clickPlaysWhatItCan()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(bool, heard);

    const QString path = recording("skratt2.wav");
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    ::rmdir(name.constData());
    switch (kind) {
    case Kind::File:
    case Kind::Unreadable: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        if (sparseSize)
            QVERIFY(f.resize(sparseSize));
        if (kind == Kind::Unreadable)
            QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
        break;
    }
    case Kind::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Kind::Fifo:
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        break;
    case Kind::LinkToDevice:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Kind::DanglingLink:
        QVERIFY(QFile::link(recording("nowhere.wav"), path));
        break;
    }

    // A good recording plays first: the click on the bad one has to stop it.
    QVERIFY2(goodRecordingIsHeard(), "the good recording is not heard");
    const qint64 from = m_capture.size();
    click("Command50");  // "Skratt 2"
    QVERIFY2(testsupport::eventLoopTurns(&m_fixture->window()), "the window stopped handling events");
    QVERIFY(!m_fixture->runtime().hasEnded());
    // What plays is judged by what is heard: the shortest of these plays
    // for 9 ms and may be over by now.
    if (!heard)
        QVERIFY(!winmm::systemSoundService().isPlaying());

    if (heard) {
        QVERIFY2(QTest::qWaitFor([&] { return testsupport::lowest(m_capture.since(from)) < HeardBelow; }, 10000),
                 "the file is not heard");
    } else {
        // Nothing but silence once the buffer in flight at the click is out.
        const qint64 window = 300 * bytesPerMs();
        QVERIFY(QTest::qWaitFor([&] { return m_capture.size() >= from + 3 * window; }, 10000));
        const QByteArray after = m_capture.since(from);
        QCOMPARE(testsupport::lowest(after), 0);
        const QByteArray tail = after.right(window);
        QCOMPARE(testsupport::highest(tail), 0);
        QCOMPARE(testsupport::lowest(tail), 0);
    }
}

void TestBadRecordings::soundStillWorks()
{
    QVERIFY(goodRecordingIsHeard());
}

QTEST_MAIN(TestBadRecordings)
#include "tst_badrecordings.moc"
