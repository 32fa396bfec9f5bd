// The compressed encodings decoded on their own: MS and IMA ADPCM, GSM 6.10
// and MPEG Layer-3, the last two's fmt chunks told apart, and the decoders
// fed files that the tools people use made from a tone (sox, lame), and the
// damaged data that a data folder can end up holding.
// What comes out is judged by its pitch, level and length, and compared
// with itself however the input and output are cut into pieces.

#include "adpcm.h"
#include "encoders.h"
#include "gsmdecoder.h"
#include "mp3decoder.h"
#include "capture.h"
#include "soundservice.h"
#include "wav.h"
#include "wavcases.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace wavcases;
using winmm::CompressedLayout;
using winmm::GsmDecoder;
using winmm::Mp3Decoder;
using winmm::PcmDecoder;
using winmm::PcmFormat;

namespace {

// The one tone every encoded file is made from. ToneLevel is the peak as a share of full scale,
// which rms × √2 of the decoded samples gives back for a sine.
constexpr double ToneHz = 440;
constexpr double ToneLevel = 0.3;
constexpr int ToneMs = 1000;

// Gsm and Mp3 pass the layout check before a decoder is made; the two ADPCM kinds go straight to
// AdpcmDecoder::create.
enum class Codec { Gsm, Mp3, MsAdpcm, ImaAdpcm };

// A 16-bit PCM WAV of the tone, the input that sox and lame encode.
QByteArray toneWav(quint32 rate, quint16 channels)
{
    return testsupport::toneWav(testsupport::pcmLayout(int(rate), channels, 16), {{ToneHz, ToneMs, ToneLevel}});
}

// A view of b's own bytes, good only while b lives and is not changed.
std::span<const std::uint8_t> bytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), size_t(b.size())};
}

// Everything `decoder` makes of `data`, fed `feedPiece` bytes at a time
// whenever it asks for more, taken out `outFrames` frames at a time.
std::vector<qint16> decodeAll(PcmDecoder &decoder, const QByteArray &data, int feedPiece = 4096, int outFrames = 4096)
{
    // Each pass drains the decoder before feeding it, and feeds only when decode gives no frames,
    // so the last bytes are fed and then decoded until nothing more comes out. Empty `data`
    // returns at once with no samples: the first decode gives nothing and fed (0) is already at
    // the end.
    const int channels = decoder.format().channels;
    std::vector<qint16> pcm;
    // Room for outFrames whole frames of interleaved samples: 4096 frames of stereo is 8192
    // samples.
    std::vector<qint16> out(size_t(outFrames * channels));
    qsizetype fed = 0;
    for (;;) {
        // decode reports frames, not samples, so frames × channels samples are copied from `out`.
        const size_t frames = decoder.decode(out);
        if (frames > 0) {
            pcm.insert(pcm.end(), out.begin(), out.begin() + std::ptrdiff_t(frames) * channels);
            continue;
        }
        // A failure stops the feeding at once, so what came out before it is all that is returned;
        // the tests judge that length.
        if (decoder.failed() || fed >= data.size())
            return pcm;
        // The last piece may be shorter: 2500 bytes fed 1000 at a time go in as 1000, 1000 and
        // 500.
        const qsizetype n = std::min<qsizetype>(feedPiece, data.size() - fed);
        // The span points into the temporary that mid returns, which lives only until feed
        // returns.
        decoder.feed(bytes(data.mid(fed, n)));
        fed += n;
    }
}

// One channel of interleaved samples.
std::vector<double> channel(const std::vector<qint16> &pcm, int channels, int which)
{
    // Takes every `channels`-th sample from `which` on, scaled to [-1, 1).
    std::vector<double> x;
    for (size_t i = size_t(which); i < pcm.size(); i += size_t(channels))
        x.push_back(pcm[i] / 32768.0);
    return x;
}

// The middle half of `x`, away from the codec's start and end.
std::vector<double> middleHalf(const std::vector<double> &x)
{
    // Of 8000 samples it keeps 2000 up to 6000; of an empty vector, nothing.
    return {x.begin() + std::ptrdiff_t(x.size() / 4), x.begin() + std::ptrdiff_t(x.size() * 3 / 4)};
}

// The share of the tone's pitch in the middle half of `x`: near 1 for the
// tone alone, low for another pitch or noise.
double toneShareOfMiddle(const std::vector<double> &x, int rate)
{
    return testsupport::toneShare(middleHalf(x), ToneHz, rate);
}

