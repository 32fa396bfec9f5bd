#pragma once

// The phrase list the recordings are spoken from
// (assets/recordings/phrases.tsv): one row a recording, its file name, its
// words and the voice's options.

#include <QMap>
#include <QString>

namespace testsupport {

struct PhraseList {
    QMap<QString, QString> words;  // by file name
    QString error;                 // empty when the list reads as it should
};

// The list of the source tree in $PRATLUX_SOURCE_DIR. A row without words, a
// row of the wrong shape or a file listed twice is an error, which names its
// line.
PhraseList readPhraseList();

} // namespace testsupport
