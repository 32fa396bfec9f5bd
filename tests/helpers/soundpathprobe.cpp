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
    forms::Runtime runtime("Pratlux");
    for (const PhraseButton &button : phraseButtons) {
        const std::string path = soundPath(runtime.path(), button.file);
        std::printf("%s\n", forms::toSystemNarrow(path).c_str());
    }
    return 0;
}
