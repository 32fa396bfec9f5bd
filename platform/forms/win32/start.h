#pragma once

// The forms runtime's start routine over Win32: what the program's entry
// point hands control to.

#include "forms/runtime.h"

namespace forms {

// Builds the start window `Window` from its description, shows it and runs
// the event loop until the program ends; returns the exit status.
template <typename Window>
int start(int, char *[], const char *title)
{
    Runtime runtime(title);
    Window window;
    window.showStartWindow();
    return runtime.hasEnded() ? runtime.exitCode() : window.exec();
}

} // namespace forms
