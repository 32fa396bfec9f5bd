#pragma once

// What a WAV file holds and whether the sound service can play it, from the
// file's bytes alone: no SDL, no threads, no file system. The RIFF chunks are
// walked with a bounded number of small reads, so a file of any size or shape
// costs the same few reads.
//
// A playable file comes with the canonical view that the service's reader is
// shown in its place: a header of one "fmt " chunk and one "data" chunk, followed by
// the sample bytes [dataOffset, dataOffset + dataLength) of the file, clamped
// to the bytes that exist and cut to whole sample frames or blocks. For an
// encoding decoded as it plays, the header is that of the 16-bit PCM it
// decodes to, and the file's bytes are the decoder's input.

#include "compressedformat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wavcheck {

// The format tags the service knows.
enum class WavTag : std::uint16_t {
    Pcm = 0x0001,
    MsAdpcm = 0x0002,
    Float = 0x0003,
    ALaw = 0x0006,
    MuLaw = 0x0007,
    ImaAdpcm = 0x0011,
    Extensible = 0xFFFE,
};

// The compressed encodings: the file is decoded into 16-bit PCM by a
// decoder of its own as it plays. Of ADPCM the decoded length is known
// ahead, and bounded (kMaxDecodedBytes).
enum class WavCodec {
    None,
    MsAdpcm,
    ImaAdpcm,
    Gsm610,
    MpegLayer3,
};

// Why a file is turned away.
enum class WavRefusal {
    None,
    TooShort,         // smaller than the smallest WAV file
    Unreadable,       // a read failed or came short
    NotRiffWave,      // no "RIFF" ... "WAVE" header
    NoFmt,            // no "fmt " chunk among the first chunks
    NoData,           // no "data" chunk among the first chunks
    FmtTooShort,      // a "fmt " chunk of fewer than 16 bytes
    FmtPastEnd,       // the "fmt " chunk runs past the end of the file
    BadRate,          // a sample rate outside 1 kHz to 384 kHz
    BadLayout,        // channels, bits or block fields the decoders refuse
    UnknownEncoding,  // a format tag no decoder knows
    NoWholeUnit,      // not one whole sample frame or block of data
    TooLong,          // would decode to more than kMaxDecodedBytes
};

const char *refusalText(WavRefusal refusal);

struct WavVerdict {
    enum class Kind {
        Refused,        // see `refusal`
        Pcm,            // streamed as it stands (PCM, float, A-law, mu-law)
        NeedsDecoding,  // ADPCM: by the decoder of `codec`, to a length known ahead
        DecodedAsItPlays,  // by the decoder of `codec`, a piece at a time
    };
    Kind kind = Kind::Refused;
    WavRefusal refusal = WavRefusal::None;
    WavCodec codec = WavCodec::None;

    // The canonical header: RIFF, "fmt " (16 bytes, 40 for the extensible
    // format; a decoder's whole chunk, up to 1 KB), "data" of dataLength.
    // Decoded as it plays: 16-bit PCM's "fmt ", "data" of decodedBytes.
    std::vector<std::uint8_t> header;
    std::int64_t dataOffset = 0;  // in the file
    std::int64_t dataLength = 0;  // whole units, within the file

    // The fmt chunk's common fields.
    int channels = 0;
    std::uint32_t frequency = 0;
    int blockAlign = 0;
    int samplesPerBlock = 0;    // decoded: sample frames in one block (as it plays: 0 if not known)
    // Decoded: the 16-bit samples it comes to. As it plays, when that is not
    // known before decoding: kMaxAnnouncedBytes, and the sound ends where the
    // decoder runs out.
    std::int64_t decodedBytes = 0;

    bool playable() const { return kind != Kind::Refused; }
};

// Reads the file being inspected.
class WavReader {
public:
    virtual ~WavReader() = default;
    // Reads exactly `length` bytes at `offset`; false on a short read or an
    // error.
    virtual bool readAt(void *buffer, std::size_t length, std::int64_t offset) = 0;
};

// At most this many bytes of decoded 16-bit samples (three minutes of CD
// sound), so that neither the memory nor the time a decoder takes can grow
// without bound.
inline constexpr std::int64_t kMaxDecodedBytes = 32 * 1024 * 1024;
// The most sound a canonical header can announce: a data chunk's length is a
// 32-bit field.
inline constexpr std::int64_t kMaxAnnouncedBytes = 0xFFFFFF00;

WavVerdict inspectWav(WavReader &reader, std::int64_t fileSize);
WavVerdict inspectWav(std::span<const std::uint8_t> file);

// The canonical header for `fmt` (a whole fmt chunk's body) over
// `dataLength` bytes of samples.
std::vector<std::uint8_t> canonicalWavHeader(std::span<const std::uint8_t> fmt, std::int64_t dataLength);
// The fmt chunk of 16-bit PCM.
std::vector<std::uint8_t> pcm16Fmt(int channels, std::uint32_t frequency);

} // namespace wavcheck
