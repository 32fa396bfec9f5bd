/*
 * Reads and writes the pixel file described in pixelfile.h. pictureSize checks the header and that
 * the length after it is exactly width × height × 4 bytes, and both readers depend on that check.
 * readPixelFile copies the pixels into a new image, converting from little-endian.
 * pixelFileInPlace wraps the bytes without copying, but only where memory already matches the
 * image's layout. pixelFile writes the same format back out.
 */
#include "pixelfile.h"

#include <QtEndian>

#include <QSysInfo>

#include <cstring>
#include <limits>
#include <optional>

namespace forms {

namespace {

// The string's closing NUL is not part of the file, hence MagicSize is one less than sizeof; the
// header is the magic plus two 32-bit numbers.
constexpr char Magic[] = "PIXELS32";
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr qsizetype HeaderSize = MagicSize + 8;
// QImage's own bound on a picture's size, in bytes.
constexpr qint64 LargestPicture = std::numeric_limits<int>::max();

// The picture's size, if `data` is such a file.
std::optional<QSize> pictureSize(QByteArrayView data)
{
    if (data.size() < HeaderSize || std::memcmp(data.data(), Magic, MagicSize) != 0)
        return std::nullopt;
    const quint32 width = qFromLittleEndian<quint32>(data.data() + MagicSize);
    const quint32 height = qFromLittleEndian<quint32>(data.data() + MagicSize + 4);
    // Computed in 64 bits: even 0xFFFF × 0xFFFF × 4 fits. For example, 100 × 50 needs exactly
    // 20000 bytes after the header.
    const qint64 bytes = qint64(width) * qint64(height) * 4;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || bytes > LargestPicture
        || data.size() - HeaderSize != bytes)
        return std::nullopt;
    return QSize(int(width), int(height));
}

} // namespace

QImage readPixelFile(QByteArrayView data)
{
    const std::optional<QSize> size = pictureSize(data);
    if (!size)
        return {};
    QImage image(*size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Each row of a 32-bit image is as long as its pixels, so they lie one
    // after another as in the file.
    qFromLittleEndian<quint32>(data.data() + HeaderSize, qsizetype(size->width()) * size->height(), image.bits());
    return image;
}

QImage pixelFileInPlace(QByteArrayView data, QImageCleanupFunction cleanup, void *info)
{
    const std::optional<QSize> size = pictureSize(data);
    const auto *pixels = reinterpret_cast<const uchar *>(data.data() + HeaderSize);
    // The bytes can serve as the image only when the machine is little-endian, matching the file,
    // and the pixels start 4-aligned; otherwise this returns null without calling cleanup, and
    // loadPicture falls back to a copy.
    if (!size || QSysInfo::ByteOrder != QSysInfo::LittleEndian || reinterpret_cast<quintptr>(pixels) % 4 != 0)
        return {};
    return QImage(pixels, size->width(), size->height(), qsizetype(size->width()) * 4, QImage::Format_RGB32, cleanup,
                  info);
}

QByteArray pixelFile(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QByteArray file(HeaderSize + qsizetype(rgb.width()) * rgb.height() * 4, Qt::Uninitialized);
    char *out = file.data();
    std::memcpy(out, Magic, MagicSize);
    qToLittleEndian<quint32>(quint32(rgb.width()), out + MagicSize);
    qToLittleEndian<quint32>(quint32(rgb.height()), out + MagicSize + 4);
    out += HeaderSize;
    // Each row is converted from its own scanline into the next width × 4 bytes of the file.
    for (int y = 0; y < rgb.height(); ++y) {
        qToLittleEndian<quint32>(rgb.constScanLine(y), rgb.width(), out);
        out += qsizetype(rgb.width()) * 4;
    }
    return file;
}

} // namespace forms
