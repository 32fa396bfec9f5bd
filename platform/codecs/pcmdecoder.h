#pragma once

// What the sound service asks of a decoder for a compressed WAV encoding:
// the data chunk's bytes in, 16-bit PCM out, a piece at a time, so that a
// recording is decoded as it plays and a long one costs no more to start
// than a short one.
//
// A decoder is made from the file's "fmt " chunk, whose fields it checks
// first, with the data chunk's first few bytes (check() on each decoder,
// which needs neither the codec's library nor anything else and can run on
// any thread). The caller then feeds it the
// data chunk's bytes in order, in pieces of any size, and takes the samples
// out as they come. One decoder is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace winmm {

// Interleaved signed 16-bit samples in the machine's byte order.
struct PcmFormat {
    int channels = 0;
    int frequency = 0;

    bool operator==(const PcmFormat &) const = default;
};

// What a "fmt " chunk's fields make of its data chunk, for a decoder that
// takes them.
struct CompressedLayout {
    PcmFormat pcm;        // what the decoder turns the data into
    std::int64_t unit;    // the data is cut to whole units of this many bytes
    int framesPerUnit;    // the sample frames a unit decodes to; 0: not known before decoding
};

// How many of the data chunk's first bytes check() looks at (fewer when the
// chunk is shorter).
constexpr std::size_t DataBytesChecked = 4;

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
