#pragma once

// A WAV file as the engine reads it: a canonical header held in memory (see
// wavcheck.h), followed by the sample bytes, either a range of an open file
// or the 16-bit samples a decoder makes of the file's range as they are
// read. The reader (pcmreader.h) reads it on the service's thread and on the
// output's; a file that shrinks or fails meanwhile ends the sound there.

#include "bytesource.h"
#include "decodedstream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace winmm {

struct WavView final : ByteSource {
    std::vector<std::uint8_t> header;
    int fd = -1;       // owned; the samples are its [dataOffset, dataOffset + dataLength)
    std::int64_t dataOffset = 0;
    std::int64_t dataLength = 0;
    // A compressed file's "fmt " chunk, which its decoder reads (an ADPCM
    // file's coefficients, say).
    std::vector<std::uint8_t> codedFmt;
    // Decoded as it plays: the range is the decoder's input, and what stands
    // for it is the decodedLength bytes of decodedFormat that `stream` makes,
    // once the service's thread has made it (nothing before).
    std::int64_t decodedLength = 0;
    PcmFormat decodedFormat;
    std::unique_ptr<DecodedStream> stream;

    WavView() = default;
    WavView(const WavView &) = delete;
    WavView &operator=(const WavView &) = delete;
    ~WavView() override;

    std::int64_t size() const { return std::int64_t(header.size()) + (decodedLength > 0 ? decodedLength : dataLength); }
    std::size_t read(std::int64_t pos, std::uint8_t *out, std::size_t size) override;
};

} // namespace winmm
