#pragma once

// WAV fixtures and what SDL's disk audio driver heard, for tests that play
// through the real sound service.

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QtEndian>

// A short WAV file whose every sample has one value, so that what the mixer
// plays tells which file it was.
inline QByteArray constantWav(qint16 value, int milliseconds = 500)
{
    const int rate = 22050, samples = rate * milliseconds / 1000;
    QByteArray data;
    const auto put32 = [&data](quint32 v) { v = qToLittleEndian(v); data.append(reinterpret_cast<const char *>(&v), 4); };
    const auto put16 = [&data](quint16 v) { v = qToLittleEndian(v); data.append(reinterpret_cast<const char *>(&v), 2); };
    data.append("RIFF");
    put32(36 + samples * 2);
    data.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    data.append("data");
    put32(samples * 2);
    for (int i = 0; i < samples; ++i)
        put16(quint16(value));
    return data;
}

// The disk driver's output file from byte `from` on. The driver starts the
// file afresh whenever the sound service opens the device again, and then all
// of it is new.
inline QByteArray outputSince(const QString &output, qint64 from)
{
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(file.size() < from ? 0 : from);
    return file.readAll();
}

// The 16-bit sample values in the disk driver's output file from byte `from` on.
inline QSet<qint16> heardSince(const QString &output, qint64 from)
{
    const QByteArray bytes = outputSince(output, from);
    QSet<qint16> values;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        values.insert(qFromLittleEndian<qint16>(bytes.constData() + i));
    return values;
}
