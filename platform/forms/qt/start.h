#pragma once

// The forms runtime's start routine over Qt: what the program's entry point
// hands control to.

#include "form.h"
#include "preparation.h"
#include "session.h"

#include "forms/runtime.h"

#include <QApplication>

#include <memory>

namespace forms {

// Builds the start window `Window` from its description, shows it, runs
// `afterShown` once its first frame is out, and runs the event loop until the
// program ends; returns the exit status. A failure while the window is made
// ends the program with the run-time error report, as one in a handler does.
template <typename Window>
int start(int argc, char *argv[], const char *title, void (*afterShown)() = nullptr)
{
    prepareSession();
    Runtime runtime(title);
    StartupPreparation preparation(Window::description());
    QApplication application(argc, argv);
    std::unique_ptr<Window> window;
    runtime.dispatch([&] {
        preparation.finish();
        window = std::make_unique<Window>();
        if (afterShown)
            window->afterFirstFrame(afterShown);
        window->showStartWindow();
    });
    return runtime.hasEnded() ? runtime.exitCode() : application.exec();
}

} // namespace forms
