#include "pixelfile.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace forms {

namespace {

constexpr char Magic[] = "PIXELS32";
constexpr qsizetype MagicSize = sizeof Magic - 1;
constexpr qsizetype HeaderSize = MagicSize + 8;
// QImage's own bound on a picture's size, in bytes.
constexpr qint64 LargestPicture = std::numeric_limits<int>::max();

} // namespace

QImage readPixelFile(QByteArrayView data)
{
    if (data.size() < HeaderSize || std::memcmp(data.data(), Magic, MagicSize) != 0)
        return {};
    const quint32 width = qFromLittleEndian<quint32>(data.data() + MagicSize);
    const quint32 height = qFromLittleEndian<quint32>(data.data() + MagicSize + 4);
    const qint64 bytes = qint64(width) * qint64(height) * 4;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || bytes > LargestPicture
        || data.size() - HeaderSize != bytes)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Each row of a 32-bit image is as long as its pixels, so they lie one
    // after another as in the file.
    qFromLittleEndian<quint32>(data.data() + HeaderSize, bytes / 4, image.bits());
    return image;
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
    for (int y = 0; y < rgb.height(); ++y) {
        qToLittleEndian<quint32>(rgb.constScanLine(y), rgb.width(), out);
        out += qsizetype(rgb.width()) * 4;
    }
    return file;
}

} // namespace forms
