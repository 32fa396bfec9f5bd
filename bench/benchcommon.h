#pragma once

// What the sound benchmarks share: the format of their test tone (made by
// testsupport::writeTone, and as MP3 frames in a WAV file here), and the
// order statistics of their timings.

#include "wav.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace bench {

constexpr int Rate = 48000;
constexpr int Channels = 2;

// The tone as MPEG Layer-3 frames in a WAV file (format tag 0x0055) of at
// least `dataBytes` bytes of frames: ten seconds of it encoded by lame at 128
// kbit/s (scripts/setup.sh test installs it), the frames repeated. False if
// lame is missing or fails.
inline bool writeMp3Tone(const QString &path, qint64 dataBytes)
{
    const QString scratch = path + QStringLiteral(".parts");
    if (!QDir().mkpath(scratch) || !testsupport::writeTone(scratch + QStringLiteral("/tone.wav"), qint64(Rate) * Channels * 2 * 10))
        return false;
    QProcess lame;
    lame.start(QStringLiteral("lame"), {QStringLiteral("--silent"), QStringLiteral("-b"), QStringLiteral("128"),
                                        QStringLiteral("--resample"), QStringLiteral("48"), QStringLiteral("-t"),
                                        scratch + QStringLiteral("/tone.wav"), scratch + QStringLiteral("/tone.mp3")});
    QFile encoded(scratch + QStringLiteral("/tone.mp3"));
    const bool made = lame.waitForFinished(60000) && lame.exitCode() == 0 && encoded.open(QIODevice::ReadOnly);
    const QByteArray frames = made ? encoded.readAll() : QByteArray();
    QDir(scratch).removeRecursively();
    if (frames.isEmpty())
        return false;
    const qint64 repeats = (dataBytes + frames.size() - 1) / frames.size();
    QByteArray header(12 + 8 + 30 + 8, '\0');
    char *p = header.data();
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(header.size() - 8 + repeats * frames.size()), p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(30, p + 16);
    qToLittleEndian<quint16>(0x0055, p + 20);
    qToLittleEndian<quint16>(Channels, p + 22);
    qToLittleEndian<quint32>(Rate, p + 24);
    qToLittleEndian<quint32>(128000 / 8, p + 28);
    qToLittleEndian<quint16>(1, p + 32);
    qToLittleEndian<quint16>(12, p + 36);  // MPEGLAYER3WAVEFORMAT's fields after the common ones
    qToLittleEndian<quint16>(1, p + 38);
    qToLittleEndian<quint32>(2, p + 40);
    qToLittleEndian<quint16>(384, p + 44);
    qToLittleEndian<quint16>(1, p + 46);
    qToLittleEndian<quint16>(1393, p + 48);
    std::memcpy(p + 50, "data", 4);
    qToLittleEndian<quint32>(quint32(repeats * frames.size()), p + 54);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size())
        return false;
    for (qint64 i = 0; i < repeats; ++i) {
        if (f.write(frames) != frames.size())
            return false;
    }
    return f.flush();
}

// Timings in microseconds.
struct Stats {
    std::vector<double> us;
    void add(std::chrono::nanoseconds d) { us.push_back(double(d.count()) / 1000.0); }
    // The q-quantile (0.5 the median, 1 the maximum); NaN when empty.
    double at(double q)
    {
        std::sort(us.begin(), us.end());
        return us.empty() ? NAN : us[std::min(us.size() - 1, size_t(q * double(us.size())))];
    }
};

} // namespace bench
