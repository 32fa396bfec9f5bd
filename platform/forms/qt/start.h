#pragma once

// The forms runtime's start routine over Qt: what the program's entry point
// hands control to.

#include "preparation.h"
#include "session.h"

#include "forms/runtime.h"
#include "soundservice.h"

#include <QApplication>

namespace forms {

// Builds the start window `Window` from its description, shows it and runs
// the event loop until the program ends; returns the exit status.
template <typename Window>
int start(int argc, char *argv[], const char *title)
{
    prepareSession();
    Runtime runtime(title);
    StartupPreparation preparation(Window::description());
    QApplication application(argc, argv);
    preparation.finish();
    Window window;
    // The sound service loads its libraries on its own thread when it
    // starts; started once the window is up, neither waits for the other.
    window.afterFirstFrame([] { winmm::systemSoundService(); });
    window.showStartWindow();
    return runtime.hasEnded() ? runtime.exitCode() : application.exec();
}

} // namespace forms
