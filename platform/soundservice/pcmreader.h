#pragma once

// A sound read as the frames a sound server stream takes: the canonical view
// of a WAV file (see wavview.h), decoded and converted as it is read into
// signed 16-bit stereo at the stream's rate. A looping sound starts over at
// the end of its data with nothing between, and its conversion runs on
// across the wrap, so the loop is seamless.

#include "wavview.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace winmm {

class PcmReader {
public:
    // `loops`: how many times the sound plays, -1 for ever. Empty when the
    // view holds no sound that can be read.
    static std::unique_ptr<PcmReader> open(const SdlMixer &sdl, RwPtr source, int loops, int rate);
    ~PcmReader();
    PcmReader(const PcmReader &) = delete;
    PcmReader &operator=(const PcmReader &) = delete;

    // Up to `frames` stereo frames into `out`; fewer only at the sound's
    // end, and then nothing more.
    std::size_t read(std::int16_t *out, std::size_t frames);

private:
    enum class Encoding { Pcm, Float, ALaw, MuLaw };
    PcmReader(const SdlMixer &sdl, RwPtr source) : m_sdl(sdl), m_source(std::move(source)) {}
    // Puts the next piece of the data into the conversion; false at the end.
    bool feed();

    const SdlMixer &m_sdl;
    RwPtr m_source;
    SDL_AudioStream *m_convert = nullptr;
    Encoding m_encoding = Encoding::Pcm;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    std::int64_t m_dataStart = 0;
    std::int64_t m_dataLength = 0;
    std::int64_t m_position = 0;  // in the data
    int m_loops = 1;
    bool m_readThisPass = false;
    bool m_flushed = false;
    std::vector<std::uint8_t> m_raw;
    std::vector<float> m_stereo;
};

} // namespace winmm
