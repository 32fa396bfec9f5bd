#pragma once

// The failures startfailure makes while its window is prepared and built,
// and the report each ends in, the same on both builds.

#include <QString>
#include <QTest>

struct StartFailure {
    const char *name;
    const char *failure;  // startfailure's argument
    const char *report;   // the report's title and text, each ended by a new line
};

inline constexpr StartFailure startFailures[] = {
    {"handler for nothing", "bind", "Pratlux\nRun-time error '1004':\n\nno event of the window is named Command9_Click\n"},
    {"missing control", "control", "Pratlux\nRun-time error '424':\n\nObject required\n"},
    {"out of memory on the preparing thread", "preparing", "Pratlux\nRun-time error '7':\n\nOut of memory\n"},
};

// The table as a test's data: a row a failure, with the columns "failure"
// and "report".
inline void addStartFailureRows()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("report");
    for (const StartFailure &f : startFailures)
        QTest::newRow(f.name) << QString::fromLatin1(f.failure) << QString::fromLatin1(f.report);
}
