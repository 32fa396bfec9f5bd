// Packs the two XPM drawings of the program icon into the Windows icon file,
// and writes the pieces the other consumers need from the very same bytes:
// each image on its own for the Windows resource script, and PNG renderings
// for the desktop's icon theme.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// The standard 16-colour palette of Windows icons, in its usual order.
constexpr std::array<QRgb, 16> standardPalette{
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The drawing keeps to black, white and the two greys.
constexpr std::array<int, 4> allowedIndexes{0, 7, 8, 15};

constexpr int headerSize = 40;
constexpr int paletteSize = 64;

int colourRowBytes(int width) { return (width * 4 + 31) / 32 * 4; }
int maskRowBytes(int width) { return (width + 31) / 32 * 4; }

int imageBytes(int size)
{
    return headerSize + paletteSize + (colourRowBytes(size) + maskRowBytes(size)) * size;
}

void putU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

int paletteIndex(QRgb pixel, int x, int y, const QString &source)
{
    for (int index : allowedIndexes) {
        if ((pixel & 0xFFFFFF) == standardPalette[index])
            return index;
    }
    throw std::runtime_error(QStringLiteral("%1: pixel %2,%3 has colour %4, which the icon may not use")
                                 .arg(source).arg(x).arg(y)
                                 .arg(QColor(pixel).name()).toStdString());
}

// One icon image: BITMAPINFOHEADER (height doubled for colour bitmap and
// mask), palette, 4-bit colour bitmap and 1-bit mask, both bottom-up.
// Transparent pixels are black under a set mask bit.
QByteArray packImage(const QString &source, int size)
{
    QImage drawing(source);
    if (drawing.isNull())
        throw std::runtime_error(QStringLiteral("%1: cannot read the drawing").arg(source).toStdString());
    if (drawing.width() != size || drawing.height() != size)
        throw std::runtime_error(QStringLiteral("%1: is %2 x %3, must be %4 x %4")
                                     .arg(source).arg(drawing.width()).arg(drawing.height())
                                     .arg(size).toStdString());
    drawing = drawing.convertToFormat(QImage::Format_ARGB32);

    const int colourRow = colourRowBytes(size);
    const int maskRow = maskRowBytes(size);
    QByteArray colours(colourRow * size, '\0');
    QByteArray mask(maskRow * size, '\0');
    for (int y = 0; y < size; ++y) {
        const int row = size - 1 - y;
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = drawing.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                mask[row * maskRow + x / 8] = char(mask[row * maskRow + x / 8] | (0x80 >> (x % 8)));
                continue;
            }
            if (qAlpha(pixel) != 255)
                throw std::runtime_error(QStringLiteral("%1: pixel %2,%3 is partly transparent")
                                             .arg(source).arg(x).arg(y).toStdString());
            const int index = paletteIndex(pixel, x, y, source);
            char &byte = colours[row * colourRow + x / 2];
            byte = char(byte | (x % 2 == 0 ? index << 4 : index));
        }
    }

    QByteArray image;
    putU32(image, headerSize);
    putU32(image, quint32(size));
    putU32(image, quint32(size * 2));
    putU16(image, 1);  // planes
    putU16(image, 4);  // bits per pixel
    putU32(image, 0);  // no compression
    putU32(image, quint32(colours.size() + mask.size()));
    putU32(image, 0);
    putU32(image, 0);
    putU32(image, 0);  // all 16 palette entries
    putU32(image, 0);
    for (QRgb colour : standardPalette) {
        image.append(char(qBlue(colour)));
        image.append(char(qGreen(colour)));
        image.append(char(qRed(colour)));
        image.append('\0');
    }
    image.append(colours);
    image.append(mask);
    if (image.size() != imageBytes(size))
        throw std::logic_error("icon image has the wrong size");
    return image;
}

QByteArray packIcon(const std::vector<QByteArray> &images, const std::vector<int> &sizes)
{
    QByteArray icon;
    putU16(icon, 0);
    putU16(icon, 1);  // type: icon
    putU16(icon, quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        icon.append(char(sizes[i]));
        icon.append(char(sizes[i]));
        icon.append(char(16));  // colours
        icon.append('\0');
        putU16(icon, 0);  // planes and bit count are left to the image header
        putU16(icon, 0);
        putU32(icon, quint32(images[i].size()));
        putU32(icon, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        icon.append(image);
    return icon;
}

// Reads an image back from its packed bytes, so the PNGs show exactly what
// the icon file holds.
QImage unpackImage(const QByteArray &image, int size)
{
    const auto *bytes = reinterpret_cast<const uchar *>(image.constData());
    const int colourRow = colourRowBytes(size);
    const int maskRow = maskRowBytes(size);
    const uchar *colours = bytes + headerSize + paletteSize;
    const uchar *mask = colours + colourRow * size;
    QImage result(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const int row = size - 1 - y;
        for (int x = 0; x < size; ++x) {
            const bool transparent = mask[row * maskRow + x / 8] & (0x80 >> (x % 8));
            const uchar pair = colours[row * colourRow + x / 2];
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            const uchar *entry = bytes + headerSize + 4 * index;
            result.setPixel(x, y, transparent ? qRgba(0, 0, 0, 0) : qRgb(entry[2], entry[1], entry[0]));
        }
    }
    return result;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush())
        throw std::runtime_error(QStringLiteral("%1: cannot write: %2").arg(path, file.errorString()).toStdString());
}

void writePng(const QString &path, const QImage &image)
{
    if (!image.save(path, "PNG"))
        throw std::runtime_error(QStringLiteral("%1: cannot write").arg(path).toStdString());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s <32.xpm> <16.xpm> <out.ico> <out-32.dib> <out-16.dib> <out-32.png> <out-16.png>\n",
                     argv[0]);
        return 2;
    }
    try {
        const std::vector<int> sizes{32, 16};
        std::vector<QByteArray> images;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            images.push_back(packImage(QString::fromLocal8Bit(argv[1 + i]), sizes[i]));
        writeFile(QString::fromLocal8Bit(argv[3]), packIcon(images, sizes));
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            writeFile(QString::fromLocal8Bit(argv[4 + i]), images[i]);
            writePng(QString::fromLocal8Bit(argv[6 + i]), unpackImage(images[i], sizes[i]));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "icopack: %s\n", error.what());
        return 1;
    }
    return 0;
}
