// The runtime's pictures: the JPEG decoder that makes the credits picture's
// pixels and the size read from a JPEG's header against Qt's, the file of
// pixels the program shows, broken input, pictures made ready ahead of the
// window or when asked for, and a picture box that takes its picture's size.

#include "assets.h"
#include "forms/qt/form.h"
#include "forms/qt/jpeg.h"
#include "forms/qt/pixelfile.h"
#include "forms/qt/preparation.h"
#include "forms/picturesize.h"
#include "forms/runtime.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QResource>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstdlib>
#include <optional>

using namespace forms;

namespace {

// A picture with edges, gradients and flat colour, so that every stage of the
// decoder shows in it.
QImage testPattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x / 8 + y / 8) % 2 ? 200 : 30));
    }
    return image;
}

QByteArray encode(const QImage &image, int quality, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return most;
}

std::optional<PictureSize> headerSize(const QByteArray &jpeg)
{
    return jpegSize(std::as_bytes(std::span(jpeg.constData(), size_t(jpeg.size()))));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The credits picture as the build renders it, before it is decoded.
QByteArray aboutJpeg()
{
    return fileBytes(qEnvironmentVariable("PRATLUX_ABOUT_JPEG"));
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void decodesAsQtDoes_data();
    void decodesAsQtDoes();
    void brokenInput_data();
    void brokenInput();
    void pixelFileKeepsEveryPixel();
    void pixelFileShownInPlace();
    void brokenPixelFile_data();
    void brokenPixelFile();
    void preparedAndAskedFor();
    void autoSizedBoxFitsItsPicture_data();
    void autoSizedBoxFitsItsPicture();
};

void TestPictures::decodesAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::newRow("about picture") << aboutJpeg();
    const QImage pattern = testPattern(67, 45);  // not a whole number of blocks
    QTest::newRow("quality 100") << encode(pattern, 100, false);
    QTest::newRow("quality 30, 4:2:0") << encode(pattern, 30, false);
    QTest::newRow("progressive") << encode(pattern, 75, true);
    QTest::newRow("greyscale") << encode(pattern.convertToFormat(QImage::Format_Grayscale8), 90, false);
}

void TestPictures::decodesAsQtDoes()
{
    QFETCH(QByteArray, jpeg);
    QVERIFY(!jpeg.isEmpty());
    const QImage expected = QImage::fromData(jpeg, "jpeg").convertToFormat(QImage::Format_RGB32);
    const QImage decoded = decodeJpeg(jpeg);
    QCOMPARE(decoded.format(), QImage::Format_RGB32);
    QCOMPARE(decoded.size(), expected.size());
    QCOMPARE(headerSize(jpeg), std::optional(PictureSize{expected.width(), expected.height()}));
    QVERIFY2(largestDifference(decoded, expected) <= 1, "the decoder and Qt's disagree");
    // Every pixel is opaque: the unused byte of the format is 0xff.
    for (int y = 0; y < decoded.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(decoded.constScanLine(y));
        for (int x = 0; x < decoded.width(); ++x)
            QCOMPARE(qAlpha(row[x]), 255);
    }
}

void TestPictures::brokenInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decodes");  // as far as it goes, grey beyond
    const QByteArray good = encode(testPattern(64, 64), 90, false);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not JPEG") << QByteArray("GIF89a and so on") << false;
    QTest::newRow("start of image only") << good.left(2) << false;
    QTest::newRow("header cut short") << good.left(100) << false;
    QTest::newRow("cut in the scan") << good.left(good.size() / 2) << true;
    QByteArray zeroSize = good;
    const qsizetype sof = zeroSize.indexOf("\xff\xc0");
    zeroSize[sof + 5] = 0;  // the height
    zeroSize[sof + 6] = 0;
    QTest::newRow("height 0") << zeroSize << false;
    QByteArray damaged = good;
    for (qsizetype i = good.size() / 3; i < good.size() / 3 + 40; ++i)
        damaged[i] = char(0xA5);
    QTest::newRow("damaged scan") << damaged << true;
}

