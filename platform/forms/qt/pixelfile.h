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
// `image` as such a file, in QImage::Format_RGB32.
QByteArray pixelFile(const QImage &image);

} // namespace forms
