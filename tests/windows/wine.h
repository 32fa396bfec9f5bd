#pragma once

// The Windows build under Wine for end-to-end tests: the Wine prefix that the
// tests of one run share (made by wineprefix.sh), and a private PulseAudio
// server whose output is captured, since Wine plays its sound through
// PulseAudio.

#include "openwatch.h"
#include "process.h"
#include "x11desktop.h"

#include <QByteArray>
#include <QDir>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace wine {

// The shared prefix. Every test ends what runs in it when it starts and when
// it goes, so that no Wine process of one test meets the next test's display.
class Prefix {
public:
    Prefix() = default;
    ~Prefix();
    Prefix(const Prefix &) = delete;
    Prefix &operator=(const Prefix &) = delete;

    // Reads the prefix's folder from the record that PRATLUX_WINE_RECORD
    // names. Empty on success.
    QString open();
    // `base` with this prefix, its home and Wine's quiet settings.
    QProcessEnvironment environment(const QProcessEnvironment &base) const;
    // The prefix's C: drive, as a folder here.
    QString driveC() const { return m_folder + QStringLiteral("/prefix/drive_c"); }
    // Runs `wine <arguments>` to its end; empty on success.
    QString run(const QStringList &arguments, const QProcessEnvironment &base, int timeoutMs = 60000) const;
    // Ends every process of the prefix and waits until they are gone.
    void endAll() const;

private:
    QString m_folder;
};

// A WAV file of a sine tone, 16-bit mono PCM at 22050 Hz.
QByteArray toneWav(double frequency, int milliseconds);

// A private PulseAudio server with one sink, a pipe sink timed by the system
// clock: whatever plays into it is read continuously from its pipe, so the
// capture holds what was heard and when.
class SoundServer {
public:
    static constexpr int Rate = 48000;

    SoundServer() = default;
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Empty on success.
    QString start();
    QString address() const { return QStringLiteral("unix:") + m_home.filePath(QStringLiteral("native")); }
    // The environment entries that send a client's sound here.
    QProcessEnvironment clientEnvironment() const;

    // Reads what the sink has written since the last call and returns it
    // mixed down to mono.
    QList<qint16> take();
    // The server's clients and streams, for failure messages.
    QString state() const;

private:
    QTemporaryDir m_home;
    testsupport::ChildProcess m_server;
    testsupport::ChildProcess m_reader;
    QByteArray m_unread;
};

// The level of one frequency in a stretch of samples at SoundServer::Rate,
// relative to the stretch's whole power: near 1 for a pure tone of that
// frequency, near 0 for silence or another tone.
double toneShare(const QList<qint16> &samples, double frequency);

// Starts the program under Wine on the desktop; `environment` is added.
QString startProgram(e2e::Pratlux &pratlux, const Prefix &prefix, const QString &program,
                     const QProcessEnvironment &environment = {},
                     e2e::Pratlux::Wait wait = e2e::Pratlux::Wait::Painted);

} // namespace wine
