#pragma once

// The forms runtime's start routine over Win32: what the program's entry
// point hands control to.

#include "form.h"

#include "forms/runtime.h"

#include <memory>

namespace forms {

// Builds the start window `Window` from its description, shows it, runs
// `afterShown`, and runs the event loop until the program ends; returns the
// exit status. A failure while the window is made ends the program with the
// run-time error report, as one in a handler does.
template <typename Window>
int start(int, char *[], const char *title, void (*afterShown)() = nullptr)
{
    Runtime runtime(title);
    std::unique_ptr<Window> window;
    runtime.dispatch([&] {
        window = std::make_unique<Window>();
        window->showStartWindow();
        if (afterShown)
            afterShown();
    });
    return runtime.hasEnded() ? runtime.exitCode() : window->exec();
}

} // namespace forms
