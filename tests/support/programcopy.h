#pragma once

// A copy of a built program folder, for a test of its own: the program finds
// its recordings beside its executable, so what it opens there is seen by
// that test alone, and a test may break the copy's recordings as it likes.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ProgramCopy {
public:
    // Copies `executable` and the data folder of the built folder `built`
    // to `name` in a temporary folder; the name may hold spaces and letters
    // beyond ASCII. Empty on success, else what failed.
    QString make(const QString &built, const QString &executable, const QString &name = QStringLiteral("Pratlux"));
    QString folder() const { return m_folder; }
    QString program() const { return m_program; }
    QString dataFolder() const { return m_folder + QStringLiteral("/data"); }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_program;
};

} // namespace testsupport
