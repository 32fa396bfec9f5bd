#include "knorvis_main.h"

#include "forms/paint.h"
#include "forms/runtime.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    forms::Runtime runtime(QStringLiteral("Pratlux"));
    forms::registerFontSubstitutes();
    knorvis_main window;
    window.showStartWindow();
    return runtime.hasEnded() ? runtime.exitCode() : application.exec();
}
