#pragma once

// WAV files for tests and benchmarks: made (the builder in wavcases.h, and
// the few shapes most tests use) and read back.

#include "wavcases.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace testsupport {

// A sine tone: its pitch, how long it lasts and its peak, a share of full
// scale (negative turns it upside down).
struct Tone {
    double hz = 440;
    int ms = 1000;
    double level = 0.3;
};

// How a WAV file of tones is laid out: its samples' encoding, and the
// damage and oddities around them that a data folder can end up holding.
struct WavLayout {
    int rate = 44100;
    int channels = 1;
    int bits = 16;
    bool isFloat = false;
    bool extensible = false;
    std::optional<wavcases::Tag> adpcm;  // 4-bit ADPCM in place of the above
    bool oddListChunkFirst = false;      // a LIST chunk of odd length (and its pad byte) before "fmt "
    bool hostileSmplChunk = false;       // a "smpl" chunk claiming loops it does not hold
    bool dataBeforeFmt = false;
    bool dataLengthLies = false;         // "data" claims twice the bytes that follow
};

WavLayout pcmLayout(int rate, int channels, int bits);

// The tones one after the other, every channel alike, in a file laid out
// as `layout` says. ADPCM files are whole blocks of 256 bytes a channel, as
// sound recorders write them, silent after the tones; their encoder keeps
// the decoder's own reckoning, so that they decode to the tones closely.
QByteArray toneWav(const WavLayout &layout, const QList<Tone> &tones);

// A short WAV file (16-bit mono at 22050 Hz) whose every sample has one
// value, so that what the mixer plays tells which file it was.
QByteArray constantWav(qint16 value, int milliseconds = 500);

// A WAV file (16-bit mono) that sounds like a phrase to the piece-by-piece
// comparison (capture.h): noise under an envelope of syllables, never
// silent, at about half of full scale, each 50 ms unlike any other; `seed`
// makes another phrase.
QByteArray phraseWav(int rate, int milliseconds, quint32 seed = 1);

// The head of a WAV file whose samples are written after it: RIFF, the fmt
// chunk `fmtBody` and the header of a data chunk of `dataBytes` bytes.
QByteArray wavHead(const QByteArray &fmtBody, qint64 dataBytes);

// Writes a 440 Hz tone (peak 8000), 16-bit stereo at 48 kHz,
// of `dataBytes` bytes of samples, a second at a time: files far larger than
// memory allows.
bool writeTone(const QString &path, qint64 dataBytes);

// A RIFF/WAVE file as read chunk by chunk: "fmt " for the format (PCM
// only), "data" for the samples; `error` says what is wrong with it.
struct Wave {
    QString error;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray samples;
};
Wave readWave(const QString &path);

} // namespace testsupport
