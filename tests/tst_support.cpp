// The test support library, where a fault would let other tests pass
// without looking: a sound server that loses what it plays, a watch that
// sees no opens, a capture read from the wrong place, WAV files that do not
// say what they hold.

#include "capture.h"
#include "openwatch.h"
#include "process.h"
#include "soundserver.h"
#include "wav.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <vector>

using namespace testsupport;

// Each slot with a _data partner runs once per row that partner adds, and QFETCH reads that row's
// columns; slots without one run once.
class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void soundServerKeepsAllItPlays_data();
    void soundServerKeepsAllItPlays();
    void soundServerDropsWhatIsNotKept();
    void playerHeardWholeThroughEitherServer_data();
    void playerHeardWholeThroughEitherServer();
    void floatSamplesConverted_data();
    void floatSamplesConverted();
    void piecesFindEveryFault_data();
    void piecesFindEveryFault();
    void openWatchSeesEveryOpen();
    void captureSince_data();
    void captureSince();
    void wavFilesReadBack_data();
    void wavFilesReadBack();
};

// The two enums must be declared as metatypes before they can be QTest data columns and come back
// through QFETCH.
Q_DECLARE_METATYPE(SoundServer::Kind)
Q_DECLARE_METATYPE(SoundServer::SinkFormat)

void TestSupport::soundServerKeepsAllItPlays_data()
{
    // Each row is named by formatName, so a failure says which sink format it was under.
    QTest::addColumn<SoundServer::SinkFormat>("format");
    for (auto format : {SoundServer::SinkFormat::S16, SoundServer::SinkFormat::Float32})
        QTest::newRow(qPrintable(SoundServer::formatName(format))) << format;
}

// A sound played after the server has idled is recorded whole: every frame
// of a constant level, none dropped, the same 16-bit value whether the sink
// plays 16-bit samples or floats.
void TestSupport::soundServerKeepsAllItPlays()
{
    QFETCH(SoundServer::SinkFormat, format);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    constexpr qint16 Level = 9000;
    constexpr int Frames = SoundServer::Rate;  // one second
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    {
        // The tone uses the server's own channel count and rate with 16-bit PCM, so each frame
        // played is expected back as a pair of Level samples.
        const wavcases::Format format =
            wavcases::format(wavcases::Pcm, SoundServer::Channels, SoundServer::Rate, 16);
        QByteArray sample;
        // One sample of Level, repeated Frames times Channels, gives every channel of every frame
        // the same value; the quint16 cast keeps its bit pattern for put16.
        wavcases::put16(sample, quint16(Level));
        QFile file(tone);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wavcases::wav(format, sample.repeated(Frames * SoundServer::Channels)));
    }

    // start and pactl report success as an empty string and failure as text, which QVERIFY2 and
    // QCOMPARE show.
    SoundServer server(SoundServer::Kind::PulseAudio, format);
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QByteArray sinks;
    QCOMPARE(server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks),
             QString());
    // The short sink listing must show the row's format, 2 channels and 48000 Hz between tabs, so
    // the row really exercises the sink format it names.
    QVERIFY2(sinks.contains('\t' + SoundServer::formatName(format).toLatin1() + " 2ch 48000Hz\t"), sinks.constData());
    // Idle for a while first: that is when a null sink's monitor loses what
    // comes next.
    QTest::qWait(1500);
    // A positive count after the idle shows the capture was already running; from marks where this
    // play's bytes begin, so the idle output is not counted.
    QVERIFY(server.bytesRecorded() > 0);
    const qint64 from = server.bytesRecorded();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // paplay's home and runtime folders are pointed into the temporary folder instead of the
    // user's.
    environment.insert(QStringLiteral("HOME"), folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    // -s sends the play to this test's server by its address; an empty result means paplay
    // succeeded.
    const QString played = runCommand(QStringLiteral("paplay"), {QStringLiteral("-s"), server.address(), tone},
                                      environment);
    QVERIFY2(played.isEmpty(), qPrintable(played));

    qint64 frames = 0;
    // Counts 4-byte frames whose two little-endian samples both equal Level; a trailing partial
    // frame is skipped by the i + 3 bound, so 10 bytes yield the frames at 0 and 4 only. frames is
    // kept outside so the failure message shows the last count.
    const auto countFrames = [&] {
        const QByteArray bytes = server.capture().since(from);
        frames = 0;
        for (qsizetype i = 0; i + 3 < bytes.size(); i += 4)
            frames += qFromLittleEndian<qint16>(bytes.constData() + i) == Level
                && qFromLittleEndian<qint16>(bytes.constData() + i + 2) == Level;
        return frames;
    };
    // Polls for up to 10000 ms until a full second of matching frames has arrived, reporting the
    // count and the server state if it never does.
    QTRY_VERIFY2_WITH_TIMEOUT(countFrames() >= Frames,
                              qPrintable(QStringLiteral("%1 of %2 frames recorded; %3")
                                             .arg(frames)
                                             .arg(Frames)
                                             .arg(server.state())),
                              10000);
    // Waiting for at least Frames and then requiring exactly Frames catches both lost and doubled
    // frames.
    QCOMPARE(frames, qint64(Frames));
}

