#pragma once

#include <QByteArrayView>
#include <QImage>

namespace forms {

// Decodes a JPEG image with libjpeg straight into a 32-bit RGB image: a null
// image when `data` is not a JPEG image libjpeg can read. What a damaged image
// lacks comes out grey, as in any viewer; nothing is reported.
QImage decodeJpeg(QByteArrayView data);

} // namespace forms
