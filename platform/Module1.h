#pragma once

// The system functions the program calls, each bound by library and name at
// its first call, and the system's values it passes to them.

#include "forms/systemfunction.h"
#include "winapi.h"

namespace Module1 {

inline forms::SystemFunction<std::int32_t()> ReleaseCapture{"user32", "ReleaseCapture"};
inline forms::SystemFunction<std::intptr_t(std::uintptr_t, std::uint32_t, std::uintptr_t, std::intptr_t)> SendMessageA{"user32", "SendMessageA"};
inline forms::SystemFunction<std::int32_t(const char *, std::uint32_t)> sndPlaySoundA{"winmm.dll", "sndPlaySoundA"};

} // namespace Module1
