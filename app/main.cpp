#include "knorvis_main.h"

#include "forms/preparation.h"
#include "forms/runtime.h"
#include "soundservice.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    forms::Runtime runtime(QStringLiteral("Pratlux"));
    forms::StartupPreparation preparation(knorvis_main::description());
    QApplication application(argc, argv);
    preparation.finish();
    knorvis_main window;
    // The sound service loads its libraries on its own thread when it
    // starts; started once the window is up, neither waits for the other.
    window.afterFirstFrame([] { winmm::systemSoundService(); });
    window.showStartWindow();
    return runtime.hasEnded() ? runtime.exitCode() : application.exec();
}
