#pragma once

// The size of a JPEG picture as its header gives it, read without decoding
// the picture: a window can be laid out while its pictures are decoded.

#include <cstddef>
#include <optional>
#include <span>

namespace forms {

struct PictureSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureSize &, const PictureSize &) = default;
};

// The width and height in the frame header of the JPEG `data`; nothing when
// it is not a JPEG, ends before its frame header, or leaves the height to a
// later marker.
std::optional<PictureSize> jpegSize(std::span<const std::byte> data);

} // namespace forms
