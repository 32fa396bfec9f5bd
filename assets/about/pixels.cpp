// Turns the credits JPEG into the file of pixels the Linux program shows, with
// the JPEG decoder the program would use, so that it shows the same pixels
// without decoding anything as it starts.

#include "forms/qt/jpeg.h"
#include "forms/qt/pixelfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: aboutpixels <JPEG> <output>\n");
        return 2;
    }
    QFile jpeg(arguments[1]);
    if (!jpeg.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "aboutpixels: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    const QImage image = forms::decodeJpeg(jpeg.readAll());
    if (image.isNull()) {
        std::fprintf(stderr, "aboutpixels: %s is no JPEG the decoder reads\n", qPrintable(arguments[1]));
        return 1;
    }
    QSaveFile out(arguments[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(forms::pixelFile(image)) < 0 || !out.commit()) {
        std::fprintf(stderr, "aboutpixels: cannot write %s\n", qPrintable(arguments[2]));
        return 1;
    }
    return 0;
}
