#pragma once

// What a test sees of the files the code under test opens.

#include <QString>
#include <QStringList>

namespace testsupport {

// The names of the files and folders opened in one folder, through inotify.
// Lost events (the kernel's queue ran over) show as "<lost events>".
class OpenWatch {
public:
    explicit OpenWatch(const QString &folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The names opened since the last call, in order.
    QStringList take();
    // The same, once nothing more has been opened for a few turns of the
    // event loop: for opens made on another thread.
    QStringList takeWhenQuiet();

private:
    // Reads what is there; false when nothing was.
    bool read(QStringList &names);

    int m_fd = -1;
};

// How many files this process holds open.
int openFileCount();

} // namespace testsupport
