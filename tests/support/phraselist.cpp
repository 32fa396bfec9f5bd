/*
 * Reads the phrase table from the source tree named by PRATLUX_SOURCE_DIR into a map from each
 * line's first field to its second; a third field is accepted and dropped.
 */
#include "phraselist.h"

#include <QFile>

namespace testsupport {

PhraseList readPhraseList()
{
    PhraseList list;
    const QString path = qEnvironmentVariable("PRATLUX_SOURCE_DIR") + QStringLiteral("/assets/recordings/phrases.tsv");
    QFile table(path);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        list.error = path + QStringLiteral(": ") + table.errorString();
        return list;
    }
    int lineNumber = 0;
    while (!table.atEnd()) {
        QString line = QString::fromUtf8(table.readLine());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QString where = QStringLiteral("phrases.tsv line %1").arg(lineNumber);
        // The first bad line ends the reading with its number in `error`, while lines read before
        // it stay in `words`; blank and # lines still count toward that number.
        if (fields.size() != 2 && fields.size() != 3)
            list.error = where;
        else if (fields[1].trimmed().isEmpty())
            list.error = where + QStringLiteral(": no words");
        else if (list.words.contains(fields[0]))
            list.error = where + QStringLiteral(": listed twice");
        if (!list.error.isEmpty())
            return list;
        list.words.insert(fields[0], fields[1]);
    }
    return list;
}

} // namespace testsupport
