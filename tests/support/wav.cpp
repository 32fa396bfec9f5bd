/*
 * Builds WAV files byte by byte for tests and benchmarks, and reads them back. Tones are sampled
 * by toneAt and encoded one sample at a time by putSample, or, for ADPCM, block by block by
 * adpcmBlock, which keeps a small encoder state per channel. The wavcases helpers (format, chunk,
 * riff, wav) then wrap the samples in chunks. writeTone streams a header from wavHead and then
 * repeats one buffered second, so the file's size is not bounded by memory. readWave loads the
 * whole file and walks its chunks, accepting only format tag 1.
 */
#include "wav.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace testsupport {

namespace {

using wavcases::put16;
using wavcases::put32;

QByteArray fmtOf(const WavLayout &layout)
{
    wavcases::Format format = wavcases::format(layout.isFloat ? wavcases::Float : wavcases::Pcm,
                                               quint16(layout.channels), quint32(layout.rate), quint16(layout.bits));
    // For the extensible form, the real encoding moves into subTag and the outer tag becomes
    // Extensible.
    if (layout.extensible) {
        format.subTag = format.tag;
        format.tag = wavcases::Extensible;
    }
    return wavcases::fmtBody(format);
}

void putSample(QByteArray &b, const WavLayout &layout, double x)
{
    // Floats are written as their bit patterns, low bytes first; a 64-bit double goes as its low
    // word and then its high word.
    if (layout.isFloat && layout.bits == 32) {
        const float f = float(x);
        quint32 u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
    } else if (layout.isFloat) {
        quint64 u;
        std::memcpy(&u, &x, 8);
        put32(b, quint32(u));
        put32(b, quint32(u >> 32));
    } else if (layout.bits == 8) {
        // 8-bit WAV samples are unsigned around 128: x = 1 gives 255, x = 0 gives 128, x = -1
        // gives 1.
        b.append(char(quint8(std::lround(128 + 127 * x))));
    } else {
        // For 16 bits max is 32767, so x = 0.3 gives 9830, appended low byte first; the shifts
        // keep the two's-complement bytes of negative values.
        const qint64 max = (qint64(1) << (layout.bits - 1)) - 1;
        const qint64 v = std::llround(x * double(max));
        for (int i = 0; i < layout.bits / 8; ++i)
            b.append(char(quint8(v >> (8 * i))));
    }
}

double toneAt(const Tone &t, int frame, int rate)
{
    // The phase counts from each tone's own frame 0, so every tone starts at zero.
    return t.level * std::sin(2 * std::numbers::pi * t.hz * frame / rate);
}

// The tones' samples in the layout's PCM or float encoding.
QByteArray toneSamples(const WavLayout &layout, const QList<Tone> &tones)
{
    QByteArray samples;
    for (const Tone &t : tones) {
        // Truncated, so 10 ms at 22050 Hz gives 220 frames, not 220.5.
        const int frames = layout.rate * t.ms / 1000;
        for (int i = 0; i < frames; ++i) {
            const double x = toneAt(t, i, layout.rate);
            for (int c = 0; c < layout.channels; ++c)
                putSample(samples, layout, x);
        }
    }
    return samples;
}

// One channel's encoder state, seeded from the block header so it follows the decoder's reckoning.
struct AdpcmChannel {
    int sample = 0;  // the last decoded sample (MS: and the one before it)
    int previous = 0;
    int step = 0;    // MS: the delta; IMA: the index into the step table
};

// MS ADPCM with the first coefficient pair (256, 0): each sample is predicted
// by the one before, and the delta adapts to the codes.
int msAdpcmCode(AdpcmChannel &c, int x)
{
    static const int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};
    // The code is the rounded difference over the delta, clamped to the 4-bit signed range. For
    // example, with sample 0, delta 256 and x = 1000, 3.9 rounds to 4, the sample becomes 1024 and
    // the delta becomes 307*256/256 = 307.
    const int code = std::clamp(int(std::lround(double(x - c.sample) / c.step)), -8, 7);
    c.previous = c.sample;
    c.sample = std::clamp(c.sample + code * c.step, -32768, 32767);
    // Negative codes wrap into the nibble's upper half, so -1 becomes 15; the adaptation table is
    // indexed by that nibble.
    const int nibble = code & 0x0F;
    // The delta never falls below 16.
    c.step = std::max(16, adaptation[nibble] * c.step / 256);
    return nibble;
}

