#pragma once

// What the sound benchmarks share: the format of their test tone (made by
// testsupport::writeTone, and as MP3 frames in a WAV file here), the order
// statistics of their timings and the table they print them in.

#include "wav.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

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
    const QByteArray header = testsupport::wavHead(wavcases::mp3Fmt(Channels, Rate, 128000), repeats * frames.size());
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

// A Markdown table of timings as the benchmarks print them: the heading when
// made, then a row a measurement with its median, 90th percentile, maximum
// and target, and, in tables that judge, whether the median meets its limit.
class TimingTable {
public:
    enum Judged { WithoutVerdict, WithVerdict };
    TimingTable(int whatWidth, const char *targetHeading, Judged judged) : m_width(whatWidth), m_judged(judged == WithVerdict)
    {
        std::printf("| %-*s | %5s | %9s | %9s | %9s | %-20s |", m_width, "measurement (microseconds)", "runs", "median",
                    "p90", "max", targetHeading);
        endRow("met");
        std::printf("|%s|%s|%s|%s|%s|%s|", std::string(size_t(m_width) + 2, '-').c_str(), std::string(7, '-').c_str(),
                    std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                    std::string(22, '-').c_str());
        endRow("----", '-');
    }

    // `limit`: what the median must stay under, NaN for none.
    void row(const char *what, Stats &s, const char *target, double limit = NAN) const
    {
        std::printf("| %-*s | %5zu | %9.1f | %9.1f | %9.1f | %-20s |", m_width, what, s.us.size(), s.at(0.5), s.at(0.9),
                    s.at(1.0), target);
        endRow(std::isnan(limit) ? "" : (s.at(0.5) < limit ? "yes" : "NO"));
    }

private:
    // The verdict's column in a judged table, then the end of the line.
    void endRow(const char *verdict, char pad = ' ') const
    {
        if (m_judged)
            std::printf("%c%-4s%c|", pad, verdict, pad);
        std::printf("\n");
    }

    int m_width;
    bool m_judged;
};

} // namespace bench
