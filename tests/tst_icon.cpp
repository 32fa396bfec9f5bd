// The program icon as built: the exact bytes of the icon file, the drawing
// it holds, and the copies in the executable's resources and the icon theme.

#include "assets.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtEndian>
#include <QtTest>

namespace {

// A 6-byte header and two 16-byte entries make 38, the first image's offset; 38 + 744 = 782, and
// 782 + 296 = 1078.
constexpr int fileSize = 1078;

// One image of the file: its side in pixels, its length and place in the file, and how many pixels
// the mask leaves drawn.
struct Entry {
    int size;
    int bytes;
    int offset;
    int opaque;
};
constexpr Entry entries[] = {
    {32, 744, 38, 489},
    {16, 296, 782, 124},
};

// The 16 colours each image's palette must hold, in this order, as 0xRRGGBB.
constexpr QRgb standardPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Palette indexes, the only ones the drawing may use.
enum : int { Black = 0, LightGrey = 7, DarkGrey = 8, White = 15 };

quint16 u16(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

quint32 u32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// Gives an empty array if the file cannot be opened, which initTestCase reports as missing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One image of the icon file, read by hand: palette index per pixel, or -1
// where the mask makes the pixel transparent.
struct Pixels {
    int size = 0;
    QList<int> index;
    QList<int> hiddenIndex;  // the colour index under a set mask bit
    // Rows run top to bottom here, though the file stores them bottom-up.
    int at(int x, int y) const { return index[y * size + x]; }
};

Pixels decode(const QByteArray &image, int size)
{
    Pixels pixels;
    pixels.size = size;
    // Four bits a pixel, rows padded to 4 bytes: 32 pixels take 16 bytes, 16 pixels take 8.
    const int colourRow = (size * 4 + 31) / 32 * 4;
    // One bit a pixel, padded the same way: 4 bytes for both sizes.
    const int maskRow = (size + 31) / 32 * 4;
    // A 40-byte bitmap header, then 16 palette entries of 4 bytes each.
    const int colours = 40 + 64;
    // The mask follows the colour rows; for 32 pixels 104 + 16 * 32 + 4 * 32 = 744, the entry's
    // length.
    const int mask = colours + colourRow * size;
    for (int y = 0; y < size; ++y) {
        // The file's first row is the bottom one.
        const int row = size - 1 - y;
        for (int x = 0; x < size; ++x) {
            const auto pair = uchar(image[colours + row * colourRow + x / 2]);
            // The high nibble is the left pixel of each byte.
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            // The mask's highest bit is the leftmost pixel; a set bit makes it transparent.
            const bool transparent = uchar(image[mask + row * maskRow + x / 8]) & (0x80 >> (x % 8));
            pixels.index.append(transparent ? -1 : index);
            if (transparent)
                pixels.hiddenIndex.append(index);
        }
    }
    return pixels;
}

} // namespace

class TestIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_icon = readFile(qEnvironmentVariable("PRATLUX_ICON_FILE"));
        QVERIFY2(!m_icon.isEmpty(), "the icon file is missing: set PRATLUX_ICON_FILE");
    }

    void fileLayout()
    {
        QCOMPARE(m_icon.size(), fileSize);
        // Reserved 0, type 1 for an icon, then the image count, 2.
        QCOMPARE(u16(m_icon, 0), 0);
        QCOMPARE(u16(m_icon, 2), 1);
        QCOMPARE(u16(m_icon, 4), 2);
        for (int i = 0; i < 2; ++i) {
            // Directory entries are 16 bytes each, right after the 6-byte header.
            const int at = 6 + 16 * i;
            QCOMPARE(int(uchar(m_icon[at])), entries[i].size);
            QCOMPARE(int(uchar(m_icon[at + 1])), entries[i].size);
            QCOMPARE(int(uchar(m_icon[at + 2])), 16);
            QCOMPARE(int(uchar(m_icon[at + 3])), 0);
            QCOMPARE(u16(m_icon, at + 4), 0);
            QCOMPARE(u16(m_icon, at + 6), 0);
            QCOMPARE(int(u32(m_icon, at + 8)), entries[i].bytes);
            QCOMPARE(int(u32(m_icon, at + 12)), entries[i].offset);
        }
        // The second image ends exactly at the end of the file.
        QCOMPARE(entries[1].offset + entries[1].bytes, fileSize);
    }

    void image_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("32 x 32") << 0;
        QTest::newRow("16 x 16") << 1;
    }

    void image()
    {
        QFETCH(int, entry);
        const Entry &e = entries[entry];
        const QByteArray image = m_icon.mid(e.offset, e.bytes);

        QCOMPARE(u32(image, 0), 40u);
        QCOMPARE(int(u32(image, 4)), e.size);
        // The height counts the colour rows and the mask rows, so it is twice the side.
        QCOMPARE(int(u32(image, 8)), 2 * e.size);
        QCOMPARE(u16(image, 12), 1);
        QCOMPARE(u16(image, 14), 4);
        QCOMPARE(u32(image, 16), 0u);
        for (int i = 0; i < 16; ++i) {
            const int at = 40 + 4 * i;
            // Palette entries are stored blue, green, red, then a reserved byte that must be 0.
            const QRgb found = qRgb(uchar(image[at + 2]), uchar(image[at + 1]), uchar(image[at])) & 0xFFFFFF;
            QCOMPARE(found, standardPalette[i]);
            QCOMPARE(int(uchar(image[at + 3])), 0);
        }

        const Pixels pixels = decode(image, e.size);
        // For 32 pixels, 32 * 32 - 489 = 535 transparent pixels.
        QCOMPARE(pixels.index.count(-1), e.size * e.size - e.opaque);

        QSet<int> used(pixels.index.cbegin(), pixels.index.cend());
        used.remove(-1);
        QCOMPARE(used, (QSet<int>{Black, LightGrey, DarkGrey, White}));
        // Every pixel the mask hides has colour index 0.
        QCOMPARE(QSet<int>(pixels.hiddenIndex.cbegin(), pixels.hiddenIndex.cend()), QSet<int>{Black});

        // A black outline: no drawn pixel touches the transparent outside
        // or the edge of the image unless it is black.
        for (int y = 0; y < e.size; ++y) {
            for (int x = 0; x < e.size; ++x) {
                if (pixels.at(x, y) < 0)
                    continue;
                const auto outside = [&](int u, int v) {
                    return u < 0 || v < 0 || u >= e.size || v >= e.size || pixels.at(u, v) < 0;
                };
                if (outside(x - 1, y) || outside(x + 1, y) || outside(x, y - 1) || outside(x, y + 1))
                    QVERIFY2(pixels.at(x, y) == Black, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    // Qt's own reader, the one the window uses, sees the same drawing.
    void qtReadsTheSameDrawing()
    {
        QBuffer buffer(&m_icon);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // Reads from the bytes already loaded, not from the path again.
        QImageReader reader(&buffer, "ico");
        QCOMPARE(reader.imageCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(reader.jumpToImage(i));
            // In ARGB32 the alpha and colour of each pixel can be compared directly.
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            compareWithFile(image, entries[i]);
        }
    }

    void builtIntoTheExecutable()
    {
        QFile resource(QString::fromLatin1(assets::ProgramIcon));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(resource.readAll(), m_icon);
    }

    void themeIcons_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("32x32") << 0;
        QTest::newRow("16x16") << 1;
    }

    void themeIcons()
    {
        QFETCH(int, entry);
        const Entry &e = entries[entry];
        // For entry 0 this is the theme directory, then 32x32/apps/pratlux.png.
        const QString path = QStringLiteral("%1/%2x%2/apps/pratlux.png")
                                 .arg(qEnvironmentVariable("PRATLUX_ICON_THEME")).arg(e.size);
        QImage png(path, "PNG");
        QVERIFY2(!png.isNull(), qPrintable(path));
        compareWithFile(png.convertToFormat(QImage::Format_ARGB32), e);
    }

private:
    void compareWithFile(const QImage &image, const Entry &e)
    {
        QCOMPARE(image.size(), QSize(e.size, e.size));
        // Decodes the file's own image again so the comparison goes pixel by pixel against it.
        const Pixels pixels = decode(m_icon.mid(e.offset, e.bytes), e.size);
        for (int y = 0; y < e.size; ++y) {
            for (int x = 0; x < e.size; ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int index = pixels.at(x, y);
                const QString where = QStringLiteral("pixel %1,%2").arg(x).arg(y);
                if (index < 0) {
                    QVERIFY2(qAlpha(pixel) == 0, qPrintable(where));
                } else {
                    QVERIFY2(qAlpha(pixel) == 255, qPrintable(where));
                    QVERIFY2((pixel & 0xFFFFFF) == standardPalette[index], qPrintable(where));
                }
            }
        }
    }

    // Loaded once in initTestCase and read by every test after it.
    QByteArray m_icon;
};

QTEST_MAIN(TestIcon)
#include "tst_icon.moc"
