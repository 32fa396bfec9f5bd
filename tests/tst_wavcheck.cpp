// What the sound service makes of a file's bytes: playable as it stands,
// decoded as it plays, or turned away, and for a playable file the
// canonical header the service's reader is shown and the range of the
// file's bytes it streams. The files are the shapes of wavcases.h, and the
// damaged ones a data folder can end up holding (damagedrecordings.h).

#include "damagedrecordings.h"
#include "wavcases.h"
#include "wavcheck.h"

#include <QTest>

#include <cstring>

using namespace wavcases;
using winmm::WavCodec;
using winmm::WavRefusal;
using winmm::WavVerdict;
using Kind = WavVerdict::Kind;

Q_DECLARE_METATYPE(WavVerdict::Kind)
Q_DECLARE_METATYPE(winmm::WavCodec)
Q_DECLARE_METATYPE(winmm::WavRefusal)

namespace {

// The bytes, then zeros up to `size` (a sparse file), counting the reads.
class SparseReader final : public winmm::WavReader {
public:
    SparseReader(const QByteArray &bytes, qint64 size) : m_bytes(bytes), m_size(size) {}
    bool readAt(void *buffer, std::size_t length, std::int64_t offset) override
    {
        ++reads;
        if (offset < 0 || offset + qint64(length) > m_size)
            return false;
        auto *out = static_cast<char *>(buffer);
        for (std::size_t i = 0; i < length; ++i)
            out[i] = offset + qint64(i) < m_bytes.size() ? m_bytes[qsizetype(offset + qint64(i))] : '\0';
        return true;
    }
    int reads = 0;

private:
    QByteArray m_bytes;
    qint64 m_size;
};

// Fails every read from `failFrom` on.
class FailingReader final : public winmm::WavReader {
public:
    FailingReader(const QByteArray &bytes, qint64 failFrom) : m_bytes(bytes), m_failFrom(failFrom) {}
    bool readAt(void *buffer, std::size_t length, std::int64_t offset) override
    {
        if (offset + qint64(length) > m_failFrom || offset + qint64(length) > m_bytes.size())
            return false;
        std::memcpy(buffer, m_bytes.constData() + offset, length);
        return true;
    }

private:
    QByteArray m_bytes;
    qint64 m_failFrom;
};

quint32 le32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }

} // namespace

class TestWavCheck : public QObject {
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
    void failedReadIsRefused_data();
    void failedReadIsRefused();
};