int imaAdpcmCode(AdpcmChannel &c, int x)
{
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int indexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    int step = steps[c.step];
    int diff = x - c.sample;
    int code = 0;
    // Bit 8 carries the sign; the three lower bits measure the magnitude against step, step/2 and
    // step/4.
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // The change is rebuilt as the decoder rebuilds it. With step 16 and diff 20: 20 ≥ 16 sets bit
    // 4 and leaves 4; 4 < 8; 4 ≥ 4 sets bit 1. So the code is 5, the change is 2+16+4 = 22, and
    // the index rises by 4.
    int change = step >> 3;
    for (int bit = 4; bit >= 1; bit >>= 1, step >>= 1) {
        if (diff >= step) {
            code |= bit;
            diff -= step;
            change += step;
        }
    }
    c.sample = std::clamp(c.sample + (code & 8 ? -change : change), -32768, 32767);
    // The index stays within the 89-entry step table.
    c.step = std::clamp(c.step + indexChange[code & 7], 0, 88);
    return code;
}

// Every channel carries the same samples.
QByteArray adpcmBlock(wavcases::Tag kind, int channels, int perBlock, const int *at)
{
    QByteArray block;
    std::vector<AdpcmChannel> state(static_cast<size_t>(channels));
    if (kind == wavcases::MsAdpcm) {
        // The MS header lays out each field for every channel in turn: predictor index 0, delta
        // 256, the second sample and then the first. The state starts from those two samples.
        for (int c = 0; c < channels; ++c)
            block.append('\0');  // coefficient pair 0
        for (int c = 0; c < channels; ++c)
            put16(block, 256);
        for (int c = 0; c < channels; ++c) {
            state[size_t(c)] = {at[1], at[0], 256};
            put16(block, quint16(qint16(at[1])));
        }
        for (int c = 0; c < channels; ++c)
            put16(block, quint16(qint16(at[0])));
        std::vector<int> codes;  // frame by frame, channel by channel
        // Codes start at the third sample, because the header holds the first two.
        for (int i = 2; i < perBlock; ++i) {
            for (int c = 0; c < channels; ++c)
                codes.push_back(msAdpcmCode(state[size_t(c)], at[i]));
        }
        // Two codes a byte, the first in the high nibble. With 500 samples a block, each channel
        // gives 498 codes, so the count is always even.
        for (size_t i = 0; i + 1 < codes.size(); i += 2)
            block.append(char(codes[i] << 4 | codes[i + 1]));
        return block;
    }
    // The IMA header per channel is the first sample, step index 40 and a zero byte; the state
    // starts from the same values.
    for (int c = 0; c < channels; ++c) {
        state[size_t(c)] = {at[0], 0, 40};
        put16(block, quint16(qint16(at[0])));
        block.append(char(40));
        block.append('\0');
    }
    // Eight codes of one channel to four bytes, low nibble first, the
    // channels taking turns.
    std::vector<std::vector<int>> byChannel(static_cast<size_t>(channels));
    for (int i = 1; i < perBlock; ++i) {
        for (int c = 0; c < channels; ++c)
            byChannel[size_t(c)].push_back(imaAdpcmCode(state[size_t(c)], at[i]));
    }
    // Each channel has 504 codes a block, a whole number of groups of 8.
    for (size_t group = 0; group < byChannel[0].size(); group += 8) {
        for (int c = 0; c < channels; ++c) {
            for (size_t k = group; k < group + 8; k += 2)
                block.append(char(byChannel[size_t(c)][k] | byChannel[size_t(c)][k + 1] << 4));
        }
    }
    return block;
}

