#pragma once

// The Windows build under Wine for end-to-end tests: the Wine prefix that the
// tests of one run share (made by wineprefix.sh), and the program started in
// it. Wine plays its sound through PulseAudio, so the tests hear it with the
// private sound server of tests/support.

#include "openwatch.h"
#include "process.h"
#include "x11desktop.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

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

// Starts the program under Wine on the desktop; `environment` is added.
QString startProgram(e2e::Pratlux &pratlux, const Prefix &prefix, const QString &program,
                     const QProcessEnvironment &environment = {},
                     e2e::Pratlux::Wait wait = e2e::Pratlux::Wait::Painted);

} // namespace wine