// The bodies that encoders::chunkBody takes of one file's "fmt " and "data" chunks.
struct Encoded {
    QByteArray fmt;
    QByteArray data;
};

} // namespace

// Lets Codec be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Codec)

class TestDecoders : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs initTestCase once before every test, and each X_data before X.
    void initTestCase();
    void checkReadsTheFormat_data();
    void checkReadsTheFormat();
    void decodesWhatTheToolsMade_data();
    void decodesWhatTheToolsMade();
    void piecesDoNotChangeTheSound_data();
    void piecesDoNotChangeTheSound();
    void restartDecodesFromTheStart_data();
    void restartDecodesFromTheStart();
    void gsmLeavesAPartialBlock();
    void adpcmAtItsExtremes_data();
    void adpcmAtItsExtremes();
    void badMp3DataEndsTheSound_data();
    void badMp3DataEndsTheSound();
    void mp3FramesOfAnotherFormatPlayAtTheFirst();

private:
    // Null when the layout refuses the fmt or the data's start.
    std::unique_ptr<PcmDecoder> decoder(Codec codec, const Encoded &e) const;
    Encoded lame(quint32 rate, quint16 channels, const QStringList &arguments);

    // Holds the tone WAVs and the encoders' output for the whole run.
    QTemporaryDir m_dir;
    // Set in initTestCase; decoder() dereferences them, so every test relies on initTestCase
    // having verified them.
    std::optional<winmm::GsmLibrary> m_gsm;
    std::optional<winmm::Mpg123Library> m_mpg123;
    // Keyed "gsm", "ms-adpcm", "ima-adpcm", "mpeg1", "mpeg2", "mpeg25" and "noinfo". The tests
    // look keys up with operator[], which inserts an empty Encoded for a key not there.
    QMap<QString, Encoded> m_encoded;
};

namespace {

// ADPCM has no layout here. The MP3 check sees at most kDataBytesChecked bytes of the data, and
// all of any shorter data.
std::optional<CompressedLayout> layout(Codec codec, const QByteArray &fmt, const QByteArray &data)
{
    if (codec == Codec::MsAdpcm || codec == Codec::ImaAdpcm)
        return std::nullopt;
    if (codec == Codec::Gsm)
        return winmm::gsm610Layout(bytes(fmt));
    return winmm::mpegLayer3Layout(bytes(fmt), bytes(data.left(winmm::kDataBytesChecked)));
}

} // namespace

// The decoder of a file its layout accepts, as the sound service makes it.
std::unique_ptr<PcmDecoder> TestDecoders::decoder(Codec codec, const Encoded &e) const
{
    // Made from the fmt alone; the data is not looked at.
    if (codec == Codec::MsAdpcm || codec == Codec::ImaAdpcm)
        return winmm::AdpcmDecoder::create(codec == Codec::MsAdpcm ? winmm::AdpcmDecoder::Kind::Ms
                                                                   : winmm::AdpcmDecoder::Kind::Ima,
                                           bytes(e.fmt));
    // The decoder is given the format the layout read, so a layout refused means no decoder.
    const std::optional<CompressedLayout> l = layout(codec, e.fmt, e.data);
    if (!l)
        return nullptr;
    if (codec == Codec::Gsm)
        return GsmDecoder::create(*m_gsm, l->pcm.frequency);
    return Mp3Decoder::create(*m_mpg123, l->pcm);
}

Encoded TestDecoders::lame(quint32 rate, quint16 channels, const QStringList &arguments)
{
    // One file per rate and channel count: calls with the same pair reuse it, since an existing
    // file is not written again.
    const QString input = m_dir.filePath(QStringLiteral("tone%1-%2.wav").arg(rate).arg(channels));
    QFile f(input);
    // A file that cannot be written gives an empty Encoded, which the caller's check of the data
    // turns into a failure.
    if (!f.exists() && (!f.open(QIODevice::WriteOnly) || f.write(toneWav(rate, channels)) < 0))
        return {};
    f.close();
    QString complaint;
    // The complaint is only warned about here; the empty data that follows is what fails
    // initTestCase.
    const QByteArray frames = encoders::lameFrames(input, arguments, m_dir.path(), &complaint);
    if (frames.isEmpty())
        qWarning("%s", qPrintable(complaint));
    const QByteArray wav = encoders::mp3Wav(frames);
    return {encoders::chunkBody(wav, "fmt "), encoders::chunkBody(wav, "data")};
}

