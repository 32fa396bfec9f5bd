#pragma once

// The PCM that a decoder makes of a compressed WAV file's data chunk, read
// at byte positions as from a file: a read goes on from where the last one
// stopped, decoding as it goes, and a read before that starts the decoder
// over from the chunk's first byte (as a looped sound does at its end).
// Each read decodes only what it returns, plus what a stretch of data
// without sound costs the decoder before it gives up.

#include "pcmdecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace winmm {

class DecodedStream {
public:
    // Reads the data chunk [dataOffset, dataOffset + dataLength) of the open
    // file `fd`, which it does not own and which must outlive it.
    DecodedStream(int fd, std::int64_t dataOffset, std::int64_t dataLength, std::unique_ptr<PcmDecoder> decoder);

    PcmFormat format() const { return m_decoder->format(); }

    // Decodes the first samples ahead of the first read: false if the data
    // yields none.
    bool prime();

    // Copies up to `size` bytes of PCM from byte `pos` of the decoded sound
    // into `out`, and returns how many; fewer at its end.
    std::size_t read(std::int64_t pos, std::uint8_t *out, std::size_t size);

private:
    // Moves the window of decoded samples on past what it holds; false (and
    // empty) at the sound's end.
    bool decodeNext();
    void restart();

    int m_fd;
    std::int64_t m_dataOffset;
    std::int64_t m_dataLength;
    std::unique_ptr<PcmDecoder> m_decoder;
    std::int64_t m_fed = 0;              // bytes of the data chunk fed to the decoder
    std::vector<std::int16_t> m_window;  // decoded samples, from byte m_windowStart of the sound
    std::int64_t m_windowStart = 0;
    std::vector<std::uint8_t> m_input;
};

} // namespace winmm
