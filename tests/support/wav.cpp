#include "wav.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testsupport {

QByteArray constantWav(qint16 value, int milliseconds)
{
    const wavcases::Format format = wavcases::format(wavcases::Pcm, 1, 22050, 16);
    const qint64 frames = qint64(format.rate) * milliseconds / 1000;
    QByteArray one;
    wavcases::put16(one, quint16(value));
    return wavcases::wav(format, one.repeated(qsizetype(frames)));
}

bool writeTone(const QString &path, qint64 dataBytes)
{
    constexpr int Rate = 48000, Channels = 2;
    QByteArray header("RIFF");
    wavcases::put32(header, quint32(36 + dataBytes));
    header.append("WAVE");
    header.append(wavcases::chunk("fmt ", wavcases::fmtBody(wavcases::format(wavcases::Pcm, Channels, Rate, 16))));
    header.append("data");
    wavcases::put32(header, quint32(dataBytes));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size())
        return false;
    QByteArray second(Rate * Channels * 2, '\0');
    for (int i = 0; i < Rate; ++i) {
        const auto v = qint16(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / Rate)));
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

Wave readWave(const QString &path)
{
    Wave wave;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wave.error = QStringLiteral("cannot open");
        return wave;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        wave.error = QStringLiteral("not a RIFF/WAVE file");
        return wave;
    }
    if (qFromLittleEndian<quint32>(bytes.constData() + 4) + 8 != quint32(bytes.size())) {
        wave.error = QStringLiteral("RIFF size does not match the file size");
        return wave;
    }
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const QByteArray body = bytes.mid(at + 8, size);
        if (quint64(body.size()) != size) {
            wave.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return wave;
        }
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
    quint32 state = seed * 2654435761u + 1;
    double smooth = 0;
    for (qint64 i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(qint32(state)) / 2147483648.0;
        // A gentle low-pass, as speech has more low than high.
        smooth += (noise - smooth) * 0.35;
        const double t = double(i) / rate;
        const double syllable = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.0 * t);
        const double fade = std::min({1.0, t / 0.0005, (double(frames - i) / rate) / 0.0005});
        const auto v = qint16(std::lround(std::clamp(smooth * 1.6 * syllable * fade, -1.0, 1.0) * 32000));
        wavcases::put16(samples, quint16(v));
    }
    return wavcases::wav(wavcases::format(wavcases::Pcm, 1, quint32(rate), 16), samples);
}

} // namespace testsupport