void TestDecoders::initTestCase()
{
    // Every file below is written into m_dir.
    QVERIFY(m_dir.isValid());
    // The libraries the sound service loads.
    const winmm::SoundService::Options service;
    m_gsm = winmm::GsmLibrary::load(service.gsmLibrary);
    m_mpg123 = winmm::Mpg123Library::load(service.mpg123Library);
    QVERIFY2(m_gsm, "libgsm cannot be loaded");
    QVERIFY2(m_mpg123, "libmpg123 cannot be loaded");

    // GSM is made from an 8 kHz mono tone by sox.
    const QString tone8k = m_dir.filePath(QStringLiteral("tone8k.wav"));
    QFile f(tone8k);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(toneWav(8000, 1)) > 0);
    f.close();
    QString complaint;
    const QByteArray gsm = encoders::soxGsm(tone8k, m_dir.path(), &complaint);
    QVERIFY2(!gsm.isEmpty(), qPrintable(complaint));
    m_encoded[QStringLiteral("gsm")] = {encoders::chunkBody(gsm, "fmt "), encoders::chunkBody(gsm, "data")};
    // Both ADPCM encodings are made by sox from the same 22.05 kHz stereo tone, reusing
    // `complaint`.
    const QString tone22k = m_dir.filePath(QStringLiteral("tone22k.wav"));
    QFile t(tone22k);
    QVERIFY(t.open(QIODevice::WriteOnly));
    QVERIFY(t.write(toneWav(22050, 2)) > 0);
    t.close();
    for (const char *encoding : {"ms-adpcm", "ima-adpcm"}) {
        const QByteArray adpcm = encoders::soxEncoded(tone22k, encoding, m_dir.path(), &complaint);
        QVERIFY2(!adpcm.isEmpty(), qPrintable(complaint));
        m_encoded[QLatin1String(encoding)] = {encoders::chunkBody(adpcm, "fmt "), encoders::chunkBody(adpcm, "data")};
    }

    // Stores what lame gave even when it is empty, then reports whether there is data.
    const auto mp3 = [&](const char *name, quint32 rate, quint16 channels, const QStringList &arguments) {
        m_encoded[QLatin1String(name)] = lame(rate, channels, arguments);
        return !m_encoded[QLatin1String(name)].data.isEmpty();
    };
    // One file for each MPEG version the rows name: 1 at 44.1 kHz, 2 at 22.05 kHz, 2.5 at 8 kHz.
    QVERIFY(mp3("mpeg1", 44100, 2, {QStringLiteral("-b"), QStringLiteral("128")}));
    QVERIFY(mp3("mpeg2", 22050, 1, {QStringLiteral("-b"), QStringLiteral("32")}));
    QVERIFY(mp3("mpeg25", 8000, 1, {QStringLiteral("-b"), QStringLiteral("8")}));
    // As Windows' codec writes them: no info frame telling the encoder's
    // delay and padding.
    QVERIFY(mp3("noinfo", 44100, 1, {QStringLiteral("-b"), QStringLiteral("64"), QStringLiteral("-t")}));
}