void TestPictures::brokenInput()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, decodes);
    const QImage image = decodeJpeg(data);
    QCOMPARE(!image.isNull(), decodes);
    // The header alone tells the size exactly when the decoder gets as far
    // as the scan.
    QCOMPARE(headerSize(data), decodes ? std::optional(PictureSize{64, 64}) : std::nullopt);
    if (decodes)
        QCOMPARE(image.size(), QSize(64, 64));
}

void TestPictures::pixelFileKeepsEveryPixel()
{
    const QImage pattern = testPattern(67, 45);
    QCOMPARE(readPixelFile(pixelFile(pattern)), pattern);
    // Another format is kept as the window shows it, in 32-bit RGB.
    const QImage grey = pattern.convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(readPixelFile(pixelFile(grey)), grey.convertToFormat(QImage::Format_RGB32));
}

// A picture's pixels are shown where they lie when they start on a 4-byte
// boundary, and the built-in one's do: the program holds no copy of them.
void TestPictures::pixelFileShownInPlace()
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("the file's byte order is not the machine's: the pixels are copied");
    const QImage pattern = testPattern(67, 45);
    const QByteArray file = pixelFile(pattern);
    bool cleanedUp = false;
    {
        const QImage image = pixelFileInPlace(file, [](void *info) { *static_cast<bool *>(info) = true; }, &cleanedUp);
        QCOMPARE(image, pattern);
        QCOMPARE(image.constBits(), reinterpret_cast<const uchar *>(file.constData()) + 16);
        QVERIFY(!cleanedUp);
    }
    QVERIFY(cleanedUp);
    const QByteArray shifted = QByteArray(1, '\0') + file;
    QVERIFY(pixelFileInPlace(QByteArrayView(shifted).sliced(1), nullptr, nullptr).isNull());
    QVERIFY(pixelFileInPlace(file.chopped(4), nullptr, nullptr).isNull());

    const QResource builtIn(QStringLiteral(":/pictures/%1.pixels").arg(int(PictureId::AboutPicture)));
    QVERIFY(builtIn.isValid());
    QCOMPARE(StartupPreparation::picture(PictureId::AboutPicture).constBits(), builtIn.data() + 16);
}

void TestPictures::brokenPixelFile_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = pixelFile(testPattern(4, 3));
    const auto withSize = [&good](quint32 width, quint32 height) {
        QByteArray file = good;
        qToLittleEndian(width, file.data() + 8);
        qToLittleEndian(height, file.data() + 12);
        return file;
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a JPEG") << encode(testPattern(4, 3), 90, false);
    QTest::newRow("header cut short") << good.left(12);
    QTest::newRow("header alone") << good.left(16);
    QTest::newRow("one pixel short") << good.chopped(4);
    QTest::newRow("one byte more") << good + '\0';
    QTest::newRow("width 0") << withSize(0, 3);
    QTest::newRow("sizes whose product wraps") << withSize(0x10000, 0x10000);
    QTest::newRow("larger than the data") << withSize(0xFFFF, 0xFFFF);
}

void TestPictures::brokenPixelFile()
{
    QFETCH(QByteArray, data);
    QVERIFY(readPixelFile(data).isNull());
}

void TestPictures::preparedAndAskedFor()
{
    // Pictures of the test's own, numbered as the program numbers its own,
    // in a folder after the program's resources.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir::addSearchPath(QStringLiteral("pictures"), dir.path());
    constexpr auto png = PictureId(200), missing = PictureId(201);
    const QString pngFile = dir.filePath(QString::number(int(png)));
    QVERIFY(testPattern(20, 10).save(pngFile, "PNG"));

    const ControlDesc inner[] = {
        {.name = "Picture3", .kind = Kind::PictureBox, .width = 300, .height = 150, .picture = png},
    };
    const ControlDesc children[] = {
        {.name = "Picture1", .kind = Kind::PictureBox, .width = 1500, .height = 1500, .picture = PictureId::AboutPicture},
        {.name = "Picture2", .kind = Kind::PictureBox, .width = 1500, .height = 1500, .children = inner},
        {.name = "Picture4", .kind = Kind::PictureBox, .width = 1500, .height = 1500, .picture = missing},
    };
    const FormDesc desc{.name = "Form1", .clientWidth = 3000, .clientHeight = 3000, .children = children};

    // The built-in credits picture is every pixel that decoding its JPEG
    // gives.
    const QImage about = decodeJpeg(aboutJpeg());
    QVERIFY(!about.isNull());
    const QImage pattern = QImage(pngFile, "PNG").convertToFormat(QImage::Format_RGB32);
    for (const bool prepared : {true, false}) {
        std::optional<StartupPreparation> preparation;
        if (prepared)
            preparation.emplace(desc);
        QCOMPARE(StartupPreparation::picture(PictureId::AboutPicture), about);
        QCOMPARE(StartupPreparation::picture(png).convertToFormat(QImage::Format_RGB32), pattern);
        QVERIFY(StartupPreparation::picture(missing).isNull());
    }
}

