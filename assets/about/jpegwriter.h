#pragma once

#include <QString>

class QIODevice;
class QImage;

// Writes a picture as a baseline JFIF 1.02 JPEG with the coding the about
// picture is stored in: 8-bit Y Cb Cr without chroma subsampling, the standard
// Huffman tables, one interleaved scan and a restart marker after every row
// of 8 x 8 blocks.
class JpegWriter
{
public:
    explicit JpegWriter(QIODevice *device);

    void setQuality(int quality);
    void setDotsPerInch(int dotsPerInch);

    bool write(const QImage &image);
    QString errorString() const;

private:
    QIODevice *m_device;
    int m_quality = 95;
    int m_dotsPerInch = 72;
    QString m_errorString;
};
