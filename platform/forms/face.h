#pragma once

// The face of the forms runtime that this build links, as the platform
// target names it: the window class the program's windows derive from and
// the start routine.

#if defined(PRATLUX_FACE_WIN32)
#include "win32/form.h"
#include "win32/start.h"
#elif defined(PRATLUX_FACE_QT)
#include "qt/form.h"
#include "qt/start.h"
#else
#error "No face of the forms runtime: link the platform target, which names it"
#endif
