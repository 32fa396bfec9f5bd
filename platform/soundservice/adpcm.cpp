#include "adpcm.h"

#include "wavcheck.h"

namespace winmm {

RwPtr decodeAdpcm(const SdlMixer &sdl, RwPtr adpcm)
{
    SDL_AudioSpec decoded;
    Uint8 *samples = nullptr;
    Uint32 length = 0;
    if (!sdl.SDL_LoadWAV_RW(adpcm.release(), 1, &decoded, &samples, &length))
        return nullptr;
    auto view = std::make_unique<WavView>();
    view->decoded = {samples, [&sdl](const std::uint8_t *p) { sdl.SDL_FreeWAV(const_cast<std::uint8_t *>(p)); }};
    const Sint64 frame = Sint64(decoded.channels) * 2;
    if (decoded.format != AUDIO_S16LSB || decoded.channels < 1 || length < frame)
        return nullptr;
    view->dataLength = Sint64(length) - Sint64(length) % frame;
    view->header = canonicalWavHeader(pcm16Fmt(decoded.channels, Uint32(decoded.freq)), view->dataLength);
    return viewRw(sdl, std::move(view));
}

} // namespace winmm
