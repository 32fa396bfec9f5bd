#pragma once

// The compressed encodings that are decoded as they play, as inspection
// sees them: GSM 6.10 (format tag 0x0031) and MPEG Layer-3 (0x0055), told
// from their "fmt " chunk's fields and the data chunk's first bytes. No
// codec library is needed to tell; the decoders are in gsmdecoder.h and
// mp3decoder.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace wavcheck {

// What a decoder turns the data into: interleaved signed 16-bit samples in
// the machine's byte order.
struct PcmFormat {
    int channels = 0;
    int frequency = 0;

    bool operator==(const PcmFormat &) const = default;
};

struct CompressedLayout {
    PcmFormat pcm;
    std::int64_t unit = 0;   // the data is cut to whole units of this many bytes
    int framesPerUnit = 0;   // the sample frames a unit decodes to; 0: not known before decoding
};

inline constexpr std::uint16_t kGsm610Tag = 0x0031;
inline constexpr std::uint16_t kMpegLayer3Tag = 0x0055;

// GSM 6.10 as Windows writes it: one channel, blocks of 65 bytes (two GSM
// frames packed as libgsm's WAV49 option packs them) of 320 samples.
inline constexpr int kGsmBlockBytes = 65;
inline constexpr int kGsmBlockFrames = 320;

// How many of the data chunk's first bytes the checks look at (fewer when the
// chunk is shorter).
inline constexpr std::size_t kDataBytesChecked = 4;

// A GSM 6.10 fmt chunk (`fmt` its whole body) in that layout; empty for any
// other chunk. Any data decodes.
std::optional<CompressedLayout> gsm610Layout(std::span<const std::uint8_t> fmt);

// An MPEG Layer-3 fmt chunk (MPEGLAYER3WAVEFORMAT, though only its common
// fields count) over data that opens with the header of a Layer-3 frame
// holding no reserved value, of the chunk's rate and channel count; empty
// for anything else. Later frames are found in the data by their headers.
std::optional<CompressedLayout> mpegLayer3Layout(std::span<const std::uint8_t> fmt,
                                                 std::span<const std::uint8_t> dataStart);

} // namespace wavcheck

namespace winmm {
// The sound service, behind the sndPlaySoundA stand-in, judges its files by
// the inspection's words.
using namespace wavcheck;
} // namespace winmm
