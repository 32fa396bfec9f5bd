/*
 * Measures what a sink played against what was meant to play. The fold helpers read 16-bit
 * little-endian samples for peaks and sets of values. A Goertzel filter gives a tone's power and
 * its share of a window, and ToneCapture uses it to label each fixed window of a growing capture
 * file by its strongest known tone and to merge the labels into runs. Float32ToS16 turns a float
 * stream into 16-bit samples, even when calls split samples anywhere. recordingAt reads the first
 * channel of a 16-bit PCM WAV at a chosen rate, and comparePieces finds it in a capture and
 * reports which of its pieces were not heard whole.
 */
#include "capture.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace testsupport {

namespace {

template <typename Fold>
int fold(const QByteArray &samples, Fold f)
{
    int result = 0;
    // A trailing odd byte is ignored. Because the fold starts at 0, empty input gives 0, highest
    // of only negative samples gives 0, and lowest of only positive samples gives 0.
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        result = f(result, int(qFromLittleEndian<qint16>(samples.constData() + i)));
    return result;
}

} // namespace

int loudest(const QByteArray &samples)
{
    return fold(samples, [](int a, int v) { return std::max(a, std::abs(v)); });
}

int highest(const QByteArray &samples)
{
    return fold(samples, [](int a, int v) { return std::max(a, v); });
}

int lowest(const QByteArray &samples)
{
    return fold(samples, [](int a, int v) { return std::min(a, v); });
}

// Distinct sample values; as in fold, a trailing odd byte is not read.
QSet<qint16> sampleValues(const QByteArray &samples)
{
    QSet<qint16> values;
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        values.insert(qFromLittleEndian<qint16>(samples.constData() + i));
    return values;
}

// The Goertzel recurrence: after the loop, s1²+s2²−c·s1·s2 is the squared magnitude of the DFT
// term at hz. For a sine of amplitude A lying on a bin over N samples, that is about (A·N/2)².
double tonePower(const std::vector<double> &samples, double hz, int rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : samples) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double rms(const std::vector<double> &samples)
{
    // An empty window has an RMS of 0 instead of a division by zero.
    if (samples.empty())
        return 0;
    double energy = 0;
    for (double v : samples)
        energy += v * v;
    return std::sqrt(energy / double(samples.size()));
}

// Returns 2·power/(n·energy), so a pure sine scores 1. With amplitude A, the energy is n·A²/2 and
// the power is (A·n/2)², giving (A²n²/2)/(n²A²/2) = 1.
double toneShare(const std::vector<double> &samples, double hz, int rate, double quietRms)
{
    double energy = 0;
    for (double v : samples)
        energy += v * v;
    const double n = double(samples.size());
    // A window whose RMS is under quietRms (energy below quietRms²·n) claims no tone; this also
    // guards the division when the window is silent.
    if (energy <= 0 || energy < quietRms * quietRms * n)
        return 0;
    return 2 * tonePower(samples, hz, rate) / (n * energy);
}

double toneShare(const QList<qint16> &samples, double hz, int rate, double quietRms)
{
    return toneShare(std::vector<double>(samples.begin(), samples.end()), hz, rate, quietRms);
}

ToneCapture::ToneCapture(QString path, int rate, int channels, QList<KnownTone> tones)
    : m_path(std::move(path)), m_rate(rate), m_channels(channels), m_tones(std::move(tones))
{
}

// Forgets every label and starts again from the file's beginning; update calls it when the file
// has shrunk.
void ToneCapture::reset()
{
    m_offset = 0;
    m_labels.clear();
}

// Labels only the whole windows appended since the last call. m_offset advances only by whole
// windows, so a part window is read again, complete, on a later call.
void ToneCapture::update()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Frames per window are taken before multiplying by channels and 2 bytes, so a window is
    // always a whole number of frames.
    const qint64 windowBytes = qint64(m_rate) * WindowMs / 1000 * m_channels * 2;
    if (f.size() < m_offset)
        reset();
    if (!f.seek(m_offset))
        return;
    const qint64 whole = (f.size() - m_offset) / windowBytes * windowBytes;
    const QByteArray bytes = f.read(whole);
    for (qint64 at = 0; at + windowBytes <= bytes.size(); at += windowBytes)
        m_labels.push_back(classify(bytes.constData() + at, int(windowBytes)));
    m_offset += whole;
}

