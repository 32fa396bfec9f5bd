// Bad recordings, clicked: whatever stands in the data folder under a phrase
// button's file name, the click returns, the window goes on handling events,
// the sound that played stops, and the file plays what it can or nothing.
//
// The real window offscreen, the real sound service on SDL's disk driver.
// The good recording ("Du") holds one positive level, every sounding bad
// file one negative level, so the capture tells which of them was heard.

#include "windowfixture.h"

#include "capture.h"
#include "eventloop.h"
#include "wavcases.h"

#include "soundservice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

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
    testsupport::CaptureFile m_capture;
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
    return QTest::qWaitFor([&] { return testsupport::highest(m_capture.since(from)) > 4000; }, 10000);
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
    const auto withFormat = [&](const char *row, Format f, bool heard) {
        file(row, constantWav(f, BadLevel, 500), heard);
    };
    // A header with absurd fields over half a second of CD sound.
    const auto lying = [&](const char *row, Format f, bool heard) {
        file(row, wav(f, good.mid(44)), heard);
    };
    const auto patched = [&](const char *row, qsizetype at, const QByteArray &bytes, bool heard) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        file(row, b, heard);
    };

    // Damage to the file's structure.
    file("empty file", {}, false);
    file("truncated in the RIFF header", good.left(10), false);
    file("truncated in the fmt chunk", good.left(30), false);
    file("header only, no samples", good.left(44), false);
    file("half a sample frame", good.left(44) + QByteArray(2, '\x80'), false);
    patched("wrong magic: RIFX (big-endian)", 0, "RIFX", false);
    patched("wrong magic: RIFF but AVI", 8, "AVI ", false);
    file("wrong magic: text", QByteArray("Du\xc3\xa4r inte en ljudfil.\n").repeated(100), false);
    file("no fmt chunk", riff(chunk("data", constantSamples(cd, BadLevel, 22050))), false);
    file("no data chunk", riff(chunk("fmt ", fmtBody(cd)) + chunk("LIST", QByteArray(64, 'x'))), false);
    file("fmt chunk of 14 bytes", riff(chunk("fmt ", fmtBody(cd).left(14)) + chunk("data", good.mid(44))), false);
    file("chunk length past the end of the file",
         riff(chunk("fmt ", fmtBody(cd)) + chunk("LIST", QByteArray(8, 'x'), 0x7FFFFFF0) + chunk("data", good.mid(44))),
         false);
    file("data claims more than the file holds", wav(cd, good.mid(44), 0x7FFFFFF0), true);
    file("data claims 4 GB", wav(cd, good.mid(44), 0xFFFFFFFF), true);
    patched("RIFF length zero", 4, QByteArray(4, '\0'), true);
    patched("fmt chunk claims 4 GB", 16, QByteArray(4, '\xff'), false);

    // Absurd format fields.
    lying("sample rate 0", format(Pcm, 1, 0, 16), false);
    lying("sample rate 1 Hz", format(Pcm, 1, 1, 16), false);
    lying("sample rate 4294967295 Hz", format(Pcm, 1, 0xFFFFFFFF, 16), false);
    lying("sample rate 1 kHz", format(Pcm, 1, 1000, 16), true);
    lying("sample rate 384 kHz", format(Pcm, 1, 384000, 16), true);
    lying("no channels", format(Pcm, 0, 22050, 16), false);
    lying("8 channels", format(Pcm, 8, 22050, 16), true);
    lying("9 channels", format(Pcm, 9, 22050, 16), false);
    lying("65535 channels", format(Pcm, 65535, 22050, 16), false);
    lying("0 bits", format(Pcm, 1, 22050, 0), false);
    lying("12 bits", format(Pcm, 1, 22050, 12), false);
    lying("64-bit integer", format(Pcm, 1, 22050, 64), false);
    Format zeroAlign = cd;
    zeroAlign.blockAlign = 0;
    zeroAlign.byteRate = 0;
    lying("block align and byte rate 0", zeroAlign, true);

    // Encodings.
    withFormat("8-bit", format(Pcm, 1, 11025, 8), true);
    withFormat("24-bit", format(Pcm, 2, 48000, 24), true);
    withFormat("32-bit", format(Pcm, 1, 96000, 32), true);
    withFormat("float", format(Float, 2, 44100, 32), true);
    withFormat("double", format(Float, 1, 44100, 64), true);
    withFormat("A-law", format(ALaw, 1, 8000, 8), true);
    withFormat("mu-law", format(MuLaw, 1, 8000, 8), true);
    Format extensible = format(Extensible, 2, 48000, 24);
    extensible.subTag = Pcm;
    withFormat("extensible 24-bit", extensible, true);
    // ADPCM is decoded whole before it plays; as an extensible subformat it
    // is not, and stays silent.
    file("MS ADPCM", adpcmWav(MsAdpcm, 1, 22050, 200), true);
    file("IMA ADPCM", adpcmWav(ImaAdpcm, 2, 44100, 200), true);
    extensible.subTag = ImaAdpcm;
    extensible.bits = 4;
    withFormat("extensible IMA ADPCM", extensible, false);
    withFormat("MP3 in a WAV file", format(Mpeg3, 1, 22050, 16), false);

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
    QCOMPARE(winmm::systemSoundService().isPlaying(), heard);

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
