// Writes the handmade part of the fuzzing corpus: small WAV files in every
// encoding and in the odd and damaged layouts that real files have (those the
// tests share, tests/support/damagedrecordings.h, among them), each a starting
// point the fuzzer could not easily find by itself. Given MPEG Layer-3
// frames (a file lame wrote), it puts them in a WAV file too.
//   fuzz_seeds <folder> [<frames.mp3>]

#include "damagedrecordings.h"
#include "wavcases.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace wavcases;

namespace {

// Short sounds: the fuzzer mutates every byte of what it is given.
constexpr int SeedMs = 20;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder> [<frames.mp3>]\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    if (!QDir().mkpath(folder))
        return 1;

    const auto encoded = [](quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
        return constantWav(format(tag, channels, rate, bits), -0.4, SeedMs);
    };
    Format extensible = format(Extensible, 2, 48000, 24);
    extensible.subTag = Pcm;
    Format extensibleFloat = format(Extensible, 1, 44100, 32);
    extensibleFloat.subTag = Float;
    const Format cd = format(Pcm, 2, 44100, 16);
    const QByteArray samples = constantSamples(cd, 0.3, 441);
    // Any bytes are GSM 6.10 blocks.
    QByteArray gsmBlocks;
    for (int i = 0; i < 4 * 65; ++i)
        gsmBlocks.append(char((i * 7919 + (i >> 3) * 104729) & 0xFF));
    const QByteArray silentFrames = silentLayer3Frame().repeated(4);
    QByteArray mp3Frames;
    if (argc == 3) {
        QFile frames(QFile::decodeName(argv[2]));
        if (!frames.open(QIODevice::ReadOnly))
            return 1;
        mp3Frames = frames.readAll();
    }

    const struct {
        const char *name;
        QByteArray bytes;
    } seeds[] = {
        {"pcm8", encoded(Pcm, 1, 11025, 8)},
        {"pcm16", encoded(Pcm, 2, 44100, 16)},
        {"pcm24", encoded(Pcm, 2, 48000, 24)},
        {"pcm32", encoded(Pcm, 1, 96000, 32)},
        {"float32", encoded(Float, 2, 44100, 32)},
        {"float64", encoded(Float, 1, 22050, 64)},
        {"alaw", encoded(ALaw, 1, 8000, 8)},
        {"mulaw", encoded(MuLaw, 1, 8000, 8)},
        {"extensible24", constantWav(extensible, -0.4, SeedMs)},
        {"extensiblefloat", constantWav(extensibleFloat, -0.4, SeedMs)},
        {"msadpcm", adpcmWav(MsAdpcm, 2, 22050, 2)},
        {"imaadpcm", adpcmWav(ImaAdpcm, 1, 22050, 2)},
        {"gsm", gsmWav(8000, gsmBlocks)},
        {"mp3silence", wavcases::mp3Wav(1, 32000, 32000, silentFrames)},
        {"eightchannels", encoded(Pcm, 8, 8000, 16)},
        {"oddlistfirst", riff(chunk("LIST", "INFOINAM\x05\0\0\0odd!") + chunk("fmt ", fmtBody(cd)) + chunk("data", samples))},
        {"datafirst", riff(chunk("data", samples) + chunk("fmt ", fmtBody(cd)))},
        {"factandcue", riff(chunk("fmt ", fmtBody(cd)) + chunk("fact", QByteArray(4, '\x10')) + chunk("cue ", QByteArray(28, '\0'))
                            + chunk("data", samples))},
        {"datalies", wav(cd, samples, 0xFFFFFFFF)},
        {"twodata", riff(chunk("fmt ", fmtBody(cd)) + chunk("data", samples) + chunk("data", samples))},
        {"truncated", wav(cd, samples).left(40)},
    };
    if (!mp3Frames.isEmpty()) {
        // Its fmt chunk as the first frame's header tells it: lame's
        // recordings are 22.05 kHz mono, 32 kbit/s.
        QFile f(folder + QStringLiteral("/mp3.wav"));
        const QByteArray bytes = wavcases::mp3Wav(1, 22050, 32000, mp3Frames);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    for (const auto &seed : seeds) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(seed.name) + QStringLiteral(".wav"));
        if (!f.open(QIODevice::WriteOnly) || f.write(seed.bytes) != seed.bytes.size())
            return 1;
    }
    // The damaged and odd recordings the tests share, each a shape found.
    int damaged = 0;
    for (const DamagedRecording &r : damagedRecordings(-0.4, SeedMs)) {
        QFile f(folder + QStringLiteral("/damaged%1.wav").arg(++damaged));
        if (!f.open(QIODevice::WriteOnly) || f.write(r.bytes) != r.bytes.size())
            return 1;
    }
    return 0;
}