void TestDecoders::checkReadsTheFormat_data()
{
    QTest::addColumn<Codec>("codec");
    QTest::addColumn<QByteArray>("fmt");
    QTest::addColumn<QByteArray>("dataStart");
    // When 0, the layout must refuse the fmt, and frequency and unit go unchecked.
    QTest::addColumn<int>("channels");  // 0: refused
    QTest::addColumn<int>("frequency");
    QTest::addColumn<qint64>("unit");

    // Every GSM row expects 8000 Hz and a unit of 65 bytes, except the 11.025 kHz row, which is
    // written out.
    const auto gsm = [](const char *row, const QByteArray &fmt, bool accepted) {
        QTest::newRow(row) << Codec::Gsm << fmt << QByteArray() << (accepted ? 1 : 0) << 8000 << qint64(65);
    };
    gsm("GSM as Windows writes it", gsmFmt(8000), true);
    gsm("GSM, common fields only", gsmFmt(8000).left(16), true);
    gsm("GSM, extra fields claimed but cut off", gsmFmt(8000).left(18), true);
    gsm("GSM, 14 bytes", gsmFmt(8000).left(14), false);
    // Byte 2 of a WAVEFORMATEX body is the low byte of the channel count.
    QByteArray stereo = gsmFmt(8000);
    stereo[2] = 2;
    gsm("GSM, two channels", stereo, false);
    gsm("GSM, blocks of 64 bytes", gsmFmt(8000, 64), false);
    gsm("GSM, blocks of 130 bytes", gsmFmt(8000, 130), false);
    gsm("GSM, 160 samples a block", gsmFmt(8000, 65, 160), false);
    gsm("GSM, rate 0", gsmFmt(0), false);
    gsm("GSM, rate 4294967295", gsmFmt(0xFFFFFFFF), false);
    QTest::newRow("GSM at 11.025 kHz") << Codec::Gsm << gsmFmt(11025) << QByteArray() << 1 << 11025 << qint64(65);
    // The fmt of the other codec must be refused.
    QTest::newRow("MP3 fmt to the GSM decoder") << Codec::Gsm << mp3Fmt(1, 8000, 8000) << QByteArray() << 0 << 0
                                                << qint64(0);

    // Every MP3 row expects a unit of 1 byte; checkReadsTheFormat also wants no frames per unit.
    const auto mp3 = [](const char *row, const QByteArray &fmt, const QByteArray &first, int channels, int rate) {
        QTest::newRow(row) << Codec::Mp3 << fmt << first << channels << rate << qint64(1);
    };
    mp3("MPEG 1, 44.1 kHz stereo", mp3Fmt(2, 44100, 128000), layer3Header(3, 9, 0, false), 2, 44100);
    mp3("MPEG 1, 32 kHz mono", mp3Fmt(1, 32000, 32000), layer3Header(3, 1, 2, true), 1, 32000);
    mp3("MPEG 2, 22.05 kHz mono", mp3Fmt(1, 22050, 32000), layer3Header(2, 4, 0, true), 1, 22050);
    mp3("MPEG 2.5, 8 kHz mono", mp3Fmt(1, 8000, 8000), layer3Header(25, 1, 2, true), 1, 8000);
    mp3("MPEG 2.5, 11.025 kHz stereo", mp3Fmt(2, 11025, 16000), layer3Header(25, 2, 0, false), 2, 11025);
    mp3("free format", mp3Fmt(1, 32000, 32000), layer3Header(3, 0, 2, true), 1, 32000);
    // The fmt must agree with the first frame header in its channels and rate, or the layout is
    // refused.
    mp3("header says stereo, frames mono", mp3Fmt(2, 22050, 32000), layer3Header(2, 4, 0, true), 0, 0);
    mp3("header says 48 kHz, frames 44.1 kHz", mp3Fmt(2, 48000, 128000), layer3Header(3, 9, 0, false), 0, 0);
    mp3("header says 3 channels", mp3Fmt(3, 44100, 128000), layer3Header(3, 9, 0, false), 0, 0);
    mp3("frame: reserved MPEG version", mp3Fmt(1, 22050, 32000), layer3Header(1, 4, 0, true), 0, 0);
    mp3("frame: reserved bitrate", mp3Fmt(1, 32000, 32000), layer3Header(3, 15, 2, true), 0, 0);
    mp3("frame: reserved sample rate", mp3Fmt(1, 32000, 32000), layer3Header(3, 1, 3, true), 0, 0);
    mp3("frame: reserved emphasis", mp3Fmt(1, 32000, 32000), layer3Header(3, 1, 2, true, false, 2), 0, 0);
    // Byte 1 of a frame header holds the version, layer and protection bits; only that byte is
    // changed.
    QByteArray layer2 = layer3Header(3, 1, 2, true);
    layer2[1] = char(0xFD);
    mp3("frame: Layer II", mp3Fmt(1, 32000, 32000), layer2, 0, 0);
    QByteArray reservedLayer = layer3Header(3, 1, 2, true);
    reservedLayer[1] = char(0xF9);
    mp3("frame: reserved layer", mp3Fmt(1, 32000, 32000), reservedLayer, 0, 0);
    // Data whose first bytes are not a frame header is refused.
    mp3("data opens with PCM samples", mp3Fmt(1, 22050, 32000), QByteArray::fromHex("00001a02"), 0, 0);
    mp3("data of 3 bytes", mp3Fmt(1, 32000, 32000), layer3Header(3, 1, 2, true).left(3), 0, 0);
    mp3("data opens with an ID3 tag", mp3Fmt(1, 32000, 32000), QByteArray("ID3\x04", 4), 0, 0);
    // The 16 common fields are enough for MP3, as the next row shows; 14 bytes are not.
    mp3("fmt of 14 bytes", mp3Fmt(1, 32000, 32000).left(14), layer3Header(3, 1, 2, true), 0, 0);
    mp3("fmt of 16 bytes", mp3Fmt(1, 32000, 32000).left(16), layer3Header(3, 1, 2, true), 1, 32000);
    mp3("GSM fmt to the MP3 decoder", gsmFmt(8000), layer3Header(25, 1, 2, true), 0, 0);
}

