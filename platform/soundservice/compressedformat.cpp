#include "compressedformat.h"

namespace wavcheck {

namespace {

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// The fields every fmt chunk opens with, and the extra bytes after its size
// field, as many of them as the chunk both claims and holds.
struct FmtFields {
    bool valid = false;  // at least the 16 bytes of the common fields
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t frequency = 0;
    std::uint16_t blockAlign = 0;
    std::span<const std::uint8_t> extra;

    explicit FmtFields(std::span<const std::uint8_t> fmt)
    {
        if (fmt.size() < 16)
            return;
        valid = true;
        tag = le16(fmt, 0);
        channels = le16(fmt, 2);
        frequency = std::uint32_t(le16(fmt, 4)) | std::uint32_t(le16(fmt, 6)) << 16;
        blockAlign = le16(fmt, 12);
        if (fmt.size() >= 18) {
            const std::size_t claimed = le16(fmt, 16);
            extra = fmt.subspan(18, claimed < fmt.size() - 18 ? claimed : fmt.size() - 18);
        }
    }
};

// The rate and channel count of the MPEG audio Layer-3 frame whose header
// `h` opens with; empty if it is no such header or holds a reserved value.
std::optional<PcmFormat> layer3Header(std::span<const std::uint8_t> h)
{
    if (h.size() < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = h[1] >> 3 & 3;  // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
    const int layer = h[1] >> 1 & 3;    // 1: Layer III
    const int bitrate = h[2] >> 4;      // 0: free format, 15: reserved
    const int rate = h[2] >> 2 & 3;     // 3: reserved
    const int emphasis = h[3] & 3;      // 2: reserved
    if (version == 1 || layer != 1 || bitrate == 15 || rate == 3 || emphasis == 2)
        return std::nullopt;
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};
    const int shift = version == 3 ? 0 : version == 2 ? 1 : 2;
    const int channels = (h[3] >> 6) == 3 ? 1 : 2;
    return PcmFormat{channels, mpeg1Rates[rate] >> shift};
}

} // namespace

std::optional<CompressedLayout> gsm610Layout(std::span<const std::uint8_t> fmt)
{
    const FmtFields f(fmt);
    if (!f.valid || f.tag != kGsm610Tag || f.channels != 1 || f.blockAlign != kGsmBlockBytes
        || f.frequency < 1000 || f.frequency > 384000)
        return std::nullopt;
    // The samples a block holds, where the chunk names them, are those of
    // this layout.
    if (f.extra.size() >= 2 && le16(f.extra, 0) != kGsmBlockFrames)
        return std::nullopt;
    return CompressedLayout{{1, int(f.frequency)}, kGsmBlockBytes, kGsmBlockFrames};
}

std::optional<CompressedLayout> mpegLayer3Layout(std::span<const std::uint8_t> fmt,
                                                 std::span<const std::uint8_t> dataStart)
{
    const FmtFields f(fmt);
    if (!f.valid || f.tag != kMpegLayer3Tag)
        return std::nullopt;
    const std::optional<PcmFormat> first = layer3Header(dataStart);
    if (!first || first->channels != f.channels || std::uint32_t(first->frequency) != f.frequency)
        return std::nullopt;
    return CompressedLayout{*first, 1, 0};
}

} // namespace wavcheck