// Counts consecutive equal labels from `from`, then drops each run one window long, unless it is
// the last run, and joins the runs it separated. For example, A A B A A gives A×2, B×1, A×2 and
// then A×4.
ToneCapture::Runs ToneCapture::runs(int from) const
{
    Runs raw;
    for (int i = from; i < size(); ++i) {
        if (!raw.isEmpty() && raw.last().first == m_labels[size_t(i)])
            ++raw.last().second;
        else
            raw.append({m_labels[size_t(i)], 1});
    }
    Runs out;
    for (int i = 0; i < raw.size(); ++i) {
        // The last run may still be growing, so it is kept even at one window.
        if (raw[i].second <= 1 && i + 1 < raw.size())
            continue;
        if (!out.isEmpty() && out.last().first == raw[i].first)
            out.last().second += raw[i].second;
        else
            out.append(raw[i]);
    }
    return out;
}

// Label t+1 names m_tones[t], as classify assigns it; any label outside Silence and that range
// reads as other.
QString ToneCapture::nameOf(int label) const
{
    if (label == Silence)
        return QStringLiteral("silence");
    if (label > 0 && label <= m_tones.size())
        return m_tones[label - 1].name;
    return QStringLiteral("other");
}

QString ToneCapture::describe(const Runs &runs) const
{
    QStringList s;
    for (const auto &[label, n] : runs)
        s << QStringLiteral("%1 x%2").arg(nameOf(label)).arg(n);
    return s.join(QLatin1String(", "));
}

// A window whose RMS is under 20, in 16-bit units, is silence. Otherwise the tone with the largest
// share above 0.3 wins, and a window where no tone reaches that gives other().
int ToneCapture::classify(const char *data, int bytes) const
{
    // The first channel tells.
    const int frames = bytes / (2 * m_channels);
    std::vector<double> first(size_t(frames), 0.0);
    // Frames are interleaved, so channel 0 of frame i starts at byte 2·channels·i.
    for (int i = 0; i < frames; ++i)
        first[size_t(i)] = qFromLittleEndian<qint16>(data + 2 * m_channels * i);
    if (rms(first) < 20)
        return Silence;
    int best = other();
    double bestShare = 0.3;  // the share of the window's power that a tone must hold
    for (int t = 0; t < m_tones.size(); ++t) {
        const double share = toneShare(first, m_tones[t].hz, m_rate);
        if (share > bestShare) {
            bestShare = share;
            best = t + 1;
        }
    }
    return best;
}

// Bytes of a part sample stay in m_partial and are joined to the next call's data. For example, 6
// bytes give one sample out and keep 2 for later.
QByteArray Float32ToS16::convert(const char *data, qsizetype size)
{
    m_partial.append(data, size);
    const qsizetype samples = m_partial.size() / 4;
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        const float v = qFromLittleEndian<float>(m_partial.constData() + 4 * i);
        // A NaN is heard as silence.
        const double scaled = std::isnan(v) ? 0.0 : std::clamp(double(v) * 32768.0, -32768.0, 32767.0);
        qToLittleEndian<qint16>(qint16(std::lround(scaled)), out.data() + 2 * i);
    }
    m_partial.remove(0, samples * 4);
    return out;
}

qint64 CaptureFile::size() const
{
    return QFileInfo(m_path).size();
}

// An offset past the end, as when the file was started again, reads from the start. An odd offset
// is rounded down to a sample boundary, so 5 reads from 4.
QByteArray CaptureFile::since(qint64 from) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (!file.seek(file.size() < from ? 0 : from & ~qint64(1)))
        return {};
    return file.readAll();
}

} // namespace testsupport