QByteArray adpcmToneWav(wavcases::Tag kind, int rate, int channels, const QList<Tone> &tones)
{
    const bool ms = kind == wavcases::MsAdpcm;
    // Worked numbers: MS gives (256-7)*2+2 = 500 samples a block per channel and IMA gives
    // (256-4)*2+1 = 505; channels cancel out of the sum.
    const int align = 256 * channels;
    const int headerBytes = (ms ? 7 : 4) * channels;
    const int perBlock = (align - headerBytes) * 2 / channels + (ms ? 2 : 1);
    std::vector<int> samples;
    for (const Tone &t : tones) {
        for (int i = 0; i < rate * t.ms / 1000; ++i)
            samples.push_back(int(std::lround(32767 * toneAt(t, i, rate))));
    }
    // Pads with silence to whole blocks: 1001 mono MS samples become 1500.
    samples.resize((samples.size() + perBlock - 1) / perBlock * perBlock, 0);
    QByteArray data;
    for (size_t first = 0; first < samples.size(); first += size_t(perBlock))
        data.append(adpcmBlock(kind, channels, perBlock, samples.data() + first));
    const QByteArray fmt = wavcases::adpcmFmt(kind, quint16(channels), quint32(rate), align, perBlock);
    return wavcases::riff(wavcases::chunk("fmt ", fmt) + wavcases::chunk("data", data));
}

} // namespace

WavLayout pcmLayout(int rate, int channels, int bits)
{
    WavLayout layout;
    layout.rate = rate;
    layout.channels = channels;
    layout.bits = bits;
    return layout;
}

QByteArray toneWav(const WavLayout &layout, const QList<Tone> &tones)
{
    // ADPCM overrides bits and isFloat.
    if (layout.adpcm)
        return adpcmToneWav(*layout.adpcm, layout.rate, layout.channels, tones);
    const QByteArray samples = toneSamples(layout, tones);
    const QByteArray fmt = fmtOf(layout);
    using wavcases::chunk;
    QByteArray chunks;
    if (layout.oddListChunkFirst)
        chunks += chunk("LIST", QByteArray("INFOINAM\x05\0\0\0odd!\0", 17));
    if (layout.hostileSmplChunk) {
        // A sampler header that claims a million loop records and holds none.
        QByteArray smpl(36, '\0');
        // The body is zeroed except for the value written at byte 28.
        qToLittleEndian<quint32>(1000000, smpl.data() + 28);
        chunks += chunk("smpl", smpl);
    }
    if (layout.dataBeforeFmt)
        chunks += chunk("data", samples) + chunk("fmt ", fmt);
    else
        chunks += chunk("fmt ", fmt) + chunk("data", samples, layout.dataLengthLies ? 2 * samples.size() : -1);
    return wavcases::riff(chunks);
}

QByteArray constantWav(qint16 value, int milliseconds)
{
    const wavcases::Format format = wavcases::format(wavcases::Pcm, 1, 22050, 16);
    // 500 ms gives 11025 frames, or 22050 bytes.
    const qint64 frames = qint64(format.rate) * milliseconds / 1000;
    QByteArray one;
    wavcases::put16(one, quint16(value));
    return wavcases::wav(format, one.repeated(qsizetype(frames)));
}

QByteArray wavHead(const QByteArray &fmtBody, qint64 dataBytes)
{
    // The data chunk's header is written with no body, so the caller appends the samples.
    QByteArray chunks = wavcases::chunk("fmt ", fmtBody) + QByteArray("data");
    wavcases::put32(chunks, quint32(dataBytes));
    QByteArray head = wavcases::riff(chunks);
    // The RIFF size is rewritten to count the samples that are not in the buffer: 4 for "WAVE",
    // plus the chunks, plus dataBytes.
    qToLittleEndian<quint32>(quint32(4 + chunks.size() + dataBytes), head.data() + 4);
    return head;
}

