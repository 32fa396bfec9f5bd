#pragma once

// WAV files made in code, in every encoding the format knows and in the
// damaged shapes a data folder can end up holding. Each sounding file holds
// one constant level, so that what the mixer plays tells whether (and which)
// file was heard.

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wavcases {

enum Tag : quint16 {
    Pcm = 0x0001,
    MsAdpcm = 0x0002,
    Float = 0x0003,
    ALaw = 0x0006,
    MuLaw = 0x0007,
    ImaAdpcm = 0x0011,
    Gsm610 = 0x0031,
    Mpeg3 = 0x0055,
    Extensible = 0xFFFE,
};

inline void put16(QByteArray &b, quint16 v)
{
    char s[2];
    qToLittleEndian(v, s);
    b.append(s, 2);
}

inline void put32(QByteArray &b, quint32 v)
{
    char s[4];
    qToLittleEndian(v, s);
    b.append(s, 4);
}

// One RIFF chunk; `claimed` replaces the true length in its header when set.
inline QByteArray chunk(const char *id, const QByteArray &body, qint64 claimed = -1)
{
    QByteArray c(id, 4);
    put32(c, quint32(claimed >= 0 ? claimed : body.size()));
    c.append(body);
    if (body.size() % 2)
        c.append('\0');
    return c;
}

inline QByteArray riff(const QByteArray &chunks, const char *form = "WAVE", const char *magic = "RIFF")
{
    QByteArray w(magic, 4);
    put32(w, quint32(4 + chunks.size()));
    w.append(form, 4);
    w.append(chunks);
    return w;
}

struct Format {
    quint16 tag = Pcm;
    quint16 channels = 1;
    quint32 rate = 22050;
    quint16 bits = 16;
    // The extensible format's sub-format tag; the fmt chunk grows to 40 bytes.
    quint16 subTag = 0;
    // Overrides of the derived fields, for files that lie about them.
    qint64 blockAlign = -1;
    qint64 byteRate = -1;
};

inline Format format(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    Format f;
    f.tag = tag;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    return f;
}

inline QByteArray fmtBody(const Format &f)
{
    const quint32 align = f.blockAlign >= 0 ? quint32(f.blockAlign) : quint32(f.channels) * f.bits / 8;
    QByteArray b;
    put16(b, f.tag);
    put16(b, f.channels);
    put32(b, f.rate);
    put32(b, f.byteRate >= 0 ? quint32(f.byteRate) : f.rate * align);
    put16(b, quint16(align));
    put16(b, f.bits);
    if (f.tag == Extensible) {
        put16(b, 22);
        put16(b, f.bits);
        put32(b, f.channels == 2 ? 3 : 4);  // speaker mask: front left and right, or centre
        put16(b, f.subTag);
        b.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }
    return b;
}

inline quint8 muLaw(int sample)
{
    const quint8 sign = sample < 0 ? 0x80 : 0x00;
    int magnitude = std::min(std::abs(sample), 32635) + 0x84;
    int exponent = 7;
    while (exponent > 0 && !(magnitude & (0x4000 >> (7 - exponent))))
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return quint8(~(sign | exponent << 4 | mantissa));
}

inline quint8 aLaw(int sample)
{
    const quint8 sign = sample >= 0 ? 0x80 : 0x00;
    const int magnitude = std::min(std::abs(sample), 32767) >> 3;  // 12 bits
    quint8 code;
    if (magnitude < 32) {
        code = quint8(magnitude >> 1);
    } else {
        int segment = 1;
        while (segment < 7 && magnitude >= (32 << segment))
            ++segment;
        code = quint8(segment << 4 | ((magnitude >> segment) & 0x0F));
    }
    return quint8((sign | code) ^ 0x55);
}

// `frames` sample frames, every sample at `level` (-1 to 1), in the encoding
// of `f` (the extensible format's sub-format for extensible files).
inline QByteArray constantSamples(const Format &f, double level, qint64 frames)
{
    const quint16 tag = f.tag == Extensible ? f.subTag : f.tag;
    QByteArray one;
    if (tag == Float && f.bits == 32) {
        const float x = float(level);
        quint32 u;
        std::memcpy(&u, &x, 4);
        put32(one, u);
    } else if (tag == Float && f.bits == 64) {
        quint64 u;
        std::memcpy(&u, &level, 8);
        put32(one, quint32(u));
        put32(one, quint32(u >> 32));
    } else if (tag == ALaw) {
        one.append(char(aLaw(int(std::lround(level * 32767)))));
    } else if (tag == MuLaw) {
        one.append(char(muLaw(int(std::lround(level * 32767)))));
    } else if (f.bits == 8) {
        one.append(char(quint8(std::lround(128 + 127 * level))));
    } else {
        const int bytes = std::max(1, f.bits / 8);
        const qint64 max = (qint64(1) << (std::min(bytes, 4) * 8 - 1)) - 1;
        const qint64 v = std::llround(level * double(max));
        for (int i = 0; i < bytes; ++i)
            one.append(char(quint8(i < 8 ? v >> (8 * i) : 0)));
    }
    return one.repeated(qsizetype(frames * f.channels));
}

// A well-formed file: RIFF, fmt, data, as most programs write them.
inline QByteArray wav(const Format &f, const QByteArray &samples, qint64 claimedData = -1)
{
    return riff(chunk("fmt ", fmtBody(f)) + chunk("data", samples, claimedData));
}

inline QByteArray constantWav(const Format &f, double level, int milliseconds)
{
    return wav(f, constantSamples(f, level, qint64(f.rate) * milliseconds / 1000));
}

// The fmt chunk of a 4-bit ADPCM file, with its extra fields: the samples a
// block holds and, for MS ADPCM, the seven standard coefficient pairs.
inline QByteArray adpcmFmt(Tag tag, quint16 channels, quint32 rate, int align, int samplesPerBlock)
{
    QByteArray fmt;
    put16(fmt, tag);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, quint32(quint64(rate) * quint64(align) / quint64(samplesPerBlock)));
    put16(fmt, quint16(align));
    put16(fmt, 4);
    if (tag == MsAdpcm) {
        static const qint16 coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                                  {240, 0}, {460, -208}, {392, -232}};
        put16(fmt, 4 + 4 * 7);
        put16(fmt, quint16(samplesPerBlock));
        put16(fmt, 7);
        for (const auto &c : coefficients) {
            put16(fmt, quint16(c[0]));
            put16(fmt, quint16(c[1]));
        }
    } else {
        put16(fmt, 2);
        put16(fmt, quint16(samplesPerBlock));
    }
    return fmt;
}