namespace testsupport {

namespace {

std::uint32_t le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

// step is input samples per output sample. The sinc is stretched by 1/cutoff and scaled by cutoff,
// so its gain stays 1. Going from 48000 to 8000, cutoff is 1/6 and the kernel reaches 96 input
// samples either side.
std::vector<double> resample(const std::vector<double> &in, int from, int to)
{
    if (from == to || in.empty())
        return in;
    // A windowed sinc, 16 input samples either side, its cut-off below the
    // lower of the two Nyquist frequencies.
    constexpr int HalfWidth = 16;
    const double step = double(from) / to;
    const double cutoff = std::min(1.0, double(to) / from);
    const double reach = HalfWidth / cutoff;
    // The length is truncated: 441 samples taken from 44100 to 48000 give 480.
    const qint64 outLength = qint64(double(in.size()) * to / from);
    std::vector<double> out(size_t(std::max<qint64>(outLength, 0)));
    for (qint64 n = 0; n < outLength; ++n) {
        const double t = n * step;
        const qint64 first = std::max<qint64>(0, qint64(std::ceil(t - reach)));
        const qint64 last = std::min<qint64>(qint64(in.size()) - 1, qint64(std::floor(t + reach)));
        double sum = 0;
        for (qint64 k = first; k <= last; ++k) {
            const double x = (t - double(k)) * cutoff;
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            // A Hann window: 1 at the centre, falling to 0 at reach.
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * (t - double(k)) / reach);
            sum += in[size_t(k)] * cutoff * sinc * window;
        }
        out[size_t(n)] = sum;
    }
    return out;
}

} // namespace

// Walks every chunk, so the last fmt chunk of at least 16 bytes and the last data chunk win. Only
// format 1 at 16 bits is read; the first channel is scaled into [-1, 1) and resampled to `rate`.
std::vector<double> recordingAt(const QByteArray &wavFile, int rate, QString *error)
{
    const auto fail = [error](const char *why) {
        if (error)
            *error = QString::fromLatin1(why);
        return std::vector<double>();
    };
    if (wavFile.size() < 12 || !wavFile.startsWith("RIFF") || wavFile.mid(8, 4) != "WAVE")
        return fail("not a RIFF/WAVE file");
    int channels = 0, fileRate = 0, bits = 0, format = 0;
    QByteArray data;
    for (qsizetype at = 12; at + 8 <= wavFile.size();) {
        const QByteArray id = wavFile.mid(at, 4);
        const qint64 length = le32(wavFile.constData() + at + 4);
        const QByteArray body = wavFile.mid(at + 8, qsizetype(length));
        if (id == "fmt " && body.size() >= 16) {
            format = qFromLittleEndian<quint16>(body.constData());
            channels = qFromLittleEndian<quint16>(body.constData() + 2);
            fileRate = int(le32(body.constData() + 4));
            bits = qFromLittleEndian<quint16>(body.constData() + 14);
        } else if (id == "data") {
            data = body;
        }
        // Chunk bodies are padded to an even length. A length past the end gives a shortened body
        // from mid, and then the walk stops.
        at += 8 + qsizetype(length) + (length & 1);
    }
    if (format != 1 || bits != 16 || channels < 1 || fileRate <= 0)
        return fail("not 16-bit PCM");
    std::vector<double> first;
    const qsizetype frameBytes = 2 * channels;
    first.reserve(size_t(data.size() / frameBytes));
    for (qsizetype i = 0; i + frameBytes <= data.size(); i += frameBytes)
        first.push_back(qFromLittleEndian<qint16>(data.constData() + i) / 32768.0);
    return resample(first, fileRate, rate);
}

// Counts runs of consecutive broken pieces. comparePieces fills broken in ascending order, so 2,
// 3, 4, 7 make 2 gaps.
int PieceComparison::gaps() const
{
    int runs = 0;
    for (size_t i = 0; i < broken.size(); ++i) {
        if (i == 0 || broken[i] != broken[i - 1] + 1)
            ++runs;
    }
    return runs;
}