void TestPictures::autoSizedBoxFitsItsPicture_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<Appearance>("appearance");
    // The description gives the box 100 x 100 pixels; the picture is smaller
    // or larger, and the border one pixel or two.
    QTest::newRow("smaller, flat border") << QSize(60, 40) << Appearance::Flat;
    QTest::newRow("larger, flat border") << QSize(150, 120) << Appearance::Flat;
    QTest::newRow("smaller, 3-D border") << QSize(60, 40) << Appearance::ThreeD;
    QTest::newRow("larger, 3-D border") << QSize(150, 120) << Appearance::ThreeD;
    QTest::newRow("wider, shorter") << QSize(130, 30) << Appearance::Flat;
}

// The whole picture shows, inside the whole border, with nothing of the
// box's back colour beside it.
void TestPictures::autoSizedBoxFitsItsPicture()
{
    QFETCH(QSize, pictureSize);
    QFETCH(Appearance, appearance);
    constexpr QRgb pictureColor = qRgb(255, 0, 0);
    constexpr OleColor Green = 0x0000FF00, Blue = 0x00FF0000;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir::addSearchPath(QStringLiteral("pictures"), dir.path());
    constexpr auto id = PictureId(300);
    QImage picture(pictureSize, QImage::Format_RGB32);
    picture.fill(pictureColor);
    QVERIFY(picture.save(dir.filePath(QString::number(int(id))), "PNG"));

    const ControlDesc children[] = {
        {.name = "Picture1", .kind = Kind::PictureBox, .left = 150, .top = 150, .width = 1500, .height = 1500,
         .backColor = Green, .foreColor = Blue, .appearance = appearance, .autoSize = true,
         .picture = id},
    };
    const FormDesc desc{.name = "Form1", .clientWidth = 3000, .clientHeight = 3000, .children = children};
    Runtime runtime("Test");
    Form window(desc);
    window.showStartWindow();

    const int border = appearance == Appearance::ThreeD ? 2 : 1;
    const Control &box = window.control("Picture1");
    QCOMPARE(box.rect(), QRect(QPoint(10, 10), pictureSize + QSize(2 * border, 2 * border)));
    QCOMPARE(box.inside()->geometry(), QRect(QPoint(border, border), pictureSize));

    const QImage image = window.grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // A point of the box, counted from its top-left corner.
    const auto at = [&](int x, int y) {
        const QPoint p = QPoint(Form::FrameWidth + 10 + x, Form::FrameWidth + 10 + y) * dpr;
        return image.pixel(p);
    };
    const int right = border + pictureSize.width() - 1, bottom = border + pictureSize.height() - 1;
    QCOMPARE(at(border, border), pictureColor);
    QCOMPARE(at(right, bottom), pictureColor);
    // The right and bottom border, just past the picture's last pixel.
    for (const QRgb edge : {at(right + 1, bottom), at(right, bottom + 1)}) {
        QVERIFY2(edge != pictureColor && edge != qRgb(0, 255, 0),
                 qPrintable(QStringLiteral("the border shows %1").arg(edge, 8, 16)));
    }
    if (appearance == Appearance::Flat)
        QCOMPARE(at(right + 1, bottom), qRgb(0, 0, 255));
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
