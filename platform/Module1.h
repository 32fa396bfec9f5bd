#pragma once

// The system functions the program calls, each bound by library and name at
// its first call, and the system's values it passes to them.

#include "syslib.h"
#include "winapi.h"

namespace Module1 {

inline forms::SystemFunction<qint32()> ReleaseCapture{"user32", "ReleaseCapture"};
inline forms::SystemFunction<qintptr(quintptr, quint32, quintptr, qintptr)> SendMessageA{"user32", "SendMessageA"};
inline forms::SystemFunction<qint32(const char *, quint32)> sndPlaySoundA{"winmm.dll", "sndPlaySoundA"};

} // namespace Module1