void TestDecoders::checkReadsTheFormat()
{
    QFETCH(Codec, codec);
    QFETCH(QByteArray, fmt);
    QFETCH(QByteArray, dataStart);
    QFETCH(int, channels);
    QFETCH(int, frequency);
    QFETCH(qint64, unit);

    const std::optional<CompressedLayout> l = layout(codec, fmt, dataStart);
    QCOMPARE(l.has_value(), channels != 0);
    if (!l)
        return;
    // A refused row has already returned, so this runs only for accepted ones.
    QCOMPARE(l->pcm, (PcmFormat{channels, frequency}));
    QCOMPARE(l->unit, unit);
    // GSM gives 320 frames for each 65-byte unit; MP3 reports none.
    QCOMPARE(l->framesPerUnit, codec == Codec::Gsm ? 320 : 0);
    // The decoder built from the same bytes must report the format the layout read.
    const std::unique_ptr<PcmDecoder> made = decoder(codec, {fmt, dataStart});
    QVERIFY(made);
    QCOMPARE(made->format(), l->pcm);
}

void TestDecoders::decodesWhatTheToolsMade_data()
{
    QTest::addColumn<Codec>("codec");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    // How much longer the sound may come out than the tone: an MP3 stream
    // without an info frame keeps the encoder's delay and padding.
    QTest::addColumn<int>("slackFrames");

    // The slack of 320 frames is one GSM unit.
    QTest::newRow("GSM 6.10 (sox)") << Codec::Gsm << QStringLiteral("gsm") << 1 << 8000 << 320;
    // sox picks each block's coefficient pair of the seven, and pads the
    // last block.
    QTest::newRow("MS ADPCM, 22.05 kHz stereo (sox)") << Codec::MsAdpcm << QStringLiteral("ms-adpcm") << 2 << 22050
                                                      << 2048;
    QTest::newRow("IMA ADPCM, 22.05 kHz stereo (sox)") << Codec::ImaAdpcm << QStringLiteral("ima-adpcm") << 2 << 22050
                                                       << 2048;
    QTest::newRow("MPEG 1 Layer-3, 44.1 kHz stereo (lame)") << Codec::Mp3 << QStringLiteral("mpeg1") << 2 << 44100
                                                            << 1152;
    // At these low bitrates lame writes no info frame: it would not fit.
    QTest::newRow("MPEG 2 Layer-3, 22.05 kHz mono (lame)") << Codec::Mp3 << QStringLiteral("mpeg2") << 1 << 22050
                                                           << 4 * 576;
    QTest::newRow("MPEG 2.5 Layer-3, 8 kHz mono (lame)") << Codec::Mp3 << QStringLiteral("mpeg25") << 1 << 8000
                                                         << 4 * 576;
    QTest::newRow("Layer-3 without an info frame") << Codec::Mp3 << QStringLiteral("noinfo") << 1 << 44100
                                                   << 3 * 1152;
}

