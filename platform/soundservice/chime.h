#pragma once

// The default sound, made in code: played for a name that names no playable
// sound, unless the request says otherwise.

#include "bytesource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace winmm {

// Its partials and length.
inline constexpr double kChimePartialHz[2] = {1046.5, 1568.0};
inline constexpr int kChimeMilliseconds = 300;

// Two soft sine partials (C6 and G6) under a 4 ms attack and an exponential
// decay, faded to zero over its last 30 ms: 48 kHz mono 16-bit, as a WAV
// file in memory, made once.
const std::vector<std::uint8_t> &defaultSoundWav();

// defaultSoundWav(), for the reader.
std::unique_ptr<ByteSource> openDefaultSound();

} // namespace winmm
