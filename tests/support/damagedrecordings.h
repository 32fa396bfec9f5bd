#pragma once

// The damaged and odd recordings a data folder can end up holding, written
// once, each with what it must come to: the inspection's refusal, or the
// range of its bytes that plays. Each level of the tests takes what it
// needs: the inspection's verdict (tst_wavcheck), whether a click on it is
// heard through the engine (tst_badrecordings) or a request for it plays
// nothing (tst_soundservice), the fuzzers' seeds (tests/fuzz/seeds.cpp).
// The sounding ones hold one constant level, given, for as long as asked
// (half a second unless told; the fuzzers' seeds are kept short).

#include "wavcases.h"
#include "wavcheck.h"

#include <QList>

namespace wavcases {

struct DamagedRecording {
    const char *name = "";
    QByteArray bytes;
    wavcheck::WavRefusal refusal = wavcheck::WavRefusal::None;  // None: it plays
    qint64 dataOffset = 0;  // where what plays starts in the file, and how long it is
    qint64 dataLength = 0;

    bool plays() const { return refusal == wavcheck::WavRefusal::None; }
};

inline QList<DamagedRecording> damagedRecordings(double level, int milliseconds = 500)
{
    using wavcheck::WavRefusal;
    QList<DamagedRecording> rows;
    const auto refused = [&](const char *name, const QByteArray &bytes, WavRefusal why) {
        rows.append({name, bytes, why, 0, 0});
    };
    const auto plays = [&](const char *name, const QByteArray &bytes, qint64 offset, qint64 length) {
        rows.append({name, bytes, WavRefusal::None, offset, length});
    };

    const Format cd = format(Pcm, 2, 44100, 16);
    const QByteArray good = constantWav(cd, level, milliseconds);  // 44 bytes of header, then the samples
    const QByteArray samples = good.mid(44);
    const qint64 length = samples.size();
    // A sound of `f` and what of it plays: all of its samples after a
    // header of `header` bytes.
    const auto encoded = [&](const char *name, Format f, qint64 header) {
        const QByteArray bytes = constantWav(f, level, milliseconds);
        plays(name, bytes, header, bytes.size() - header);
    };
    const auto patched = [&](qsizetype at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // A header with absurd fields over half a second of CD sound.
    const auto lying = [&](Format f) { return wav(f, samples); };

    // Damage to the file's structure.
    refused("empty file", {}, WavRefusal::TooShort);
    refused("truncated in the RIFF header", good.left(10), WavRefusal::TooShort);
    refused("truncated in the fmt chunk", good.left(30), WavRefusal::TooShort);
    refused("header only, no samples", good.left(44), WavRefusal::NoWholeUnit);
    refused("half a sample frame", good.left(44) + QByteArray(2, '\x80'), WavRefusal::NoWholeUnit);
    refused("wrong magic: RIFX (big-endian)", patched(0, "RIFX"), WavRefusal::NotRiffWave);
    refused("wrong magic: RIFF but AVI", patched(8, "AVI "), WavRefusal::NotRiffWave);
    refused("wrong magic: text", QByteArray("Du\xc3\xa4r inte en ljudfil.\n").repeated(100), WavRefusal::NotRiffWave);
    refused("no fmt chunk", riff(chunk("data", samples)), WavRefusal::NoFmt);
    refused("no data chunk", riff(chunk("fmt ", fmtBody(cd)) + chunk("LIST", QByteArray(64, 'x'))), WavRefusal::NoData);
    refused("fmt chunk of 14 bytes", riff(chunk("fmt ", fmtBody(cd).left(14)) + chunk("data", samples)),
            WavRefusal::FmtTooShort);
    refused("fmt chunk past the end of the file", riff(chunk("fmt ", fmtBody(cd), 600) + QByteArray(40, '\0')),
            WavRefusal::FmtPastEnd);
    refused("chunk length past the end of the file",
            riff(chunk("fmt ", fmtBody(cd)) + chunk("LIST", QByteArray(8, 'x'), 0x7FFFFFF0) + chunk("data", samples)),
            WavRefusal::NoData);
    refused("fmt chunk claims 4 GB", patched(16, QByteArray(4, '\xff')), WavRefusal::NoData);
    QByteArray manyChunks;
    for (int i = 0; i < 70; ++i)
        manyChunks += chunk("junk", QByteArray(2, 'j'));
    refused("data after 70 other chunks", riff(chunk("fmt ", fmtBody(cd)) + manyChunks + chunk("data", samples)),
            WavRefusal::NoData);
    plays("data claims more than the file holds", wav(cd, samples, 0x7FFFFFF0), 44, length);
    plays("data claims 4 GB", wav(cd, samples, 0xFFFFFFFF), 44, length);
    plays("RIFF length zero", patched(4, QByteArray(4, '\0')), 44, length);

    // The odd layouts real files have.
    const QByteArray list = chunk("LIST", "INFOINAM\x05\0\0\0odd!");
    plays("LIST chunk first", riff(list + chunk("fmt ", fmtBody(cd)) + chunk("data", samples)),
          12 + list.size() + 24 + 8, length);
    plays("data chunk before fmt", riff(chunk("data", samples) + chunk("fmt ", fmtBody(cd))), 20, length);
    plays("two data chunks: the first plays",
          riff(chunk("fmt ", fmtBody(cd)) + chunk("data", samples.left(400)) + chunk("data", samples)), 44, 400);
    plays("odd-sized chunk before data", riff(chunk("fmt ", fmtBody(cd)) + chunk("junk", "abc") + chunk("data", samples)),
          44 + 12, length);

    // Absurd format fields.
    refused("sample rate 0", lying(format(Pcm, 1, 0, 16)), WavRefusal::BadRate);
    refused("sample rate 1 Hz", lying(format(Pcm, 1, 1, 16)), WavRefusal::BadRate);
    refused("sample rate 999 Hz", lying(format(Pcm, 1, 999, 16)), WavRefusal::BadRate);
    refused("sample rate 384001 Hz", lying(format(Pcm, 1, 384001, 16)), WavRefusal::BadRate);
    refused("sample rate 4294967295 Hz", lying(format(Pcm, 1, 0xFFFFFFFF, 16)), WavRefusal::BadRate);
    plays("sample rate 1 kHz", lying(format(Pcm, 1, 1000, 16)), 44, length);
    plays("sample rate 384 kHz", lying(format(Pcm, 1, 384000, 16)), 44, length);
    refused("no channels", lying(format(Pcm, 0, 22050, 16)), WavRefusal::BadLayout);
    plays("8 channels", lying(format(Pcm, 8, 22050, 16)), 44, length - length % 16);
    refused("9 channels", lying(format(Pcm, 9, 22050, 16)), WavRefusal::BadLayout);
    refused("65535 channels", lying(format(Pcm, 65535, 22050, 16)), WavRefusal::BadLayout);
    refused("0 bits", lying(format(Pcm, 1, 22050, 0)), WavRefusal::BadLayout);
    refused("12 bits", lying(format(Pcm, 1, 22050, 12)), WavRefusal::BadLayout);
    refused("64-bit integer", lying(format(Pcm, 1, 22050, 64)), WavRefusal::BadLayout);
    refused("16-bit A-law", lying(format(ALaw, 1, 8000, 16)), WavRefusal::BadLayout);
    Format zeroAlign = cd;
    zeroAlign.blockAlign = 0;
    zeroAlign.byteRate = 0;
    plays("block align and byte rate 0", lying(zeroAlign), 44, length);
    Format shortExtensible = format(Extensible, 2, 48000, 16);
    shortExtensible.subTag = Pcm;
    refused("extensible fmt of 18 bytes", riff(chunk("fmt ", fmtBody(shortExtensible).left(18)) + chunk("data", samples)),
            WavRefusal::BadLayout);

    // Encodings.
    encoded("8-bit", format(Pcm, 1, 11025, 8), 44);
    encoded("24-bit", format(Pcm, 2, 48000, 24), 44);
    encoded("32-bit", format(Pcm, 1, 96000, 32), 44);
    encoded("float", format(Float, 2, 44100, 32), 44);
    encoded("double", format(Float, 1, 44100, 64), 44);
    encoded("A-law", format(ALaw, 1, 8000, 8), 44);
    encoded("mu-law", format(MuLaw, 1, 8000, 8), 44);
    Format extensible = format(Extensible, 2, 48000, 24);
    extensible.subTag = Pcm;
    encoded("extensible 24-bit", extensible, 12 + 8 + 40 + 8);
    extensible.subTag = Float;
    extensible.bits = 32;
    encoded("extensible float", extensible, 12 + 8 + 40 + 8);
    // ADPCM only under its own format tag.
    extensible.subTag = ImaAdpcm;
    extensible.bits = 4;
    refused("extensible IMA ADPCM", constantWav(extensible, level, milliseconds), WavRefusal::UnknownEncoding);
    refused("MP3 tag over PCM samples", constantWav(format(Mpeg3, 1, 22050, 16), level, milliseconds), WavRefusal::BadLayout);
    // Taken for its fields, 16 bits and none of ADPCM's.
    QByteArray adpcmAsPcm = good;
    adpcmAsPcm[20] = char(MsAdpcm);
    refused("MS ADPCM tag on PCM fields", adpcmAsPcm, WavRefusal::BadLayout);
    return rows;
}

} // namespace wavcases
