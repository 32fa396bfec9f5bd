#include "picturesize.h"

namespace forms {

std::optional<PictureSize> jpegSize(std::span<const std::byte> data)
{
    const auto at = [&](size_t i) { return std::to_integer<int>(data[i]); };
    // The start-of-image marker, then segments: a marker, and for all but
    // the few that stand alone, a big-endian length that counts itself.
    if (data.size() < 2 || at(0) != 0xFF || at(1) != 0xD8)
        return {};
    size_t i = 2;
    while (i + 2 <= data.size()) {
        if (at(i) != 0xFF)
            return {};
        const int marker = at(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        // The image's end or its scan: no frame header came before.
        if (marker == 0xD9 || marker == 0xDA || i + 4 > data.size())
            return {};
        const size_t length = size_t(at(i + 2) << 8 | at(i + 3));
        if (length < 2)
            return {};
        // A frame header (SOF0 to SOF15, which share their numbers with the
        // Huffman and arithmetic coding tables): precision, height, width.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || i + 9 > data.size())
                return {};
            const PictureSize size{at(i + 7) << 8 | at(i + 8), at(i + 5) << 8 | at(i + 6)};
            if (size.width == 0 || size.height == 0)
                return {};
            return size;
        }
        i += 2 + length;
    }
    return {};
}

} // namespace forms