// A compressed ADPCM file as sound recorders write it (fmt with its extra
// fields, a fact chunk, whole blocks), `blocks` blocks of 256 bytes a
// channel. The blocks' headers are valid and their codes a steady pattern.
inline QByteArray adpcmWav(Tag tag, quint16 channels, quint32 rate, int blocks)
{
    const int align = 256 * channels;
    const int headerBytes = (tag == MsAdpcm ? 7 : 4) * channels;
    const int samplesPerBlock = (align - headerBytes) * 8 / (4 * channels) + (tag == MsAdpcm ? 2 : 1);
    const QByteArray fmt = adpcmFmt(tag, channels, rate, align, samplesPerBlock);
    QByteArray data;
    for (int b = 0; b < blocks; ++b) {
        QByteArray block;
        if (tag == MsAdpcm) {
            for (int c = 0; c < channels; ++c)
                block.append(char(1));  // predictor
            for (int c = 0; c < channels; ++c)
                put16(block, 16);  // delta
            for (int c = 0; c < channels; ++c)
                put16(block, quint16(qint16(-9000)));  // second sample
            for (int c = 0; c < channels; ++c)
                put16(block, quint16(qint16(-9000)));  // first sample
        } else {
            for (int c = 0; c < channels; ++c) {
                put16(block, quint16(qint16(-9000)));
                block.append(char(20));  // step index
                block.append('\0');
            }
        }
        while (block.size() < align)
            block.append(char(0x19));
        data.append(block);
    }
    QByteArray fact;
    put32(fact, quint32(blocks * samplesPerBlock));
    return riff(chunk("fmt ", fmt) + chunk("fact", fact) + chunk("data", data));
}

