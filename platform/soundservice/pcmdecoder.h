#pragma once

// What the sound service asks of a decoder of a compressed WAV encoding
// (compressedformat.h): the data chunk's bytes in, 16-bit PCM out, a piece
// at a time, so that a recording is decoded as it plays and a long one
// costs no more to start than a short one. The caller feeds the data
// chunk's bytes in order, in pieces of any size, and takes the samples out
// as they come. One decoder is used by one thread at a time.

#include "compressedformat.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace winmm {

class PcmDecoder {
public:
    virtual ~PcmDecoder() = default;

    virtual PcmFormat format() const = 0;

    // Takes the next bytes of the data chunk; the decoder keeps what it
    // cannot decode yet. Feed only when decode() has nothing to give: what
    // is kept is not bounded otherwise.
    virtual void feed(std::span<const std::uint8_t> bytes) = 0;

    // Writes as many whole sample frames into `out` as it has ready, up to
    // out.size() / channels, and returns how many. 0 means that it needs
    // more input, or that it has failed (the samples decoded before a
    // failure still come out first).
    virtual std::size_t decode(std::span<std::int16_t> out) = 0;

    // The data could not be decoded: nothing more will come out until
    // restart().
    virtual bool failed() const = 0;

    // Forgets what was fed and decoded: the next bytes fed are the data
    // chunk's first again.
    virtual void restart() = 0;
};

} // namespace winmm
