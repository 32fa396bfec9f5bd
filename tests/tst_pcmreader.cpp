// The reader's rate conversion: a tone keeps its length, its level and its
// purity from the file's rate to the output's, on each side of the output
// as the file has it.

#include "wavcases.h"

#include "bytesource.h"
#include "pcmreader.h"
#include "soundservice.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace {

constexpr double Level = 0.5;

// A 16-bit file of `seconds`: on the left (or the only) side a tone of
// `leftHz`, on the right one of `rightHz`.
QByteArray twoTones(int rate, int channels, double leftHz, double rightHz, double seconds)
{
    QByteArray samples;
    const qint64 frames = qint64(rate * seconds);
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? leftHz : rightHz;
            const double v = Level * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
            wavcases::put16(samples, quint16(qint16(std::lround(v * 32767))));
        }
    }
    return wavcases::wav(wavcases::format(wavcases::Pcm, quint16(channels), quint32(rate), 16), samples);
}

// The tone of `hz` fitted by least squares to one side of the middle half
// of `stereo`: its level against the file's, and the power of all else
// beside it against the tone's, both in dB.
struct Fit {
    double levelDb = 0;
    double restDb = 0;
};

Fit fitTone(const std::vector<qint16> &stereo, int side, double hz, int rate)
{
    const std::size_t frames = stereo.size() / 2;
    const std::size_t from = frames / 4, count = frames / 2;
    const double w = 2 * std::numbers::pi * hz / rate;
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double y = stereo[2 * (from + i) + std::size_t(side)] / 32768.0;
        const double c = std::cos(w * double(i)), s = std::sin(w * double(i));
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += y * c;
        ys += y * s;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    double rest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double y = stereo[2 * (from + i) + std::size_t(side)] / 32768.0;
        const double e = y - a * std::cos(w * double(i)) - b * std::sin(w * double(i));
        rest += e * e;
    }
    const double tone = (a * a + b * b) / 2;
    return {10 * std::log10(tone / (Level * Level / 2)), 10 * std::log10(rest / double(count) / tone)};
}

} // namespace

class TestPcmReader : public QObject {
    Q_OBJECT

private slots:
    void toneComesThroughWhole_data();
    void toneComesThroughWhole();
    void withoutTheConverterOnlyTheOutputsRatePlays();
};

void TestPcmReader::toneComesThroughWhole_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("channels");
    // The recordings' rate to the outputs' two, up from a telephone's rate,
    // down, and none at all; the tones lie high in the band, where a
    // converter's faults show first.
    QTest::newRow("22050 mono to 48000") << 22050 << 48000 << 1;
    QTest::newRow("22050 mono to 44100") << 22050 << 44100 << 1;
    QTest::newRow("44100 stereo to 48000") << 44100 << 48000 << 2;
    QTest::newRow("8000 mono to 48000") << 8000 << 48000 << 1;
    QTest::newRow("48000 stereo to 44100") << 48000 << 44100 << 2;
    QTest::newRow("44100 stereo as it is") << 44100 << 44100 << 2;
}

void TestPcmReader::toneComesThroughWhole()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, channels);
    const double band = std::min(from, to) / 2.0;
    const double leftHz = 0.8 * band, rightHz = channels == 2 ? 0.3 * band : leftHz;
    constexpr double Seconds = 0.5;
    const QByteArray wav = twoTones(from, channels, leftHz, rightHz, Seconds);
    winmm::ConverterLibrary library(winmm::SoundService::Options().soxrLibrary);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(wav.constData()), std::size_t(wav.size()));
    const std::unique_ptr<winmm::PcmReader> reader
        = winmm::PcmReader::open(std::make_unique<winmm::MemorySource>(bytes), 1, to, library);
    QVERIFY(reader);

    // Read in uneven pieces, as outputs ask, to the end.
    std::vector<qint16> stereo;
    for (std::size_t piece = 1;; piece = piece * 3 % 1021 + 1) {
        std::vector<qint16> block(2 * piece);
        const std::size_t got = reader->read(block.data(), piece);
        stereo.insert(stereo.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * got));
        if (got < piece)
            break;
    }
    QCOMPARE(reader->read(stereo.data(), 1), std::size_t(0));

    // As long as the file, to the frame: nothing of its end held back.
    const double expected = Seconds * to;
    QVERIFY2(std::abs(double(stereo.size() / 2) - expected) <= 1,
             qPrintable(QStringLiteral("%1 frames for %2").arg(stereo.size() / 2).arg(expected)));
    for (int side = 0; side < 2; ++side) {
        const double hz = side == 0 ? leftHz : rightHz;
        const Fit fit = fitTone(stereo, side, hz, to);
        const QString what = QStringLiteral("side %1: level %2 dB, the rest %3 dB").arg(side).arg(fit.levelDb).arg(fit.restDb);
        QVERIFY2(std::abs(fit.levelDb) < 0.05, qPrintable(what));
        // At 16 bits the rest can be no less than about -90 dB; images of
        // the tone or a coarse table of the conversion's phases leave far
        // more.
        QVERIFY2(fit.restDb < -80, qPrintable(what));
    }
}

// Where the rate converter's library cannot be loaded, a sound at the
// output's rate still plays and one at another rate is refused.
void TestPcmReader::withoutTheConverterOnlyTheOutputsRatePlays()
{
    winmm::ConverterLibrary none("libpratlux-no-such-library.so");
    for (const int rate : {44100, 22050}) {
        const QByteArray wav = twoTones(rate, 1, 1000, 1000, 0.1);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(wav.constData()), std::size_t(wav.size()));
        const bool opened = winmm::PcmReader::open(std::make_unique<winmm::MemorySource>(bytes), 1, 44100, none) != nullptr;
        QCOMPARE(opened, rate == 44100);
    }
}

QTEST_GUILESS_MAIN(TestPcmReader)
#include "tst_pcmreader.moc"