QString PieceComparison::describe() const
{
    if (!started)
        return QStringLiteral("the recording was not found in what the sink played");
    QStringList where;
    for (int k : broken)
        where << QStringLiteral("%1-%2 ms").arg(k * PieceMs).arg((k + 1) * PieceMs);
    return QStringLiteral("%1 of %2 pieces of %3 ms broken (%4 gaps)%5%6")
        .arg(qulonglong(broken.size()))
        .arg(pieces)
        .arg(PieceMs)
        .arg(gaps())
        .arg(where.isEmpty() ? QString() : QStringLiteral(": "), where.join(QStringLiteral(", ")));
}

// Compares only channel 0 of the capture. It finds where the recording starts, then walks it piece
// by piece, letting each loud piece drift about a millisecond from where the one before was found.
// A piece is broken unless it correlates at 0.95; a quiet piece need only stay quiet. No match may
// begin before fromFrame.
PieceComparison comparePieces(const QByteArray &capture, int channels, int rate, const std::vector<double> &recording,
                              qint64 fromFrame)
{
    PieceComparison result;
    const qint64 piece = qint64(rate) * PieceComparison::PieceMs / 1000;
    const qint64 frames = capture.size() / (2 * channels);
    std::vector<double> heard(size_t(std::max<qint64>(frames, 0)));
    for (qint64 i = 0; i < frames; ++i)
        heard[size_t(i)] = qFromLittleEndian<qint16>(capture.constData() + 2 * channels * i) / 32768.0;
    // A part piece at the end counts, so 1050 samples in pieces of 100 make 11.
    result.pieces = int((qint64(recording.size()) + piece - 1) / piece);
    if (result.pieces == 0)
        return result;

    // Each piece's energy in the recording; a piece far below the loudest
    // is silence, which only has to be quiet where it plays.
    std::vector<double> energy(size_t(result.pieces));
    double loudest = 0;
    for (int k = 0; k < result.pieces; ++k) {
        const qint64 end = std::min<qint64>(qint64(recording.size()), (k + 1) * piece);
        for (qint64 i = k * piece; i < end; ++i)
            energy[size_t(k)] += recording[size_t(i)] * recording[size_t(i)];
        loudest = std::max(loudest, energy[size_t(k)]);
    }
    // Quiet means under a thousandth of the loudest piece's energy, 30 dB down.
    const auto quiet = [&](int k) { return energy[size_t(k)] < loudest * 1e-3; };

    // How well piece k matches the capture from frame `at`: the normalised
    // correlation, when the levels agree within a third.
    const auto match = [&](int k, qint64 at) {
        const qint64 length = std::min<qint64>(piece, qint64(recording.size()) - k * piece);
        // A piece that would begin before fromFrame or run past the capture's end never matches.
        if (at < fromFrame || at + length > frames)
            return 0.0;
        double both = 0, mine = 0;
        for (qint64 i = 0; i < length; ++i) {
            const double r = recording[size_t(k * piece + i)];
            const double c = heard[size_t(at + i)];
            both += r * c;
            mine += c * c;
        }
        const double theirs = energy[size_t(k)];
        // The level check: the capture's energy must lie between 0.45 and 1.8 times the
        // recording's, so the right shape at the wrong level fails.
        if (mine <= 0 || theirs <= 0 || mine < theirs * 0.45 || mine > theirs * 1.8)
            return 0.0;
        // A short silence or stretch of noise inside the piece hardly moves
        // the whole piece's figures: every 10 ms of it must carry its share.
        const qint64 part = qint64(rate) / 100;
        for (qint64 from = 0; from + part <= length; from += part) {
            double r2 = 0, c2 = 0, rc = 0;
            for (qint64 i = from; i < from + part; ++i) {
                const double r = recording[size_t(k * piece + i)];
                const double c = heard[size_t(at + i)];
                r2 += r * r;
                c2 += c * c;
                rc += r * c;
            }
            // Only a 10 ms part holding over 2% of the piece's energy is checked. It must be
            // within a factor of two in level and correlate at 0.85 or better.
            if (r2 > theirs * 0.02 && (c2 < r2 * 0.5 || c2 > r2 * 2 || rc < 0.85 * std::sqrt(r2 * c2)))
                return 0.0;
        }
        return both / std::sqrt(mine * theirs);
    };
    const auto best = [&](int k, qint64 around, qint64 reach) {
        std::pair<double, qint64> top{0.0, around};
        // Comparing pairs breaks a tie in correlation toward the later position. When nothing
        // matches, the result is 0 at `around`.
        for (qint64 at = around - reach; at <= around + reach; ++at)
            top = std::max(top, std::pair{match(k, at), at});
        return top;
    };
    constexpr double Alike = 0.95;

    // Where the sound starts: the first loud sample of each, then the first
    // loud piece looked for around there.
    double peak = 0;
    for (double r : recording)
        peak = std::max(peak, std::abs(r));
    // The first sample above a tenth of the recording's peak, or -1 if there is none. The capture
    // is held to the recording's peak too.
    const auto onset = [peak](const std::vector<double> &v, qint64 from) {
        for (qint64 i = from; i < qint64(v.size()); ++i) {
            if (std::abs(v[size_t(i)]) > peak * 0.1)
                return i;
        }
        return qint64(-1);
    };
    const qint64 recordingOnset = onset(recording, 0);
    const qint64 captureOnset = onset(heard, std::max<qint64>(0, fromFrame));
    // With nothing loud in either one, every piece is broken and started is never set.
    if (recordingOnset < 0 || captureOnset < 0) {
        for (int k = 0; k < result.pieces; ++k)
            result.broken.push_back(k);
        return result;
    }
    const qint64 resync = qint64(rate) / 10;
    // For example, if the recording turns loud at frame 200 and the capture at frame 5000, piece 0
    // is looked for at 4800.
    qint64 expected = captureOnset - recordingOnset;  // where piece 0 should start
    int k = 0;
    // Quiet lead-in pieces cannot be placed by correlation, so the first loud piece anchors the
    // start.
    while (k < result.pieces && quiet(k))
        ++k;
    auto first = best(k, expected + k * piece, resync);
    if (first.first < Alike) {
        // Another sound played before it (one it cut off): the piece is
        // looked for everywhere in the capture's first seconds.
        const qint64 last = std::min(frames, std::max<qint64>(fromFrame, 0) + qint64(rate) * 5);
        for (qint64 at = std::max<qint64>(fromFrame, 0); at < last; ++at)
            first = std::max(first, std::pair{match(k, at), at});
    }
    // If even that fails, the onset estimate stands as the start.
    if (first.first >= Alike)
        expected = first.second - k * piece;
    result.startFrame = expected;

    qint64 at = expected;  // where piece k is expected
    for (k = 0; k < result.pieces; ++k, at += piece) {
        if (quiet(k)) {
            const qint64 length = std::min<qint64>(piece, qint64(recording.size()) - k * piece);
            double mine = 0;
            for (qint64 i = std::max<qint64>(at, 0); i < std::min(at + length, frames); ++i)
                mine += heard[size_t(i)] * heard[size_t(i)];
            // A quiet piece is broken if it falls outside the capture, or if it carries more than
            // a hundredth of the loudest piece's energy plus four times its own.
            if (at < 0 || at + length > frames || mine > loudest * 0.01 + energy[size_t(k)] * 4)
                result.broken.push_back(k);
            continue;
        }
        // A loud piece may drift by max(2, rate/1000) frames. Where it is found moves the expected
        // place of every piece after it.
        const auto near = best(k, at, std::max<qint64>(2, rate / 1000));
        if (near.first >= Alike) {
            result.started = true;
            at = near.second;
            continue;
        }
        result.broken.push_back(k);
        // Found further off, the pieces after it are looked for from there.
        const auto far = best(k, at, resync);
        // If it is not found even within resync, `at` is left alone, and the next piece is looked
        // for one piece further on.
        if (far.first >= Alike) {
            result.started = true;
            at = far.second;
        }
    }
    return result;
}

} // namespace testsupport
