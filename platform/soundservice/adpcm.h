#pragma once

// MS and IMA ADPCM, which SDL_mixer's WAV stream cannot decode: decoded whole
// by SDL's WAV loader into 16-bit samples in memory.

#include "wavview.h"

namespace winmm {

// Decodes the ADPCM file behind `adpcm` (a canonical view, see wavcheck.h)
// and returns a view of its 16-bit samples as a PCM WAV file in memory;
// empty if it does not decode.
RwPtr decodeAdpcm(const SdlMixer &sdl, RwPtr adpcm);

} // namespace winmm
