#pragma once

// The system sound service: plays one WAV file at a time, by path.

#include "winapi.h"

namespace winmm {

using ::SND_ASYNC;
using ::SND_LOOP;
using ::SND_NODEFAULT;
using ::SND_SYNC;

// Plays the WAV file `name` (narrow text, the platform's file name encoding).
// With SND_ASYNC it returns at once, non-zero when a sound was accepted to
// start; the sound then plays in the background, or goes unheard if no audio
// device can be had. With SND_SYNC, non-zero when the sound played.
std::int32_t sndPlaySoundA(const char *name, std::uint32_t flags);

} // namespace winmm
