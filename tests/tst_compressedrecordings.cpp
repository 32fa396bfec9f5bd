// Recordings in the compressed encodings that Windows plays out of the box,
// played by the sound service and heard through SDL's disk driver as the
// same words as the recording they were made from.
//
// Each file is made here from one of the program's own recordings by the
// tools people use (sox for GSM 6.10, lame for MPEG Layer-3, whose frames
// go into a WAV file as Windows' codec stores them). What the mixer plays of
// it is compared with what it plays of the PCM original: their loudness
// envelopes, in 10 ms windows from the first sound on, must rise and fall
// together.

#include "encoders.h"
#include "eventloop.h"
#include "soundservice.h"
#include "winmm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using testsupport::eventually;
using winmm::SND_ASYNC;
using winmm::SND_LOOP;
using winmm::SND_NODEFAULT;
using winmm::sndPlaySoundA;
using winmm::systemSoundService;

namespace {

// Several words, with pauses between them.
constexpr const char *Recording = "ska_jag_kla_av_dig_naken.wav";
constexpr int WindowMs = 10;
// The envelopes of the same words through a lossy codec correlate above
// this; another recording's stay far below it.
constexpr double SameWords = 0.9;

// The RMS of each 10 ms window of a stretch of the disk driver's capture
// (the mixer's 16-bit samples, all channels together), from the first window
// with sound in it to the last.
std::vector<double> envelope(const QByteArray &capture, int rate, int channels)
{
    const qsizetype windowBytes = qsizetype(rate) * WindowMs / 1000 * channels * 2;
    std::vector<double> e;
    for (qsizetype at = 0; at + windowBytes <= capture.size(); at += windowBytes) {
        double sum = 0;
        for (qsizetype i = at; i < at + windowBytes; i += 2) {
            const double v = qFromLittleEndian<qint16>(capture.constData() + i);
            sum += v * v;
        }
        const double rms = std::sqrt(sum / double(windowBytes / 2));
        if (e.empty() && rms < 100)
            continue;
        e.push_back(rms);
    }
    while (!e.empty() && e.back() < 100)
        e.pop_back();
    return e;
}

// The correlation of `a` with `b` shifted by `lag` windows, over `b`'s
// length.
double correlation(const std::vector<double> &a, const std::vector<double> &b, int lag)
{
    double ab = 0, aa = 0, bb = 0, sa = 0, sb = 0;
    int n = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        const qsizetype j = qsizetype(i) + lag;
        const double x = j >= 0 && j < qsizetype(a.size()) ? a[size_t(j)] : 0.0;
        const double y = b[i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
        sa += x;
        sb += y;
        ++n;
    }
    const double cov = ab - sa * sb / n;
    const double var = std::sqrt((aa - sa * sa / n) * (bb - sb * sb / n));
    return var > 0 ? cov / var : 0;
}

// The best correlation within a few windows of `lag`.
double bestCorrelation(const std::vector<double> &a, const std::vector<double> &b, int lag = 0)
{
    double best = -1;
    for (int d = -8; d <= 8; ++d)
        best = std::max(best, correlation(a, b, lag + d));
    return best;
}

} // namespace

class TestCompressedRecordings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void heardAsTheSameWords_data();
    void heardAsTheSameWords();
    void loopedHeardAgainAndAgain_data();
    void loopedHeardAgainAndAgain();

private:
    QString make(const QString &encoding);
    // What the mixer plays of `file`, played once to its end.
    QByteArray playOnce(const QString &file);
    QString capturePath() const { return m_dir.filePath(QStringLiteral("capture.raw")); }
    qint64 captureSize() const { return QFileInfo(capturePath()).size(); }

    QTemporaryDir m_dir;
    QString m_original;
    QString m_stereo;
    int m_rate = 0;
    int m_channels = 0;
    std::vector<double> m_heardOriginal;
};

void TestCompressedRecordings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString data = qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/data/");
    m_original = data + QLatin1String(Recording);
    QVERIFY2(QFile::exists(m_original), qPrintable(m_original));
    m_stereo = m_dir.filePath(QStringLiteral("stereo.wav"));
    QString complaint;
    QVERIFY2(encoders::run(QStringLiteral("sox"), {m_original, QStringLiteral("-c"), QStringLiteral("2"), m_stereo},
                           &complaint),
             qPrintable(complaint));

    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(capturePath()));
    qputenv("SDL_DISKAUDIODELAY", "4");
    systemSoundService().setIdleClose(std::chrono::minutes(10));  // one capture file through the tests
    const QByteArray heard = playOnce(m_original);
    QVERIFY(m_rate > 0 && m_channels > 0);
    m_heardOriginal = envelope(heard, m_rate, m_channels);
    QVERIFY(m_heardOriginal.size() > 100);
}

void TestCompressedRecordings::cleanupTestCase()
{
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
}

