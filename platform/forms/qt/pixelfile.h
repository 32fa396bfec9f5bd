#pragma once

// A picture kept as its pixels, so that showing it decodes nothing: the
// build turns the credits JPEG into one with the decoder of jpeg.h.
//
// The file: "PIXELS32", the width and the height as 32-bit little-endian
// numbers, then the rows from the top, each `width` pixels of
// QImage::Format_RGB32 (0xffRRGGBB) as 32-bit little-endian numbers.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

namespace forms {

// The ending the program's resources give such a file.
inline constexpr QLatin1StringView PixelFileEnding(".pixels");

// The picture in `data`: a null image when it is not such a file or its
// length disagrees with its size.
QImage readPixelFile(QByteArrayView data);
// The same picture with its pixels left where they lie in `data`, no copy
// made, where they are laid out as such an image holds them: on a
// little-endian machine, starting on a 4-byte boundary. `cleanup(info)` runs
// once the image and every copy of it are gone, as for any QImage on
// outside data. A null image, and no cleanup, where that cannot be.
QImage pixelFileInPlace(QByteArrayView data, QImageCleanupFunction cleanup, void *info);
// `image` as such a file, in QImage::Format_RGB32.
QByteArray pixelFile(const QImage &image);

} // namespace forms