void TestDecoders::decodesWhatTheToolsMade()
{
    QFETCH(Codec, codec);
    QFETCH(QString, encoded);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, slackFrames);

    const Encoded &e = m_encoded[encoded];
    const std::unique_ptr<PcmDecoder> d = decoder(codec, e);
    QVERIFY(d);
    // The decoder must report the channels and rate of the file the encoder made.
    QCOMPARE(d->format(), (PcmFormat{channels, rate}));
    const std::vector<qint16> pcm = decodeAll(*d, e.data);
    QVERIFY(!d->failed());
    // The tone must come out whole, give or take: GSM at 8000 Hz has toneFrames 8000 and passes
    // with 7680 to 8320 frames; mpeg1 passes with 43780 to 45252.
    const qint64 frames = qint64(pcm.size()) / channels;
    const qint64 toneFrames = qint64(rate) * ToneMs / 1000;
    QVERIFY2(frames >= toneFrames - 320 && frames <= toneFrames + slackFrames,
             qPrintable(QStringLiteral("%1 frames for a tone of %2").arg(frames).arg(toneFrames)));
    for (int c = 0; c < channels; ++c) {
        const std::vector<double> x = channel(pcm, channels, c);
        // More than 0.9 of each channel's middle half must be at the tone's pitch.
        QVERIFY2(toneShareOfMiddle(x, rate) > 0.9, qPrintable(QString::number(toneShareOfMiddle(x, rate))));
        // Peak of a sine from its rms; it must lie within 20% of 0.3, that is between 0.24 and
        // 0.36.
        const double level = testsupport::rms(middleHalf(x)) * std::sqrt(2.0);
        QVERIFY2(std::abs(level - ToneLevel) < ToneLevel * 0.2, qPrintable(QString::number(level)));
    }
}

void TestDecoders::piecesDoNotChangeTheSound_data()
{
    QTest::addColumn<Codec>("codec");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<int>("feedPiece");
    QTest::addColumn<int>("outFrames");

    // The piece sizes are one byte and one frame, then sizes either side of a 65-byte GSM block
    // and a 320-frame unit, then a frame past 1152.
    for (const auto &[codec, name] : {std::pair{Codec::Gsm, "gsm"}, std::pair{Codec::Mp3, "mpeg1"},
                                      std::pair{Codec::MsAdpcm, "ms-adpcm"}, std::pair{Codec::ImaAdpcm, "ima-adpcm"}}) {
        for (const auto &[feed, out] : {std::pair{1, 1}, std::pair{64, 319}, std::pair{66, 321}, std::pair{1000, 1153}}) {
            QTest::addRow("%s, fed %d bytes at a time, %d frames out", name, feed, out)
                << codec << QString::fromLatin1(name) << feed << out;
        }
    }
}

void TestDecoders::piecesDoNotChangeTheSound()
{
    QFETCH(Codec, codec);
    QFETCH(QString, encoded);
    QFETCH(int, feedPiece);
    QFETCH(int, outFrames);

    const Encoded &e = m_encoded[encoded];
    const std::unique_ptr<PcmDecoder> whole = decoder(codec, e);
    const std::unique_ptr<PcmDecoder> pieces = decoder(codec, e);
    // The reference: all data in one feed, taken out 1 << 20 frames at a time.
    const std::vector<qint16> expected = decodeAll(*whole, e.data, int(e.data.size()), 1 << 20);
    QVERIFY(!expected.empty());
    // Every cut of the input and output must give the same samples in the same order.
    QVERIFY(decodeAll(*pieces, e.data, feedPiece, outFrames) == expected);
}

void TestDecoders::restartDecodesFromTheStart_data()
{
    QTest::addColumn<Codec>("codec");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("GSM") << Codec::Gsm << QStringLiteral("gsm");
    QTest::newRow("MP3") << Codec::Mp3 << QStringLiteral("mpeg2");
    QTest::newRow("MS ADPCM") << Codec::MsAdpcm << QStringLiteral("ms-adpcm");
}

void TestDecoders::restartDecodesFromTheStart()
{
    QFETCH(Codec, codec);
    QFETCH(QString, encoded);

    const Encoded &e = m_encoded[encoded];
    const std::unique_ptr<PcmDecoder> fresh = decoder(codec, e);
    // What a fresh decoder makes of the whole stream.
    const std::vector<qint16> expected = decodeAll(*fresh, e.data);
    // Part of the way, as when a looped sound starts over.
    const std::unique_ptr<PcmDecoder> again = decoder(codec, e);
    // The first third is decoded and its output thrown away; some of it must come out.
    QVERIFY(decodeAll(*again, e.data.left(e.data.size() / 3)).size() > 0);
    again->restart();
    // After restart the whole stream, fed again from its first byte, must give exactly what the
    // fresh decoder gave.
    QVERIFY(decodeAll(*again, e.data) == expected);
}

