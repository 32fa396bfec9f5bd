// Renders the about picture from its SVG source and stores it as the JPEG
// that is built into the program.

#include "jpegwriter.h"

#include <QCommandLineParser>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

namespace {

constexpr QSize PictureSize(668, 473);

int complain(const QString &message)
{
    qCritical().noquote() << "aboutjpeg:" << message;
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Text in the SVG needs the font database, which comes with a GUI application.
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the about picture to a JPEG."));
    parser.addHelpOption();
    const QCommandLineOption qualityOption(QStringLiteral("quality"),
                                           QStringLiteral("JPEG quality, 1 to 100."),
                                           QStringLiteral("quality"), QStringLiteral("95"));
    const QCommandLineOption fontOption(QStringLiteral("font"),
                                        QStringLiteral("A font family the picture needs; repeatable."),
                                        QStringLiteral("family"));
    parser.addOption(qualityOption);
    parser.addOption(fontOption);
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("The SVG source."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The JPEG to write."));
    parser.process(app);

    const QStringList paths = parser.positionalArguments();
    if (paths.size() != 2)
        return complain(QStringLiteral("expected a source and an output path"));

    bool isNumber = false;
    const int quality = parser.value(qualityOption).toInt(&isNumber);
    if (!isNumber || quality < 1 || quality > 100)
        return complain(QStringLiteral("the quality must be a number from 1 to 100"));

    // A missing face would be replaced silently by whatever the machine has,
    // and the picture would come out different from one machine to the next.
    const QStringList families = parser.values(fontOption);
    for (const QString &family : families) {
        if (QFontInfo(QFont(family)).family() != family)
            return complain(QStringLiteral("the font family \"%1\" is not installed").arg(family));
    }

    QSvgRenderer renderer(paths.at(0));
    if (!renderer.isValid())
        return complain(QStringLiteral("cannot read the SVG picture %1").arg(paths.at(0)));
    if (renderer.defaultSize() != PictureSize) {
        return complain(QStringLiteral("the picture is %1 x %2 pixels, not %3 x %4")
                        .arg(renderer.defaultSize().width())
                        .arg(renderer.defaultSize().height())
                        .arg(PictureSize.width())
                        .arg(PictureSize.height()));
    }

    QImage image(PictureSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                               | QPainter::SmoothPixmapTransform);
        // The SVG's text starts from the painter's font; pinning hinting and
        // antialiasing keeps the build machine's font settings out of the picture.
        QFont font = painter.font();
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setStyleStrategy(QFont::PreferAntialias);
        painter.setFont(font);
        renderer.render(&painter);
    }

    QSaveFile file(paths.at(1));
    if (!file.open(QIODevice::WriteOnly))
        return complain(QStringLiteral("cannot write %1: %2").arg(paths.at(1), file.errorString()));
    JpegWriter writer(&file);
    writer.setQuality(quality);
    writer.setDotsPerInch(72);
    if (!writer.write(image)) {
        file.cancelWriting();
        return complain(QStringLiteral("cannot encode %1: %2").arg(paths.at(1), writer.errorString()));
    }
    if (!file.commit())
        return complain(QStringLiteral("cannot write %1: %2").arg(paths.at(1), file.errorString()));
    return 0;
}
