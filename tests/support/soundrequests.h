#pragma once

// What the sound service's tests share about asking for sounds: the
// phrases they play, a recording as a sink hears it, a request that is
// warned of rather than failed when refused or slow (what is heard
// decides), a home of the test's own, and the helper program that clicks
// where no sound device answers.

#include "capture.h"
#include "wav.h"

#include "soundservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace testsupport {

// A request that takes longer than this is worth a warning: a click's
// handler waits for it.
constexpr qint64 SlowRequestMs = 200;

struct PhraseFile {
    const char *name;
    QByteArray bytes;
};

// The phrases the sound tests play, made at `rate`, each its own pitch, but
// for the two spoken at 22050 Hz as the program's recordings are.
inline std::vector<PhraseFile> phraseFiles(int rate)
{
    return {
        {"phrase.wav", phraseWav(rate, 1600, 1)},
        {"other.wav", phraseWav(rate, 900, 2)},
        {"long.wav", phraseWav(rate, 6000, 3)},
        {"short.wav", phraseWav(rate, 240, 4)},
        {"shortspoken.wav", phraseWav(22050, 260, 6)},
        {"spoken.wav", phraseWav(22050, 1400, 5)},
    };
}

// Writes the files into `folder`; empty on success.
inline QString writeFiles(const QString &folder, const std::vector<PhraseFile> &files)
{
    for (const PhraseFile &file : files) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(file.name)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file.bytes) != file.bytes.size())
            return QStringLiteral("cannot write %1").arg(f.fileName());
    }
    return {};
}

// libpulse looks for its settings under the home folder and the runtime
// folder: the test's own, empty and thrown away.
inline void useHome(const QString &folder)
{
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(folder));
}

// The recording in the file at `path` as a sink at `rate` hears it, or
// nothing when the file cannot be read.
inline std::vector<double> recordingOfFile(const QString &path, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return recordingAt(f.readAll(), rate);
}

// The recording in the canonical WAV file at `path` played `rounds` times
// over without a break, as a loop is heard, or nothing when it cannot be
// read.
inline std::vector<double> loopedRecordingOfFile(const QString &path, int rounds, int rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wav = f.readAll();
    const QByteArray samples = wav.mid(44);
    QByteArray looped = wav.left(44) + samples.repeated(rounds);
    qToLittleEndian<quint32>(quint32(samples.size() * rounds), looped.data() + 40);
    return recordingAt(looped, rate);
}

// Asks `service` to play the file at `path`.
inline void request(winmm::SoundService &service, const QString &path, std::uint32_t flags)
{
    QElapsedTimer timer;
    timer.start();
    const std::int32_t started = service.play(QFile::encodeName(path).constData(), flags);
    const qint64 took = timer.elapsed();
    if (started != 1)
        qWarning("the request for %s was refused", qPrintable(path));
    if (took > SlowRequestMs)
        qWarning("the request for %s took %lld ms", qPrintable(path), took);
}

// The helper program that clicks `file` three times where `environment`
// gives it no sound device: empty when it opened none, went on and said so
// in one line on standard error, else what it did instead.
inline QString clicksWithNoDevice(const QProcessEnvironment &environment, const QString &file)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(qEnvironmentVariable("PRATLUX_NOSOUNDDEVICE"), {file, QStringLiteral("3")});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QStringLiteral("the clicks did not end well: %1").arg(QString::fromLocal8Bit(child.readAllStandardError()));
    const QByteArray said = child.readAllStandardOutput();
    if (said != "device opened: no\n")
        return QStringLiteral("it said %1").arg(QString::fromLocal8Bit(said));
    const QByteArray errors = child.readAllStandardError();
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    if (lines.size() != 1 || !lines[0].startsWith("Pratlux: no sound device found"))
        return QStringLiteral("standard error held: %1").arg(QString::fromLocal8Bit(errors));
    return {};
}

} // namespace testsupport
