#pragma once

// The program's start: the start routine of the face that this build links,
// with what the system functions need started once the window is up.

#include "forms/face.h"
#include "syslib.h"

namespace platform {

// Builds the start window `Window`, shows it and runs the program until it
// ends; returns the exit status.
template <typename Window>
int start(int argc, char *argv[], const char *title)
{
    return forms::start<Window>(argc, argv, title, syslib::startServices);
}

} // namespace platform