void TestWavCheck::verdict_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("sparseSize");  // 0: the bytes are the whole file
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<WavCodec>("codec");
    QTest::addColumn<WavRefusal>("refusal");
    QTest::addColumn<qint64>("dataOffset");
    QTest::addColumn<qint64>("dataLength");

    const auto refused = [](const char *row, const QByteArray &bytes, WavRefusal why) {
        QTest::newRow(row) << bytes << qint64(0) << Kind::Refused << WavCodec::None << why << qint64(0) << qint64(0);
    };
    const auto pcm = [](const char *row, const QByteArray &bytes, qint64 offset, qint64 length) {
        QTest::newRow(row) << bytes << qint64(0) << Kind::Pcm << WavCodec::None << WavRefusal::None << offset
                           << length;
    };
    // The damaged and odd recordings every level of the tests shares.
    for (const DamagedRecording &r : damagedRecordings(-0.4)) {
        if (r.plays())
            pcm(r.name, r.bytes, r.dataOffset, r.dataLength);
        else
            refused(r.name, r.bytes, r.refusal);
    }

    // GSM 6.10 and MPEG Layer-3: RIFF, fmt (20 and 30 bytes), fact for GSM,
    // the data the decoder is fed.
    const QByteArray gsmBlocks = QByteArray("\x5a\xa5", 2).repeated(65 * 10 / 2);
    const auto asItPlays = [](const char *row, const QByteArray &bytes, WavCodec codec, qint64 offset, qint64 length) {
        QTest::newRow(row) << bytes << qint64(0) << Kind::DecodedAsItPlays << codec << WavRefusal::None << offset
                           << length;
    };
    asItPlays("GSM 6.10", gsmWav(8000, gsmBlocks), WavCodec::Gsm610, 12 + 28 + 12 + 8, 650);
    asItPlays("GSM 6.10, last block cut short", gsmWav(8000, gsmBlocks.left(600)), WavCodec::Gsm610, 12 + 28 + 12 + 8,
              585);
    refused("GSM 6.10, less than a block", gsmWav(8000, gsmBlocks.left(64)), WavRefusal::NoWholeUnit);
    refused("GSM 6.10, blocks of 64 bytes", riff(chunk("fmt ", gsmFmt(8000, 64)) + chunk("data", gsmBlocks)),
            WavRefusal::BadLayout);
    refused("GSM 6.10, rate 500 Hz", riff(chunk("fmt ", gsmFmt(500)) + chunk("data", gsmBlocks)), WavRefusal::BadRate);
    const QByteArray frames = silentLayer3Frame().repeated(10);
    asItPlays("MPEG Layer-3", mp3Wav(1, 32000, 32000, frames), WavCodec::MpegLayer3, 12 + 38 + 8, 1440);
    asItPlays("MPEG Layer-3, data claims 4 GB", riff(chunk("fmt ", mp3Fmt(1, 32000, 32000)) + chunk("data", frames, 0xFFFFFFFF)),
              WavCodec::MpegLayer3, 12 + 38 + 8, 1440);
    refused("MPEG Layer-3, header says stereo", riff(chunk("fmt ", mp3Fmt(2, 32000, 32000)) + chunk("data", frames)),
            WavRefusal::BadLayout);
    refused("MPEG Layer-3, a reserved rate in the first frame",
            mp3Wav(1, 32000, 32000, layer3Header(3, 1, 3, true) + frames), WavRefusal::BadLayout);
    refused("MPEG Layer-3, no data", mp3Wav(1, 32000, 32000, {}), WavRefusal::BadLayout);

    // ADPCM: RIFF, fmt (MS: 50 bytes, IMA: 20), fact, whole blocks of 256
    // bytes a channel.
    QTest::newRow("MS ADPCM") << adpcmWav(MsAdpcm, 1, 22050, 200) << qint64(0) << Kind::NeedsDecoding
                              << WavCodec::MsAdpcm << WavRefusal::None << qint64(12 + 58 + 12 + 8) << qint64(51200);
    QTest::newRow("IMA ADPCM") << adpcmWav(ImaAdpcm, 2, 44100, 200) << qint64(0) << Kind::NeedsDecoding
                               << WavCodec::ImaAdpcm << WavRefusal::None << qint64(12 + 28 + 12 + 8) << qint64(102400);
    QByteArray partBlock = adpcmWav(ImaAdpcm, 1, 22050, 3);
    partBlock.chop(100);
    QTest::newRow("ADPCM, last block cut short") << partBlock << qint64(0) << Kind::NeedsDecoding << WavCodec::ImaAdpcm
                                                 << WavRefusal::None << qint64(12 + 28 + 12 + 8) << qint64(512);
    refused("MS ADPCM with 6 coefficient pairs",
            riff(chunk("fmt ", adpcmFmt(MsAdpcm, 1, 22050, 256, 500).left(20) + QByteArray::fromHex("0600"))
                 + chunk("data", QByteArray(256, '\0'))),
            WavRefusal::BadLayout);
    refused("IMA ADPCM block with more samples than it holds",
            riff(chunk("fmt ", adpcmFmt(ImaAdpcm, 1, 22050, 256, 506)) + chunk("data", QByteArray(256, '\0'))),
            WavRefusal::BadLayout);
    refused("IMA ADPCM, 3 channels",
            riff(chunk("fmt ", adpcmFmt(ImaAdpcm, 3, 22050, 768, 505)) + chunk("data", QByteArray(768, '\0'))),
            WavRefusal::BadLayout);
    // 40 MB of IMA blocks decode to 160 MB: past what is decoded at once.
    QByteArray huge = riff(chunk("fmt ", adpcmFmt(ImaAdpcm, 1, 22050, 256, 505)) + chunk("data", {}, 40 << 20));
    QTest::newRow("ADPCM past the decoding limit") << huge << qint64(huge.size() + (40 << 20)) << Kind::Refused
                                                   << WavCodec::None << WavRefusal::TooLong << qint64(0) << qint64(0);

    // Very large files, sparse: a second of sound, then zeros.
    const Format large = format(Pcm, 1, 48000, 16);
    const QByteArray claimsAll = wav(large, constantSamples(large, -0.4, 48000), 0xFFFFFFF0);
    QTest::newRow("3 GB, playable") << claimsAll << (qint64(3) << 30) << Kind::Pcm << WavCodec::None
                                    << WavRefusal::None << qint64(44) << (qint64(3) << 30) - 44;
    QTest::newRow("5 GB, playable") << claimsAll << (qint64(5) << 30) << Kind::Pcm << WavCodec::None
                                    << WavRefusal::None << qint64(44) << qint64(0xFFFFFFF0);
    QTest::newRow("3 GB of nothing") << QByteArray() << (qint64(3) << 30) << Kind::Refused << WavCodec::None
                                     << WavRefusal::NotRiffWave << qint64(0) << qint64(0);
}

