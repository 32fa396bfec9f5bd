#pragma once

// The system sound service: plays one WAV file at a time, by path.

#include <QtGlobal>

namespace winmm {

inline constexpr quint32 SND_SYNC = 0x0000;
inline constexpr quint32 SND_ASYNC = 0x0001;
inline constexpr quint32 SND_NODEFAULT = 0x0002;
inline constexpr quint32 SND_LOOP = 0x0008;

// Plays the WAV file `name` (narrow text, the platform's file name encoding).
// With SND_ASYNC it returns at once, non-zero when a sound was accepted to
// start; the sound then plays in the background, or goes unheard if no audio
// device can be had. With SND_SYNC, non-zero when the sound played.
qint32 sndPlaySoundA(const char *name, quint32 flags);

} // namespace winmm
