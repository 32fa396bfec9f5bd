// Prints the path each phrase button would play, one a line, as the program
// itself builds it from its folder. The install test starts it from inside
// an installed tree to see that those paths lead to the recordings.

#include "phrasebuttons.h"
#include "phraseclick.h"

#include "forms/runtime.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    forms::Runtime runtime(QStringLiteral("Pratlux"));
    for (const PhraseButton &button : phraseButtons) {
        const QString path = soundPath(runtime.path(), QString::fromLatin1(button.file));
        std::printf("%s\n", path.toLocal8Bit().constData());
    }
    return 0;
}
