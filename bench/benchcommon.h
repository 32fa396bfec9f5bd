#pragma once

// What the sound benchmarks share: their test tone as a WAV file, and the
// order statistics of their timings.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace bench {

constexpr int Rate = 48000;
constexpr int Channels = 2;

// A 440 Hz tone, 16-bit stereo at 48 kHz, of `dataBytes` bytes of samples,
// written a second at a time.
inline bool writeTone(const QString &path, qint64 dataBytes)
{
    QByteArray header(44, '\0');
    char *p = header.data();
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + dataBytes), p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(Channels, p + 22);
    qToLittleEndian<quint32>(Rate, p + 24);
    qToLittleEndian<quint32>(Rate * Channels * 2, p + 28);
    qToLittleEndian<quint16>(Channels * 2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), p + 40);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size())
        return false;
    QByteArray second(Rate * Channels * 2, '\0');
    for (int i = 0; i < Rate; ++i) {
        const auto v = qint16(std::lround(8000 * std::sin(2 * 3.14159265358979 * 440 * i / Rate)));
        for (int c = 0; c < Channels; ++c)
            qToLittleEndian<qint16>(v, second.data() + (i * Channels + c) * 2);
    }
    for (qint64 left = dataBytes; left > 0;) {
        const qint64 n = std::min<qint64>(left, second.size());
        if (f.write(second.constData(), n) != n)
            return false;
        left -= n;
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