void TestWavCheck::verdict()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(Kind, kind);
    QFETCH(WavCodec, codec);
    QFETCH(WavRefusal, refusal);
    QFETCH(qint64, dataOffset);
    QFETCH(qint64, dataLength);

    const qint64 size = sparseSize ? sparseSize : bytes.size();
    SparseReader reader(bytes, size);
    const WavVerdict v = winmm::inspectWav(reader, size);
    QVERIFY2(v.refusal == refusal, winmm::refusalText(v.refusal));
    QCOMPARE(v.kind, kind);
    QCOMPARE(v.codec, codec);
    QCOMPARE(v.playable(), kind != Kind::Refused);
    // The header, two chunk headers for each chunk looked at and the fmt
    // chunk, whatever the file's size; the data's first bytes for an
    // encoding decoded as it plays.
    QVERIFY2(reader.reads <= 2 + 64 + 1 + (kind == Kind::DecodedAsItPlays), qPrintable(QString::number(reader.reads)));
    if (!sparseSize) {
        // The same verdict from the bytes in memory.
        const WavVerdict fromMemory = winmm::inspectWav(
            std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
        QCOMPARE(fromMemory.refusal, v.refusal);
        QCOMPARE(fromMemory.dataOffset, v.dataOffset);
        QCOMPARE(fromMemory.dataLength, v.dataLength);
        QVERIFY(fromMemory.header == v.header);
    }
    if (!v.playable()) {
        QVERIFY(v.header.empty());
        return;
    }
    QCOMPARE(v.dataOffset, dataOffset);
    QCOMPARE(v.dataLength, dataLength);
    QVERIFY(v.dataOffset + v.dataLength <= size);
    QCOMPARE(v.dataLength % v.blockAlign, 0);

    const QByteArray h(reinterpret_cast<const char *>(v.header.data()), qsizetype(v.header.size()));
    if (kind == Kind::DecodedAsItPlays) {
        // The header of the 16-bit PCM the decoder makes: as long as the
        // data decodes to, or the longest a header tells when that is not
        // known before decoding.
        const std::vector<std::uint8_t> pcmFmt = winmm::pcm16Fmt(v.channels, v.frequency);
        const qint64 expected = v.samplesPerBlock > 0
            ? v.dataLength / v.blockAlign * v.samplesPerBlock * v.channels * 2
            : winmm::kMaxAnnouncedBytes - winmm::kMaxAnnouncedBytes % (v.channels * 2);
        QCOMPARE(v.decodedBytes, expected);
        QVERIFY(v.header == winmm::canonicalWavHeader(pcmFmt, v.decodedBytes));
        return;
    }
    // The canonical header: RIFF, the file's own fmt chunk (the fields
    // the reader reads, or a decoder's whole chunk), data of dataLength.
    const qsizetype fmtAt = bytes.indexOf("fmt ");
    const qsizetype fileFmtLength = qsizetype(le32(bytes, fmtAt + 4));
    const quint16 tag = qFromLittleEndian<quint16>(bytes.constData() + fmtAt + 8);
    const qsizetype fmtLength = kind == Kind::NeedsDecoding ? fileFmtLength : tag == Extensible ? 40 : 16;
    QCOMPARE(h.size(), 12 + 8 + fmtLength + (fmtLength & 1) + 8);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(h, 4), quint32(std::min<qint64>(h.size() - 8 + v.dataLength, 0xFFFFFFFF)));
    QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(h, 16), quint32(fmtLength));
    QCOMPARE(h.mid(20, fmtLength), bytes.mid(fmtAt + 8, fmtLength));
    QCOMPARE(h.right(8).left(4), QByteArray("data"));
    QCOMPARE(le32(h, h.size() - 4), quint32(v.dataLength));
}

// A read that fails (an I/O error, a file cut short meanwhile) turns the
// file away wherever it comes.
void TestWavCheck::failedReadIsRefused_data()
{
    QTest::addColumn<qint64>("failFrom");
    QTest::newRow("RIFF header") << qint64(4);
    QTest::newRow("first chunk header") << qint64(16);
    QTest::newRow("fmt chunk") << qint64(30);
    QTest::newRow("second chunk header") << qint64(40);
}

void TestWavCheck::failedReadIsRefused()
{
    QFETCH(qint64, failFrom);
    const QByteArray good = constantWav(format(Pcm, 2, 44100, 16), 0.3, 100);
    FailingReader reader(good, failFrom);
    const WavVerdict v = winmm::inspectWav(reader, good.size());
    QCOMPARE(v.kind, Kind::Refused);
    QCOMPARE(v.refusal, WavRefusal::Unreadable);
}

QTEST_MAIN(TestWavCheck)
#include "tst_wavcheck.moc"