// A server whose output is not kept still drains its sink, and keeps
// nothing of it: its folder stays small however long it runs.
void TestSupport::soundServerDropsWhatIsNotKept()
{
    // Same server setup, but its output is dropped instead of kept in a capture file.
    SoundServer server(SoundServer::Kind::PulseAudio, SoundServer::SinkFormat::S16, SoundServer::Recording::Dropped);
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(1500);
    // The pipe sink writes silence while idle, a second's worth each second.
    QVERIFY2(server.bytesRecorded() > SoundServer::Rate * SoundServer::FrameBytes / 2,
             qPrintable(QString::number(server.bytesRecorded())));
    // An empty capture path shows no capture file was made for the recorded bytes.
    QVERIFY(server.capture().path().isEmpty());
    qint64 kept = 0;
    // Sums every file, hidden ones and those in subfolders included, under the server's folder; it
    // must stay under 64 KiB though more than half a second's bytes have been recorded.
    QDirIterator files(server.folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        kept += files.nextFileInfo().size();
    QVERIFY2(kept < 64 * 1024, qPrintable(QString::number(kept)));
}

void TestSupport::openWatchSeesEveryOpen()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    // The subfolder and both files exist before the watch starts, so creating them is not reported
    // and the first take is empty.
    QVERIFY(dir.mkdir(QStringLiteral("inner")));
    for (const char *name : {"a.wav", "b.wav"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    OpenWatch watch(folder.path());
    QVERIFY(watch.isValid());
    QCOMPARE(watch.take(), QStringList());

    // Opens in the order b, a, b; the watch must report them in that order, the repeat of b.wav
    // included.
    for (const char *name : {"b.wav", "a.wav", "b.wav"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::ReadOnly));
    }
    // Listing the subfolder counts as an open of "inner", which comes last in the expected list.
    QVERIFY(!QDir(dir.filePath(QStringLiteral("inner"))).entryList().isEmpty());
    QCOMPARE(watch.take(), (QStringList{QStringLiteral("b.wav"), QStringLiteral("a.wav"), QStringLiteral("b.wav"),
                                       QStringLiteral("inner")}));
    // take empties what it returns, so a second take with nothing new is empty.
    QCOMPARE(watch.take(), QStringList());

    // Listing the watched folder itself opens nothing in it.
    QVERIFY(!dir.entryList().isEmpty());
    // takeWhenQuiet also returns nothing after the listing of the watched folder itself.
    QCOMPARE(watch.takeWhenQuiet(), QStringList());
    // A watch on a folder that does not exist must report itself invalid.
    QVERIFY(!OpenWatch(dir.filePath(QStringLiteral("missing"))).isValid());
}

void TestSupport::playerHeardWholeThroughEitherServer_data()
{
    // Two server kinds times two sink formats give four rows, the float ones named with a ", float
    // sink" suffix.
    QTest::addColumn<SoundServer::Kind>("kind");
    QTest::addColumn<SoundServer::SinkFormat>("format");
    for (auto kind : {SoundServer::Kind::PulseAudio, SoundServer::Kind::PipeWire}) {
        QTest::newRow(qPrintable(SoundServer::name(kind))) << kind << SoundServer::SinkFormat::S16;
        QTest::newRow(qPrintable(SoundServer::name(kind) + QStringLiteral(", float sink")))
            << kind << SoundServer::SinkFormat::Float32;
    }
}

// The rig is clean: a player that keeps its default buffer (about two
// seconds ahead) is heard whole through either server, play after play, so
// that a gap the sound service's tests find is the service's.
void TestSupport::playerHeardWholeThroughEitherServer()
{
    QFETCH(SoundServer::Kind, kind);
    QFETCH(SoundServer::SinkFormat, format);
    // A server kind that is not installed skips its rows instead of failing them.
    if (!SoundServer::isInstalled(kind))
        QSKIP("the server is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString phrase = folder.filePath(QStringLiteral("phrase.wav"));
    // The same WAV bytes are written for paplay and turned into the reference by recordingAt, so
    // what is played and what is expected come from one source.
    const QByteArray wav = phraseWav(SoundServer::Rate, 1500, 7);
    {
        QFile file(phrase);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wav);
    }
    const std::vector<double> reference = recordingAt(wav, SoundServer::Rate);
    SoundServer server(kind, format);
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    // Six plays on one running server, each measured from its own from mark, so a fault that shows
    // only on later plays is reported with its play number.
    for (int i = 0; i < 6; ++i) {
        const qint64 from = server.bytesRecorded();
        const QString played = runCommand(QStringLiteral("paplay"), {QStringLiteral("-s"), server.address(), phrase},
                                          environment);
        QVERIFY2(played.isEmpty(), qPrintable(played));
        // Gives the capture 300 ms after paplay returns before the new bytes are read.
        QTest::qWait(300);
        const PieceComparison c = comparePieces(server.capture().since(from), SoundServer::Channels,
                                                SoundServer::Rate, reference);
        QVERIFY2(c.whole(), qPrintable(QStringLiteral("play %1: ").arg(i + 1) + c.describe()));
    }
}

void TestSupport::floatSamplesConverted_data()
{
    // split is where the first convert call stops; the rest goes to a second call.
    QTest::addColumn<std::vector<float>>("floats");
    QTest::addColumn<int>("split");  // the byte the first read ends at
    QTest::addColumn<std::vector<qint16>>("expected");
    // The rows expect scaling by 32768: 0.5 gives 16384 and -1.0 gives -32768, while 1.0 and above
    // clip to 32767 and -2.0 to -32768.
    QTest::newRow("silence and full scale") << std::vector<float>{0.0f, -1.0f, 0.5f, -0.25f} << 16
                                            << std::vector<qint16>{0, -32768, 16384, -8192};
    QTest::newRow("beyond full scale: clipped") << std::vector<float>{1.0f, 1.5f, -2.0f} << 12
                                                << std::vector<qint16>{32767, 32767, -32768};
    // 0.6/32768 must round up to 1 and -1.4/32768 to -1.
    QTest::newRow("the smallest step, rounded") << std::vector<float>{1.0f / 32768, 0.6f / 32768, -1.4f / 32768}
                                                << 12 << std::vector<qint16>{1, 1, -1};
    QTest::newRow("not a number: silent") << std::vector<float>{std::nanf(""), 0.5f} << 8
                                          << std::vector<qint16>{0, 16384};
    // Split 6 ends the first read two bytes into the second float, split 3 ends it inside the
    // first, so one converter must carry the partial sample into the next call.
    QTest::newRow("a read ends inside a sample") << std::vector<float>{0.5f, -0.5f, 0.25f} << 6
                                                 << std::vector<qint16>{16384, -16384, 8192};
    QTest::newRow("a read of less than a sample") << std::vector<float>{0.5f, -0.5f} << 3
                                                  << std::vector<qint16>{16384, -16384};
}

// A float sink's output reaches the judges as the 16-bit samples a 16-bit
// sink would have written, however the FIFO's reads cut it.
void TestSupport::floatSamplesConverted()
{
    QFETCH(std::vector<float>, floats);
    QFETCH(int, split);
    QFETCH(std::vector<qint16>, expected);
    // The floats are laid out as 4-byte little-endian values, the form the converter reads.
    QByteArray bytes(qsizetype(floats.size()) * 4, Qt::Uninitialized);
    for (size_t i = 0; i < floats.size(); ++i)
        qToLittleEndian<float>(floats[i], bytes.data() + 4 * i);
    // A single converter serves both calls, since bytes left from the first read belong to a
    // sample finished in the second.
    Float32ToS16 converter;
    QByteArray out = converter.convert(bytes.constData(), split);
    out += converter.convert(bytes.constData() + split, bytes.size() - split);
    std::vector<qint16> samples;
    // Output is read back as 16-bit little-endian samples; an odd trailing byte would be skipped.
    for (qsizetype i = 0; i + 1 < out.size(); i += 2)
        samples.push_back(qFromLittleEndian<qint16>(out.constData() + i));
    QCOMPARE(samples, expected);
}

void TestSupport::piecesFindEveryFault_data()
{
    // Where a stretch goes missing the pieces after it are found earlier
    // than the one before them says: the piece after the gap may break too,
    // but it is one gap.
    QTest::addColumn<QString>("fault");
    // gaps is how many faults the comparison must find; firstBroken is the index of its first
    // broken piece, or -1 when none is.
    QTest::addColumn<int>("gaps");
    QTest::addColumn<int>("firstBroken");
    QTest::newRow("none") << QString() << 0 << -1;
    QTest::newRow("a 10 ms silence inside") << QStringLiteral("gap") << 1 << 8;
    QTest::newRow("a 5 ms silence inside") << QStringLiteral("short gap") << 1 << 8;
    QTest::newRow("a 10 ms stretch missing") << QStringLiteral("skip") << 1 << 8;
    QTest::newRow("the first 20 ms clipped") << QStringLiteral("clipped") << 1 << 0;
    QTest::newRow("the last 60 ms missing") << QStringLiteral("tail") << 1 << 18;
    QTest::newRow("another sound mixed in after 300 ms") << QStringLiteral("mixed") << 1 << 6;
    QTest::newRow("half as loud") << QStringLiteral("quiet") << 1 << 0;
}

// The comparison sees each fault a sink can make of a recording, and only
// where it is.
void TestSupport::piecesFindEveryFault()
{
    QFETCH(QString, fault);
    QFETCH(int, gaps);
    QFETCH(int, firstBroken);
    // This test builds its own capture, so it uses its own rate instead of the server's.
    constexpr int Rate = 48000;
    // A second phrase, built with a different last argument, is what the "mixed" fault blends in
    // from 300 ms on.
    const std::vector<double> recording = recordingAt(phraseWav(Rate, 1000, 3), Rate);
    const std::vector<double> other = recordingAt(phraseWav(Rate, 1000, 4), Rate);
    // A quarter second of silence before and after the phrase, so an unbroken comparison must find
    // the start at frame Rate / 4, 12000 here.
    std::vector<double> heard(size_t(Rate / 4), 0.0);  // a quarter of a second of silence first
    // 480 frames at 48000 Hz; "clipped" drops the first 960, twenty milliseconds.
    const qint64 at10ms = Rate / 100;
    for (qint64 i = 0; i < qint64(recording.size()); ++i) {
        double v = recording[size_t(i)];
        // Integer millisecond of frame i: frame 20160 is 420 ms, the start of the gap, skip and
        // short gap faults.
        const qint64 ms = i * 1000 / Rate;
        // gap zeroes the samples and keeps the timing, while skip drops them so everything after
        // arrives 10 ms early.
        if (fault == QLatin1String("gap") && ms >= 420 && ms < 430)
            v = 0;
        if (fault == QLatin1String("short gap") && ms >= 420 && ms < 425)
            v = 0;
        if (fault == QLatin1String("skip") && ms >= 420 && ms < 430)
            continue;
        if (fault == QLatin1String("clipped") && i < 2 * at10ms)
            continue;
        // tail stops copying at 940 ms, so nothing after it is heard.
        if (fault == QLatin1String("tail") && ms >= 940)
            break;
        if (fault == QLatin1String("mixed") && ms >= 300)
            v = (v + other[size_t(i)]) / 2;
        // quiet halves every sample; the rows expect one fault starting at piece 0.
        if (fault == QLatin1String("quiet"))
            v /= 2;
        heard.push_back(v);
    }
    heard.resize(heard.size() + Rate / 4, 0.0);
    QByteArray capture;
    for (double v : heard) {
        // Each value is scaled by 32767, rounded and stored as a 16-bit sample, written twice for
        // a stereo frame to match the 2 channels passed to comparePieces.
        const auto sample = quint16(qint16(std::lround(v * 32767)));
        for (int channel = 0; channel < 2; ++channel)
            wavcases::put16(capture, sample);
    }
    const PieceComparison c = comparePieces(capture, 2, Rate, recording);
    // whole() must hold exactly when no gap is expected, and the gap count must match, with
    // describe() shown on mismatch.
    QCOMPARE(c.whole(), gaps == 0);
    QVERIFY2(c.gaps() == gaps, qPrintable(c.describe()));
    QCOMPARE(c.broken.empty() ? -1 : c.broken.front(), firstBroken);
    if (gaps == 0)
        QCOMPARE(c.startFrame, qint64(Rate / 4));
}

void TestSupport::captureSince_data()
{
    // from is a byte offset into the capture; expected is what since must return from it.
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray file = QByteArray::fromHex("0100020003000400");
    QTest::newRow("from the start") << qint64(0) << file;
    QTest::newRow("from a sample") << qint64(4) << file.mid(4);
    // Offset 5 falls inside the 16-bit sample at bytes 4 and 5, so reading starts at 4.
    QTest::newRow("from within a sample: from its start") << qint64(5) << file.mid(4);
    QTest::newRow("from the end") << qint64(8) << QByteArray();
    // An offset of 12 is beyond the 8-byte file, so since returns the whole file.
    QTest::newRow("past the end: the file began afresh") << qint64(12) << file;
}

void TestSupport::captureSince()
{
    QFETCH(qint64, from);
    QFETCH(QByteArray, expected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("capture.raw"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("0100020003000400"));
    file.close();
    QCOMPARE(CaptureFile(path).since(from), expected);
    // A capture whose file does not exist returns nothing.
    QCOMPARE(CaptureFile(folder.filePath(QStringLiteral("missing"))).since(0), QByteArray());
}

void TestSupport::wavFilesReadBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qsizetype>("dataBytes");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    // The constant rows take their value from the word after "constant"; 22050 * 2 / 10 is 4410
    // bytes of mono 16-bit data at 22050 Hz.
    QTest::newRow("constant, positive") << "constant 1234" << 1 << 22050 << qsizetype(22050 * 2 / 10) << 0 << 1234;
    QTest::newRow("constant, negative") << "constant -20000" << 1 << 22050 << qsizetype(22050 * 2 / 10) << -20000
                                        << 0;
    // 48000 * 4 is 192000 bytes, one second of two 16-bit channels at 48000 Hz, expected to peak
    // at -8000 and 8000.
    QTest::newRow("tone, a second") << "tone" << 2 << 48000 << qsizetype(48000 * 4) << -8000 << 8000;
}

void TestSupport::wavFilesReadBack()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(qsizetype, dataBytes);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("file.wav"));
    // "tone" files come from writeTone with the row's byte count; otherwise section picks the
    // number, so "constant -20000" gives -20000 for constantWav.
    if (kind == u"tone") {
        QVERIFY(writeTone(path, dataBytes));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(constantWav(qint16(kind.section(u' ', 1).toInt()), 100));
    }
    const Wave wave = readWave(path);
    // An empty error means the header was read; the remaining checks compare what it declares and
    // the data length in bytes with the row.
    QCOMPARE(wave.error, QString());
    QCOMPARE(wave.channels, channels);
    QCOMPARE(wave.sampleRate, rate);
    QCOMPARE(wave.bitsPerSample, 16);
    QCOMPARE(wave.samples.size(), dataBytes);
    QCOMPARE(testsupport::lowest(wave.samples), lowest);
    QCOMPARE(testsupport::highest(wave.samples), highest);
    // loudest must be the larger magnitude of the two extremes: 20000 for the negative constant,
    // 8000 for the tone.
    QCOMPARE(loudest(wave.samples), std::max(std::abs(lowest), std::abs(highest)));
}

// The test runs under a core application with no GUI, and the moc include is needed because the
// Q_OBJECT class is defined in this file.
QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