// ADPCM blocks whose header fields take their extremes (the largest
// coefficients, samples and step, a step index past the table, codes that
// grow the step at every sample): whole blocks come out, every sample in
// range, or the block is refused; nothing else (the sanitizer build checks
// the arithmetic on the way).
void TestDecoders::adpcmAtItsExtremes_data()
{
    QTest::addColumn<Codec>("codec");
    QTest::addColumn<QByteArray>("fmt");
    QTest::addColumn<QByteArray>("block");
    // 0 expects the decoder to fail on the first block and give no samples.
    QTest::addColumn<int>("frames");  // 0: refused

    // Blocks of 512 bytes that each give 500 frames of stereo; from byte 22 on, the fmt's bytes
    // are then overwritten.
    QByteArray msFmt = adpcmFmt(MsAdpcm, 2, 22050, 512, 500);
    for (int i = 22; i < msFmt.size(); ++i)
        msFmt[i] = i % 2 == 0 ? '\0' : '\x80';  // every pair (-32768, -32768)
    msFmt[20] = 7;
    msFmt[21] = 0;
    // A block header filled from hex bytes, then codes of one repeated byte up to the block's 512
    // bytes.
    QByteArray ms = QByteArray::fromHex("0606") + QByteArray::fromHex("ff7fff7f") + QByteArray::fromHex("00800080")
        + QByteArray::fromHex("ff7f0080");
    ms += QByteArray(512 - ms.size(), '\x88');
    QTest::newRow("MS ADPCM, every field at its end") << Codec::MsAdpcm << msFmt << ms << 500;
    QByteArray msBadPair = ms;
    msBadPair[0] = 7;  // one past the seven pairs
    QTest::newRow("MS ADPCM, a pair it does not have") << Codec::MsAdpcm << msFmt << msBadPair << 0;

    const QByteArray imaFmt = adpcmFmt(ImaAdpcm, 1, 22050, 13, 19);  // the last group of codes cut short
    // A 4-byte header, then 9 bytes of codes; with 19 frames per 13-byte block, the last group is
    // short.
    QByteArray ima = QByteArray::fromHex("ff7f") + QByteArray(1, char(88)) + QByteArray(1, '\0');
    ima += QByteArray(9, '\x77');
    QTest::newRow("IMA ADPCM, the largest step, a short last group") << Codec::ImaAdpcm << imaFmt << ima << 19;
    QByteArray imaPastTable = ima;
    imaPastTable[2] = char(89);
    QTest::newRow("IMA ADPCM, a step index past the table") << Codec::ImaAdpcm << imaFmt << imaPastTable << 0;
}

void TestDecoders::adpcmAtItsExtremes()
{
    QFETCH(Codec, codec);
    QFETCH(QByteArray, fmt);
    QFETCH(QByteArray, block);
    QFETCH(int, frames);

    // For ADPCM the block goes unread by decoder(); only the fmt matters there.
    const std::unique_ptr<PcmDecoder> d = decoder(codec, {fmt, block});
    QVERIFY(d);
    // Three copies of the block, so each block must decode the same way as the one before it.
    const std::vector<qint16> pcm = decodeAll(*d, block.repeated(3));
    // Whole blocks only: MS gives 3 × 500 × 2 = 3000 samples, IMA 3 × 19 × 1 = 57, a refused block
    // none.
    QCOMPARE(qsizetype(pcm.size()), qsizetype(3) * frames * d->format().channels);
    QCOMPARE(d->failed(), frames == 0);
}

void TestDecoders::gsmLeavesAPartialBlock()
{
    const Encoded &e = m_encoded[QStringLiteral("gsm")];
    // The stream must hold more than ten 65-byte blocks for the cut below to fall within it.
    QVERIFY(e.data.size() > 10 * 65);
    const std::unique_ptr<PcmDecoder> d = decoder(Codec::Gsm, e);
    // Ten whole blocks and 64 bytes of an eleventh: mono, so 10 × 320 = 3200 samples, with nothing
    // from the cut block.
    QCOMPARE(decodeAll(*d, e.data.left(10 * 65 + 64)).size(), size_t(10 * 320));
}