bool writeTone(const QString &path, qint64 dataBytes)
{
    const WavLayout layout = pcmLayout(48000, 2, 16);
    // One second: 48000 frames of 4 bytes is 192000 bytes, peaking at 8000. A 440 Hz tone ends
    // each second on a whole cycle, so the repeats join without a break.
    const QByteArray second = toneSamples(layout, {{440, 1000, 8000.0 / 32767}});
    const QByteArray header = wavHead(fmtOf(layout), dataBytes);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size())
        return false;
    for (qint64 left = dataBytes; left > 0;) {
        // The last write may be a partial second.
        const qint64 n = std::min<qint64>(left, second.size());
        if (f.write(second.constData(), n) != n)
            return false;
        left -= n;
    }
    return f.flush();
}

Wave readWave(const QString &path)
{
    Wave wave;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wave.error = QStringLiteral("cannot open");
        return wave;
    }
    const QByteArray bytes = file.readAll();
    // A file too short for the RIFF header is rejected before anything is read from it.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        wave.error = QStringLiteral("not a RIFF/WAVE file");
        return wave;
    }
    // The RIFF size must cover exactly the rest of the file, 8 bytes fewer than the file's size.
    if (qFromLittleEndian<quint32>(bytes.constData() + 4) + 8 != quint32(bytes.size())) {
        wave.error = QStringLiteral("RIFF size does not match the file size");
        return wave;
    }
    bool haveFormat = false;
    qsizetype at = 12;
    // The walk stops once fewer than 8 bytes remain for a chunk header.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const QByteArray body = bytes.mid(at + 8, size);
        // A chunk whose size runs past the end of the file is an error, not a truncated read.
        if (quint64(body.size()) != size) {
            wave.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return wave;
        }
        // A fmt chunk shorter than 16 bytes is skipped and counts as no format. A later data chunk
        // replaces an earlier one, and a file with no data chunk gives no error.
        if (id == "fmt " && size >= 16) {
            if (qFromLittleEndian<quint16>(body.constData()) != 1) {
                wave.error = QStringLiteral("not PCM");
                return wave;
            }
            wave.channels = qFromLittleEndian<quint16>(body.constData() + 2);
            wave.sampleRate = int(qFromLittleEndian<quint32>(body.constData() + 4));
            wave.bitsPerSample = qFromLittleEndian<quint16>(body.constData() + 14);
            haveFormat = true;
        } else if (id == "data") {
            wave.samples = body;
        }
        // Odd-sized chunks are followed by a pad byte.
        at += 8 + size + (size & 1);
    }
    if (!haveFormat)
        wave.error = QStringLiteral("no format chunk");
    return wave;
}

QByteArray phraseWav(int rate, int milliseconds, quint32 seed)
{
    const qint64 frames = qint64(rate) * milliseconds / 1000;
    QByteArray samples;
    samples.reserve(frames * 2);
    // Each seed gives its own sequence of samples, so each seed makes its own phrase.
    quint32 state = seed * 2654435761u + 1;
    double smooth = 0;
    for (qint64 i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        // The noise lies in [-1, 1).
        const double noise = double(qint32(state)) / 2147483648.0;
        // A gentle low-pass, as speech has more low than high.
        smooth += (noise - smooth) * 0.35;
        const double t = double(i) / rate;
        // A 4 Hz envelope swings between 0.1 and 1.0, so the phrase is never silent.
        const double syllable = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.0 * t);
        // Fades in and out over 0.5 ms at each end: 24 frames at 48 kHz.
        const double fade = std::min({1.0, t / 0.0005, (double(frames - i) / rate) / 0.0005});
        // Clamped to ±1 and scaled to ±32000, short of full scale.
        const auto v = qint16(std::lround(std::clamp(smooth * 1.6 * syllable * fade, -1.0, 1.0) * 32000));
        wavcases::put16(samples, quint16(v));
    }
    return wavcases::wav(wavcases::format(wavcases::Pcm, 1, quint32(rate), 16), samples);
}

} // namespace testsupport
