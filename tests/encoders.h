#pragma once

// Compressed recordings made by the tools people make them with: sox writes
// GSM 6.10 WAV files, lame MPEG Layer-3 frames, which are put in a WAV file
// here as Windows' codec stores them. The tools come with the test set-up
// (scripts/setup.sh test).

#include "wavcases.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace encoders {

// Runs `program`; false (with what it said) if it is missing or fails.
inline bool run(const QString &program, const QStringList &arguments, QString *complaint = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && complaint) {
        *complaint = QStringLiteral("%1 failed (run scripts/setup.sh test): %2%3")
                         .arg(program, p.errorString(), QString::fromLocal8Bit(p.readAllStandardError()));
    }
    return ok;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The WAV file `input` as GSM 6.10 at 8 kHz, as sox writes it.
inline QByteArray soxGsm(const QString &input, const QString &scratch, QString *complaint = nullptr)
{
    const QString out = QDir(scratch).filePath(QStringLiteral("sox-gsm.wav"));
    if (!run(QStringLiteral("sox"), {input, QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                     QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("gsm-full-rate"), out},
             complaint))
        return {};
    return readFile(out);
}

// The WAV file `input` in `encoding` as sox writes it ("ms-adpcm",
// "ima-adpcm"), at its own rate and channels.
inline QByteArray soxEncoded(const QString &input, const char *encoding, const QString &scratch,
                             QString *complaint = nullptr)
{
    const QString out = QDir(scratch).filePath(QStringLiteral("sox-%1.wav").arg(QLatin1String(encoding)));
    if (!run(QStringLiteral("sox"), {input, QStringLiteral("-e"), QLatin1String(encoding), out}, complaint))
        return {};
    return readFile(out);
}

// The header fields of the Layer-3 frame that `frames` opens with.
struct Layer3 {
    quint16 channels = 0;
    quint32 rate = 0;
    quint32 bitrate = 0;
};

inline Layer3 firstLayer3(const QByteArray &frames)
{
    if (frames.size() < 4 || quint8(frames[0]) != 0xFF || (quint8(frames[1]) & 0xE0) != 0xE0)
        return {};
    const int version = quint8(frames[1]) >> 3 & 3;
    const int bitrateIndex = quint8(frames[2]) >> 4;
    const int rateIndex = quint8(frames[2]) >> 2 & 3;
    static const int mpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int mpeg1Rates[3] = {44100, 48000, 32000};
    if (bitrateIndex == 15 || rateIndex == 3 || version == 1)
        return {};
    Layer3 l;
    l.channels = (quint8(frames[3]) >> 6) == 3 ? 1 : 2;
    l.rate = quint32(mpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2));
    l.bitrate = quint32((version == 3 ? mpeg1Kbps : mpeg2Kbps)[bitrateIndex] * 1000);
    return l;
}

// The WAV file `input` encoded by lame with `arguments`: the bare frames.
inline QByteArray lameFrames(const QString &input, const QStringList &arguments, const QString &scratch,
                             QString *complaint = nullptr)
{
    const QString out = QDir(scratch).filePath(QStringLiteral("lame.mp3"));
    QFile::remove(out);
    if (!run(QStringLiteral("lame"), QStringList{QStringLiteral("--silent")} + arguments + QStringList{input, out},
             complaint))
        return {};
    return readFile(out);
}

// Layer-3 frames in a WAV file whose fmt chunk tells their first frame's
// format, as Windows' codec writes them.
inline QByteArray mp3Wav(const QByteArray &frames)
{
    const Layer3 l = firstLayer3(frames);
    return wavcases::mp3Wav(l.channels, l.rate, l.bitrate, frames);
}

// The body of the first chunk `id` of a WAV file whose chunks are walked
// as they stand (a lying length is not expected).
inline QByteArray chunkBody(const QByteArray &wav, const char *id)
{
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const quint32 length = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (wav.mid(at, 4) == id)
            return wav.mid(at + 8, qsizetype(length));
        at += 8 + qsizetype(length) + (length & 1);
    }
    return {};
}

} // namespace encoders
