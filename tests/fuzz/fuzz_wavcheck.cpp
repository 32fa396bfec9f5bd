// Arbitrary bytes as a WAV file, inspected in process: whatever the bytes,
// inspection returns, and a file it finds playable comes with a range that
// lies within the file, holds whole sample frames or blocks, and a canonical
// header that says what the range holds.

#include "wavcheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const winmm::WavVerdict v = winmm::inspectWav(std::span(data, size));
    if (!v.playable()) {
        check(v.refusal != winmm::WavRefusal::None && v.header.empty());
        return 0;
    }
    check(v.refusal == winmm::WavRefusal::None);
    check(v.dataOffset >= 12 && v.dataLength > 0 && v.dataOffset + v.dataLength <= std::int64_t(size));
    check(v.blockAlign > 0 && v.dataLength % v.blockAlign == 0);
    check(v.channels >= 1 && v.channels <= 8 && v.frequency >= 1000 && v.frequency <= 384000);
    check((v.kind == winmm::WavVerdict::Kind::Pcm) == (v.codec == winmm::WavCodec::None));
    if (v.kind == winmm::WavVerdict::Kind::NeedsDecoding)
        check(v.samplesPerBlock >= 1 && v.decodedBytes > 0 && v.decodedBytes <= winmm::kMaxDecodedBytes);
    const bool asItPlays = v.kind == winmm::WavVerdict::Kind::DecodedAsItPlays;
    if (asItPlays) {
        check(v.decodedBytes > 0 && v.decodedBytes <= winmm::kMaxAnnouncedBytes);
        check(v.decodedBytes % (v.channels * 2) == 0);
    }

    const std::vector<std::uint8_t> &h = v.header;
    check(h.size() >= 44);
    check(std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WAVEfmt ", 8) == 0);
    const std::uint32_t fmtLength = le32(h.data() + 16);
    check(fmtLength >= 16 && h.size() == 12 + 8 + fmtLength + (fmtLength & 1) + 8);
    check(std::memcmp(h.data() + h.size() - 8, "data", 4) == 0);
    check(le32(h.data() + h.size() - 4) == std::uint32_t(asItPlays ? v.decodedBytes : v.dataLength));
    return 0;
}