void TestDecoders::badMp3DataEndsTheSound_data()
{
    QTest::addColumn<QByteArray>("data");
    // atMostFrames and atLeastFrames are percentages; the bounds also allow one more MPEG 2 frame
    // of 576 samples.
    QTest::addColumn<int>("atMostFrames");  // of what the whole stream gives
    QTest::addColumn<int>("atLeastFrames");
    QTest::addColumn<bool>("fails");

    const QByteArray good = m_encoded[QStringLiteral("mpeg2")].data;
    const qsizetype half = good.size() / 2;
    // A fixed seed, so the noise is the same on every run.
    std::mt19937 random(14);
    QByteArray noise(256 * 1024, '\0');
    for (char &c : noise)
        c = char(random());

    // Whole frames play and the cut-off one is dropped.
    QTest::newRow("last frame cut short") << good.left(good.size() - 30) << 100 << 90 << false;
    // A header alone gives nothing and is not a failure.
    QTest::newRow("cut off after its first frame header") << good.left(4) << 0 << 0 << false;
    // A stretch with no frame stops the decoder within MaxGap bytes, however
    // good what follows it.
    QTest::newRow("zeros midway") << good.left(half) + QByteArray(512 * 1024, '\0') + good.mid(half) << 60 << 40
                                  << true;
    QTest::newRow("noise midway") << good.left(half) + noise + good.mid(half) << 60 << 40 << true;
    QTest::newRow("zeros after the first frame header") << good.left(4) + QByteArray(512 * 1024, '\0') << 0 << 0 << true;
    QByteArray reserved;
    for (int i = 0; i < 1000; ++i)
        reserved += layer3Header(2, 4, 3, true) + QByteArray(100, '\0');
    // The first header passes the layout check; the 1000 after it, each followed by 100 zero
    // bytes, have a reserved rate.
    QTest::newRow("frames whose rate is reserved") << layer3Header(2, 4, 0, true) + reserved << 0 << 0 << true;
}

void TestDecoders::badMp3DataEndsTheSound()
{
    QFETCH(QByteArray, data);
    QFETCH(int, atMostFrames);
    QFETCH(int, atLeastFrames);
    QFETCH(bool, fails);

    const Encoded &good = m_encoded[QStringLiteral("mpeg2")];
    const std::unique_ptr<PcmDecoder> whole = decoder(Codec::Mp3, good);
    // mpeg2 is mono, so its sample count is its frame count.
    const double goodFrames = double(decodeAll(*whole, good.data).size());

    const std::unique_ptr<PcmDecoder> d = decoder(Codec::Mp3, {good.fmt, data});
    QVERIFY(d);
    const double frames = double(decodeAll(*d, data).size());
    // If the whole stream gives 24000 frames, "zeros midway" passes with 9600 up to 14400 + 576 =
    // 14976.
    QVERIFY2(frames <= goodFrames * atMostFrames / 100 + 576 && frames >= goodFrames * atLeastFrames / 100,
             qPrintable(QStringLiteral("%1 of %2 frames").arg(frames).arg(goodFrames)));
    QCOMPARE(d->failed(), fails);
}

void TestDecoders::mp3FramesOfAnotherFormatPlayAtTheFirst()
{
    // 22.05 kHz mono, then 44.1 kHz stereo: the second half is converted.
    const Encoded &first = m_encoded[QStringLiteral("mpeg2")];
    const Encoded &second = m_encoded[QStringLiteral("mpeg1")];
    // The layout sees the start of mpeg2's frames, so the decoder is made for 22.05 kHz mono.
    const std::unique_ptr<PcmDecoder> d = decoder(Codec::Mp3, {first.fmt, first.data + second.data});
    QVERIFY(d);
    const std::vector<qint16> pcm = decodeAll(*d, first.data + second.data);
    QVERIFY(!d->failed());
    const std::vector<double> x = channel(pcm, 1, 0);
    // Both tones must come out nearly whole as 22.05 kHz mono: more than 22050 × 2 × 9 / 10 =
    // 39690 frames.
    QVERIFY2(x.size() > size_t(22050 * 2 * ToneMs / 1000 * 9 / 10), qPrintable(QString::number(x.size())));
    // The latter half is mostly the converted mpeg1 tone; its pitch must still read as 440 Hz at
    // 22050 Hz.
    const std::vector<double> latter(x.begin() + std::ptrdiff_t(x.size() / 2), x.end());
    QVERIFY2(toneShareOfMiddle(latter, 22050) > 0.9, qPrintable(QString::number(toneShareOfMiddle(latter, 22050))));
}

// Runs the tests without a GUI application; the moc include builds the Q_OBJECT class declared in
// this file.
QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
