#pragma once

// A WAV file as SDL_mixer is shown it, and the SDL_RWops that reads it: a
// canonical header held in memory (see wavcheck.h), followed by the sample
// bytes, either a range of an open file, samples decoded into memory, or the
// samples a decoder makes of the file's range as they are read.
// SDL_mixer reads it on the service's thread and streams from it on the audio
// thread; a file that shrinks or fails meanwhile ends the sound there.

#include "decodedstream.h"
#include "sdlmixer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace winmm {

struct WavView {
    // Decoded samples, with what frees them.
    using Samples = std::unique_ptr<const std::uint8_t, std::function<void(const std::uint8_t *)>>;

    std::vector<std::uint8_t> header;
    int fd = -1;       // owned; the samples are its [dataOffset, dataOffset + dataLength)
    Samples decoded;   // or, when set, these dataLength bytes
    std::int64_t dataOffset = 0;
    std::int64_t dataLength = 0;
    std::int64_t pos = 0;
    // Decoded as it plays: the range is the decoder's input, and what stands
    // for it is the decodedLength bytes of decodedFormat that `stream` makes,
    // once the service's thread has made it (nothing before).
    std::int64_t decodedLength = 0;
    PcmFormat decodedFormat;
    std::unique_ptr<DecodedStream> stream;

    WavView() = default;
    WavView(const WavView &) = delete;
    WavView &operator=(const WavView &) = delete;
    ~WavView();

    std::int64_t size() const { return std::int64_t(header.size()) + (decodedLength > 0 ? decodedLength : dataLength); }
};

struct RwCloser {
    void operator()(SDL_RWops *rw) const { rw->close(rw); }
};
using RwPtr = std::unique_ptr<SDL_RWops, RwCloser>;

// Hands `view` over to a new SDL_RWops, which deletes it when closed.
RwPtr viewRw(const SdlMixer &sdl, std::unique_ptr<WavView> view);

} // namespace winmm
