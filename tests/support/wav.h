#pragma once

// WAV files for tests and benchmarks: made (the builder in wavcases.h, and
// the few shapes most tests use) and read back.

#include "wavcases.h"

#include <QByteArray>
#include <QString>

namespace testsupport {

// A short WAV file (16-bit mono at 22050 Hz) whose every sample has one
// value, so that what the mixer plays tells which file it was.
QByteArray constantWav(qint16 value, int milliseconds = 500);

// A WAV file (16-bit mono) that sounds like a phrase to the piece-by-piece
// comparison (capture.h): noise under an envelope of syllables, never
// silent, at about half of full scale, each 50 ms unlike any other; `seed`
// makes another phrase.
QByteArray phraseWav(int rate, int milliseconds, quint32 seed = 1);

// Writes a 440 Hz tone, 16-bit stereo at 48 kHz, of `dataBytes` bytes of
// samples, a second at a time: files far larger than memory allows.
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