// The fmt chunk Windows writes for GSM 6.10: one channel, blocks of 65
// bytes holding 320 samples.
inline QByteArray gsmFmt(quint32 rate, int align = 65, int samplesPerBlock = 320)
{
    QByteArray fmt;
    put16(fmt, Gsm610);
    put16(fmt, 1);
    put32(fmt, rate);
    put32(fmt, rate * 65 / 320);
    put16(fmt, quint16(align));
    put16(fmt, 0);
    put16(fmt, 2);
    put16(fmt, quint16(samplesPerBlock));
    return fmt;
}

// GSM 6.10 blocks in a WAV file, with the fact chunk sound recorders add.
inline QByteArray gsmWav(quint32 rate, const QByteArray &blocks)
{
    QByteArray fact;
    put32(fact, quint32(blocks.size() / 65 * 320));
    return riff(chunk("fmt ", gsmFmt(rate)) + chunk("fact", fact) + chunk("data", blocks));
}

// The fmt chunk of MPEG Layer-3 (MPEGLAYER3WAVEFORMAT) as Windows' codec and
// the common converters write it.
inline QByteArray mp3Fmt(quint16 channels, quint32 rate, quint32 bitrate)
{
    QByteArray fmt;
    put16(fmt, Mpeg3);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, bitrate / 8);
    put16(fmt, 1);   // block align
    put16(fmt, 0);   // bits per sample
    put16(fmt, 12);  // the size of what follows
    put16(fmt, 1);   // MPEGLAYER3_ID_MPEG
    put32(fmt, 2);   // MPEGLAYER3_FLAG_PADDING_OFF
    put16(fmt, quint16((rate >= 32000 ? 144 : 72) * bitrate / rate));  // bytes a frame
    put16(fmt, 1);   // frames a block
    put16(fmt, 1393);  // the codec's delay, in samples
    return fmt;
}

// MPEG Layer-3 frames in a WAV file.
inline QByteArray mp3Wav(quint16 channels, quint32 rate, quint32 bitrate, const QByteArray &frames)
{
    return riff(chunk("fmt ", mp3Fmt(channels, rate, bitrate)) + chunk("data", frames));
}

// The four bytes of a Layer-3 frame header: MPEG version 3 (MPEG 1), 2 or
// 25 (MPEG 2.5), no CRC, `bitrateIndex` and `rateIndex` as in the standard's
// tables, mono or stereo. Reserved values are written as given.
inline QByteArray layer3Header(int version, int bitrateIndex, int rateIndex, bool mono, bool padding = false,
                               int emphasis = 0)
{
    const int versionBits = version == 3 ? 3 : version == 2 ? 2 : version == 25 ? 0 : 1;
    QByteArray h(4, '\0');
    h[0] = char(0xFF);
    h[1] = char(0xE0 | versionBits << 3 | 1 << 1 | 1);  // Layer III, no CRC
    h[2] = char(bitrateIndex << 4 | rateIndex << 2 | (padding ? 2 : 0));
    h[3] = char((mono ? 3 : 0) << 6 | emphasis);
    return h;
}

// A Layer-3 frame of silence: MPEG 1, 32 kHz, 32 kbit/s, mono, 144 bytes
// whose side information is all zero (every granule empty).
inline QByteArray silentLayer3Frame()
{
    return layer3Header(3, 1, 2, true) + QByteArray(144 - 4, '\0');
}

} // namespace wavcases