QByteArray TestCompressedRecordings::playOnce(const QString &file)
{
    const qint64 from = captureSize();
    if (sndPlaySoundA(QFile::encodeName(file).constData(), SND_ASYNC | SND_NODEFAULT) != 1)
        return {};
    winmm::SoundService &service = systemSoundService();
    const auto format = service.deviceFormat();
    if (!format)
        return {};
    m_rate = format->frequency;
    m_channels = format->channels;
    if (!eventually([&] { return !service.isPlaying(); }))
        return {};
    // The device goes on writing silence after the sound, paused: a few
    // device buffers more hold its end.
    const qint64 end = captureSize();
    if (!eventually([&] { return captureSize() > end + qint64(m_rate) * m_channels * 2 / 5; }))
        return {};
    QFile f(capturePath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return {};
    return f.readAll();
}

QString TestCompressedRecordings::make(const QString &encoding)
{
    QString complaint;
    QByteArray wav;
    const auto lame = [&](const QString &input, const QStringList &arguments) {
        const QByteArray frames = encoders::lameFrames(input, arguments, m_dir.path(), &complaint);
        return frames.isEmpty() ? QByteArray() : encoders::mp3Wav(frames);
    };
    const QStringList resample{QStringLiteral("--resample")};
    if (encoding == QLatin1String("gsm"))
        wav = encoders::soxGsm(m_original, m_dir.path(), &complaint);
    else if (encoding == QLatin1String("mpeg1 stereo"))
        wav = lame(m_stereo, resample + QStringList{QStringLiteral("44.1"), QStringLiteral("-b"), QStringLiteral("128")});
    else if (encoding == QLatin1String("mpeg2 mono"))
        wav = lame(m_original, {QStringLiteral("-b"), QStringLiteral("32")});
    else if (encoding == QLatin1String("mpeg2.5 mono"))
        wav = lame(m_original, resample + QStringList{QStringLiteral("8"), QStringLiteral("-b"), QStringLiteral("8")});
    else if (encoding == QLatin1String("mpeg2 no info frame"))
        wav = lame(m_original, {QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-t")});
    if (wav.isEmpty()) {
        qWarning("%s", qPrintable(complaint));
        return {};
    }
    const QString path = m_dir.filePath(encoding + QStringLiteral(".wav"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size())
        return {};
    return path;
}

void TestCompressedRecordings::heardAsTheSameWords_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("GSM 6.10, 8 kHz (sox)") << QStringLiteral("gsm");
    QTest::newRow("MPEG-1 Layer-3, 44.1 kHz stereo, 128 kbit/s (lame)") << QStringLiteral("mpeg1 stereo");
    QTest::newRow("MPEG-2 Layer-3, 22.05 kHz mono, 32 kbit/s (lame)") << QStringLiteral("mpeg2 mono");
    QTest::newRow("MPEG-2.5 Layer-3, 8 kHz mono, 8 kbit/s (lame)") << QStringLiteral("mpeg2.5 mono");
    QTest::newRow("Layer-3 without the encoder's info frame (lame -t)") << QStringLiteral("mpeg2 no info frame");
}

void TestCompressedRecordings::heardAsTheSameWords()
{
    QFETCH(QString, encoding);
    const QString file = make(encoding);
    QVERIFY(!file.isEmpty());
    const QByteArray capture = playOnce(file);
    const std::vector<double> heard = envelope(capture, m_rate, m_channels);
    QVERIFY2(!heard.empty(), "nothing heard");
    const double r = bestCorrelation(heard, m_heardOriginal);
    QVERIFY2(r > SameWords, qPrintable(QStringLiteral("envelopes correlate %1").arg(r)));
    // As long as the original, give or take the codec's framing.
    const qsizetype sounding = qsizetype(m_heardOriginal.size());
    QVERIFY2(std::abs(qsizetype(heard.size()) - sounding) < sounding / 10,
             qPrintable(QStringLiteral("%1 windows, the original %2").arg(heard.size()).arg(sounding)));
}

void TestCompressedRecordings::loopedHeardAgainAndAgain_data()
{
    heardAsTheSameWords_data();
}

// Looped, the file starts over from its first frame each time.
void TestCompressedRecordings::loopedHeardAgainAndAgain()
{
    QFETCH(QString, encoding);
    const QString file = make(encoding);
    QVERIFY(!file.isEmpty());
    const qint64 from = captureSize();
    QCOMPARE(sndPlaySoundA(QFile::encodeName(file).constData(), SND_ASYNC | SND_LOOP), 1);
    // Three passes and more: each as long as the words, the silence around
    // them in the file, and a codec's delay.
    const qint64 words = qint64(m_rate) * m_channels * 2 * qint64(m_heardOriginal.size()) * WindowMs / 1000;
    const qint64 second = qint64(m_rate) * m_channels * 2;
    QVERIFY(eventually([&] { return captureSize() > from + 4 * (words + second); }));
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
    QVERIFY(!systemSoundService().isPlaying());

    QFile f(capturePath());
    QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(from));
    const std::vector<double> heard = envelope(f.readAll(), m_rate, m_channels);
    // The loop's period: the file's sound, with whatever silence it holds.
    const int windows = int(m_heardOriginal.size());
    double best = -1;
    int periodWindows = 0;
    for (int p = windows - 5; p < windows * 2; ++p) {
        const double r = correlation(heard, m_heardOriginal, p);
        if (r > best) {
            best = r;
            periodWindows = p;
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        const double r = bestCorrelation(heard, m_heardOriginal, pass * periodWindows);
        QVERIFY2(r > SameWords, qPrintable(QStringLiteral("pass %1 correlates %2").arg(pass + 1).arg(r)));
    }
}

QTEST_GUILESS_MAIN(TestCompressedRecordings)
#include "tst_compressedrecordings.moc"
