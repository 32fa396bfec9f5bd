// The about picture as the build renders it, the JPEG that the Windows
// program holds and the Linux program's pixels are decoded from: how it is
// coded, and what it shows at a few telling places.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QtTest>

namespace {

// Eight-pixel blocks give the counts the layout tests expect. Height 473 makes (473 + 7) / 8 = 60
// block rows. Width 668 makes 83.5 blocks, rounded up to 84, which matches the restart interval of
// 84 checked in segmentFields.
constexpr int PictureWidth = 668;
constexpr int PictureHeight = 473;

// Each value is the byte that follows 0xFF in the file. The quint8 base lets them compare directly
// with bytes read through byteAt.
enum Marker : quint8 {
    SOF0 = 0xC0,
    SOF1 = 0xC1,
    SOF2 = 0xC2,
    DHT = 0xC4,
    RST0 = 0xD0,
    RST7 = 0xD7,
    SOI = 0xD8,
    EOI = 0xD9,
    SOS = 0xDA,
    DQT = 0xDB,
    DRI = 0xDD,
    APP0 = 0xE0,
};

struct Segment
{
    // Payload stays empty for markers that carry no length field: SOI, EOI, RST0 to RST7 and 0x01.
    quint8 marker = 0;
    QByteArray payload; // without the length field
};

// The file's marker segments in order. The entropy-coded data after each
// scan header is skipped, and the restart markers met in it are kept apart.
struct JpegLayout
{
    // After a parse without error, the list holds SOI first and EOI last. Restart markers found
    // outside scan data land here as well, not in restartMarkers.
    QList<Segment> segments;
    // Filled only from inside the entropy-coded data after SOS, in the order met.
    QList<quint8> restartMarkers;
    // Stays empty when the parse reaches EOI; otherwise it describes the first problem, and
    // parsing stops there.
    QString error;
    // Set only when the EOI pair is the last two bytes of the data.
    bool endsAtEoi = false;
};

quint8 byteAt(const QByteArray &data, qsizetype index)
{
    // QByteArray::at returns char, which may be signed, so the cast makes 0xFF compare equal to
    // 255. Callers check the index range before calling.
    return quint8(data.at(index));
}

JpegLayout parseJpeg(const QByteArray &data)
{
    JpegLayout layout;
    // Four bytes is the least that holds SOI plus one more marker pair.
    if (data.size() < 4 || byteAt(data, 0) != 0xFF || byteAt(data, 1) != SOI) {
        layout.error = QStringLiteral("no SOI at the start");
        return layout;
    }
    layout.segments.append(Segment{SOI, {}});
    qsizetype pos = 2;
    // Both bytes of a marker pair, pos and pos + 1, must lie inside the data.
    while (pos + 1 < data.size()) {
        if (byteAt(data, pos) != 0xFF) {
            layout.error = QStringLiteral("no marker at offset %1").arg(pos);
            return layout;
        }
        const quint8 marker = byteAt(data, pos + 1);
        // Stepping one byte, not two, lets the second 0xFF start the next marker.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == EOI) {
            layout.segments.append(Segment{EOI, {}});
            layout.endsAtEoi = pos + 2 == data.size();
            return layout;
        }
        // These markers stand alone, with no length field, so only their two bytes are skipped.
        if ((marker >= RST0 && marker <= RST7) || marker == 0x01) {
            layout.segments.append(Segment{marker, {}});
            pos += 2;
            continue;
        }
        // The marker pair and the two length bytes must all be present before the length is read.
        if (pos + 4 > data.size()) {
            layout.error = QStringLiteral("segment length cut off at offset %1").arg(pos);
            return layout;
        }
        // The length is big-endian and counts its own two bytes but not the marker. A length of 17
        // covers 2 length bytes and 15 payload bytes, so the next marker starts at pos + 2 + 17.
        const int length = byteAt(data, pos + 2) << 8 | byteAt(data, pos + 3);
        // A length below 2 would ask for a negative payload.
        if (length < 2 || pos + 2 + length > data.size()) {
            layout.error = QStringLiteral("bad segment length %1 at offset %2").arg(length).arg(pos);
            return layout;
        }
        layout.segments.append(Segment{marker, data.mid(pos + 4, length - 2)});
        pos += 2 + length;
        // Other segments are followed directly by the next marker. After a scan header, unmarked
        // entropy-coded data follows, and the inner loop skips it.
        if (marker != SOS)
            continue;
        // In scan data, 0xFF 0x00 is a stuffed data byte and 0xFF D0 to D7 is a restart marker.
        // Any other marker ends the scan and leaves pos on its 0xFF, so the outer loop reads that
        // marker next.
        while (pos + 1 < data.size()) {
            if (byteAt(data, pos) != 0xFF) {
                ++pos;
                continue;
            }
            const quint8 next = byteAt(data, pos + 1);
            if (next == 0x00) {
                pos += 2;
            } else if (next >= RST0 && next <= RST7) {
                layout.restartMarkers.append(next);
                pos += 2;
            } else {
                break;
            }
        }
    }
    // Reached when the bytes run out before an EOI, including when scan data runs to the end.
    layout.error = QStringLiteral("no EOI");
    return layout;
}

// Returns copies in file order, or an empty list when the marker is absent. markerCounts relies on
// that empty list for its zero counts.
QList<Segment> segmentsOf(const JpegLayout &layout, quint8 marker)
{
    QList<Segment> found;
    for (const Segment &segment : layout.segments) {
        if (segment.marker == marker)
            found.append(segment);
    }
    return found;
}

// Builds bytes from numbers, so rows can hold zero bytes that a string literal would end on.
QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray result;
    for (quint8 value : values)
        result.append(char(value));
    return result;
}

// Each quantisation table starts with a byte of precision and id; each
// Huffman table with a byte of class and id and the 16 counts of its code
// lengths. Returns, per table, that first byte followed by the counts.
QList<QByteArray> tablesIn(const QList<Segment> &segments, quint8 marker, QString *error)
{
    QList<QByteArray> tables;
    for (const Segment &segment : segments) {
        const QByteArray &p = segment.payload;
        qsizetype pos = 0;
        while (pos < p.size()) {
            const quint8 header = byteAt(p, pos);
            qsizetype size = 0;
            QByteArray entry(1, char(header));
            if (marker == DQT) {
                // The high nibble of a DQT header is the precision; any nonzero value means 16-bit
                // entries. Header 0x00 therefore takes 1 + 64 = 65 bytes, and header 0x10 takes
                // 129.
                size = 1 + ((header >> 4) ? 128 : 64);
            } else {
                // A truncated Huffman header leaves pos short of the payload's end, so the
                // leftover check below reports it.
                if (pos + 17 > p.size())
                    break;
                int symbols = 0;
                for (int i = 1; i <= 16; ++i)
                    symbols += byteAt(p, pos + i);
                entry.append(p.mid(pos + 1, 16));
                size = 17 + symbols;
            }
            // error must point to a QString; the tables read so far are returned alongside it.
            if (pos + size > p.size()) {
                *error = QStringLiteral("table runs past its segment");
                return tables;
            }
            tables.append(entry);
            pos += size;
        }
        // One segment may hold several tables, but together they must fill its payload exactly.
        if (pos != p.size()) {
            *error = QStringLiteral("bytes left over in a table segment");
            return tables;
        }
    }
    return tables;
}

} // namespace

class TestAboutPicture : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this slot before all others. If it fails, the remaining slots do not run.
    void initTestCase();

    void markerCounts_data();
    void markerCounts();
    void onlyExpectedMarkers();
    void segmentFields_data();
    void segmentFields();
    void definedTables_data();
    void definedTables();
    void huffmanTablesAreStandard_data();
    void huffmanTablesAreStandard();
    void restartMarkerAfterEveryRow();

    void decodesAtNaturalSize();
    void pixels_data();
    void pixels();
    void taglineHasWhiteLetters();

private:
    // Set once in initTestCase and only read by every other slot.
    QByteArray m_data;
    JpegLayout m_layout;
    QImage m_image;
};

void TestAboutPicture::initTestCase()
{
    // The file's path comes from an environment variable. If the variable is unset or the file is
    // missing, open fails and the message shows why.
    QFile file(qEnvironmentVariable("PRATLUX_ABOUT_JPEG"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    m_data = file.readAll();
    // The layout is parsed before decoding, so a malformed structure is reported by its offset
    // rather than as a bare decode failure.
    m_layout = parseJpeg(m_data);
    QVERIFY2(m_layout.error.isEmpty(), qPrintable(m_layout.error));
    QVERIFY(m_image.loadFromData(m_data, "JPEG"));
}

void TestAboutPicture::markerCounts_data()
{
    QTest::addColumn<int>("marker");
    QTest::addColumn<int>("count");

    // DQT and DHT have no row here. Their tables are counted by definedTables, however many
    // segments hold them.
    QTest::newRow("SOI") << int(SOI) << 1;
    QTest::newRow("APP0") << int(APP0) << 1;
    QTest::newRow("SOF0 baseline") << int(SOF0) << 1;
    QTest::newRow("SOF1 extended") << int(SOF1) << 0;
    QTest::newRow("SOF2 progressive") << int(SOF2) << 0;
    QTest::newRow("DRI") << int(DRI) << 1;
    QTest::newRow("SOS") << int(SOS) << 1;
    QTest::newRow("EOI") << int(EOI) << 1;
}

void TestAboutPicture::markerCounts()
{
    QFETCH(int, marker);
    QFETCH(int, count);
    QCOMPARE(segmentsOf(m_layout, quint8(marker)).size(), count);
}

void TestAboutPicture::onlyExpectedMarkers()
{
    const QList<quint8> allowed = {SOI, APP0, DQT, SOF0, DHT, DRI, SOS, EOI};
    for (const Segment &segment : std::as_const(m_layout.segments)) {
        QVERIFY2(allowed.contains(segment.marker),
                 qPrintable(QStringLiteral("unexpected marker 0x%1").arg(segment.marker, 2, 16)));
    }
    // Reading at(1) is in range because a parse without error always holds at least SOI and EOI.
    QCOMPARE(m_layout.segments.first().marker, quint8(SOI));
    QCOMPARE(m_layout.segments.at(1).marker, quint8(APP0));
    QCOMPARE(m_layout.segments.last().marker, quint8(EOI));
    QVERIFY2(m_layout.endsAtEoi, "bytes follow the EOI marker");
}

void TestAboutPicture::segmentFields_data()
{
    QTest::addColumn<int>("marker");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("expected");

    // The length 5 takes the literal's terminating zero, so the identifier is "JFIF" followed by a
    // zero byte.
    QTest::newRow("JFIF identifier") << int(APP0) << 0 << QByteArray("JFIF", 5);
    QTest::newRow("JFIF version 1.02") << int(APP0) << 5 << bytes({1, 2});
    QTest::newRow("density in dots per inch") << int(APP0) << 7 << bytes({1});
    QTest::newRow("density 72 x 72") << int(APP0) << 8 << bytes({0, 72, 0, 72});
    QTest::newRow("no thumbnail") << int(APP0) << 12 << bytes({0, 0});
    QTest::newRow("8-bit samples") << int(SOF0) << 0 << bytes({8});
    // Height and width are big-endian: 0x01D9 = 256 + 217 = 473 and 0x029C = 512 + 156 = 668.
    QTest::newRow("473 lines of 668 samples") << int(SOF0) << 1 << bytes({0x01, 0xD9, 0x02, 0x9C});
    // Per component: id, sampling factors (horizontal << 4 | vertical), quantisation table.
    QTest::newRow("Y Cb Cr at 1x1, tables 0 1 1")
        << int(SOF0) << 5 << bytes({3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    // With 1x1 sampling, each MCU holds one 8x8 block per component, so 84 MCUs span one row of
    // blocks.
    QTest::newRow("restart interval 84") << int(DRI) << 0 << bytes({0, 84});
    // One interleaved scan of all three components over all 64 coefficients.
    QTest::newRow("scan of Y Cb Cr")
        << int(SOS) << 0 << bytes({3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

void TestAboutPicture::segmentFields()
{
    QFETCH(int, marker);
    QFETCH(int, offset);
    QFETCH(QByteArray, expected);

    const QList<Segment> found = segmentsOf(m_layout, quint8(marker));
    QCOMPARE(found.size(), 1);
    // mid cuts short when the payload is too short, so the comparison fails instead of reading
    // past the end. Hex strings make a failure show the differing bytes.
    QCOMPARE(found.first().payload.mid(offset, expected.size()).toHex(' '), expected.toHex(' '));
}

void TestAboutPicture::definedTables_data()
{
    QTest::addColumn<int>("marker");
    QTest::addColumn<QByteArray>("headers");

    // Precision 0 (8-bit) with ids 0 and 1.
    QTest::newRow("two quantisation tables") << int(DQT) << bytes({0x00, 0x01});
    // Class 0 (DC) or 1 (AC) with ids 0 (luma) and 1 (chroma).
    QTest::newRow("four Huffman tables") << int(DHT) << bytes({0x00, 0x01, 0x10, 0x11});
}

void TestAboutPicture::definedTables()
{
    QFETCH(int, marker);
    QFETCH(QByteArray, headers);

    QString error;
    const QList<QByteArray> tables = tablesIn(segmentsOf(m_layout, quint8(marker)), quint8(marker), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QByteArray found;
    for (const QByteArray &table : tables)
        found.append(table.at(0));
    // Sorting makes the order of the tables in the file irrelevant. A duplicated table shows up as
    // an extra header byte.
    std::sort(found.begin(), found.end());
    QCOMPARE(found.toHex(' '), headers.toHex(' '));
}

void TestAboutPicture::huffmanTablesAreStandard_data()
{
    QTest::addColumn<int>("header");
    QTest::addColumn<QByteArray>("counts");

    // The code length counts of the example tables of the JPEG standard; an
    // optimised coder would derive its own from the picture.
    QTest::newRow("DC luma") << 0x00 << bytes({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    QTest::newRow("DC chroma") << 0x01 << bytes({0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0});
    QTest::newRow("AC luma") << 0x10 << bytes({0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D});
    QTest::newRow("AC chroma") << 0x11 << bytes({0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77});
}

void TestAboutPicture::huffmanTablesAreStandard()
{
    QFETCH(int, header);
    QFETCH(QByteArray, counts);

    QString error;
    const QList<QByteArray> tables = tablesIn(segmentsOf(m_layout, DHT), DHT, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto table = std::find_if(tables.cbegin(), tables.cend(), [header](const QByteArray &t) {
        return quint8(t.at(0)) == header;
    });
    QVERIFY(table != tables.cend());
    // mid(1) drops the header byte that tablesIn puts before the 16 counts.
    QCOMPARE(table->mid(1).toHex(' '), counts.toHex(' '));
}

void TestAboutPicture::restartMarkerAfterEveryRow()
{
    // One restart interval per row of 8 x 8 blocks, so a marker between
    // every two rows and none after the last.
    const int rows = (PictureHeight + 7) / 8;
    // 60 block rows give 59 markers between them.
    QCOMPARE(m_layout.restartMarkers.size(), rows - 1);
    for (int i = 0; i < m_layout.restartMarkers.size(); ++i)
        QCOMPARE(m_layout.restartMarkers.at(i), quint8(RST0 + i % 8));
}

void TestAboutPicture::decodesAtNaturalSize()
{
    QCOMPARE(m_image.size(), QSize(PictureWidth, PictureHeight));
    QVERIFY(!m_image.hasAlphaChannel());
}

void TestAboutPicture::pixels_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("low");
    QTest::addColumn<QColor>("high");

    // low and high are inclusive bounds per channel. The ranges leave room for the color shifts of
    // JPEG coding.
    const QColor black(0, 0, 0);
    const QColor nearBlack(24, 24, 24);
    const QColor redLow(190, 30, 30);
    const QColor redHigh(245, 150, 150);
    const QColor lightLow(215, 90, 90);
    const QColor lightHigh(245, 150, 150);
    const QColor deepLow(185, 25, 25);
    const QColor deepHigh(215, 75, 75);

    // The surround is 35, 32, 2 and 4 pixels wide; the panel starts right after it.
    QTest::newRow("top left corner") << QPoint(0, 0) << black << nearBlack;
    QTest::newRow("bottom right corner") << QPoint(667, 472) << black << nearBlack;
    // Tracing the band widths: the left band is columns 0 to 34, and the right band starts at 668
    // − 32 = 636. The top band is rows 0 and 1, and the bottom band starts at 473 − 4 = 469. Each
    // edge row checks the pixel on either side of the boundary.
    QTest::newRow("left band") << QPoint(34, 236) << black << nearBlack;
    QTest::newRow("panel left edge") << QPoint(35, 236) << redLow << redHigh;
    QTest::newRow("right band") << QPoint(636, 300) << black << nearBlack;
    QTest::newRow("panel right edge") << QPoint(635, 300) << redLow << redHigh;
    QTest::newRow("top band") << QPoint(300, 1) << black << nearBlack;
    QTest::newRow("panel top edge") << QPoint(300, 2) << redLow << redHigh;
    QTest::newRow("bottom band") << QPoint(300, 469) << black << nearBlack;
    QTest::newRow("panel bottom edge") << QPoint(300, 468) << redLow << redHigh;

    QTest::newRow("panel upper left") << QPoint(60, 30) << lightLow << lightHigh;
    QTest::newRow("panel middle") << QPoint(330, 300) << lightLow << lightHigh;
    QTest::newRow("panel lower right") << QPoint(625, 460) << deepLow << deepHigh;
    QTest::newRow("panel right middle") << QPoint(600, 240) << deepLow << deepHigh;

    QTest::newRow("title stroke") << QPoint(213, 60) << black << nearBlack;
    QTest::newRow("tagline box left") << QPoint(58, 121) << QColor(240, 0, 0) << QColor(255, 20, 20);
    QTest::newRow("tagline box right") << QPoint(300, 150) << QColor(240, 0, 0) << QColor(255, 20, 20);
}

void TestAboutPicture::pixels()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, low);
    QFETCH(QColor, high);

    // Every point in the rows lies inside 668 x 473, as pixelColor requires.
    const QColor pixel = m_image.pixelColor(point);
    const auto within = [](int value, int from, int to) { return value >= from && value <= to; };
    QVERIFY2(within(pixel.red(), low.red(), high.red()) && within(pixel.green(), low.green(), high.green())
                 && within(pixel.blue(), low.blue(), high.blue()),
             qPrintable(QStringLiteral("rgb(%1, %2, %3)").arg(pixel.red()).arg(pixel.green()).arg(pixel.blue())));
}

void TestAboutPicture::taglineHasWhiteLetters()
{
    // The loops include right() and bottom(), which are 303 and 150. That covers 248 × 31 = 7688
    // pixels, and the tagline box points (58, 121) and (300, 150) lie inside.
    const QRect box(56, 120, 248, 31);
    int white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor pixel = m_image.pixelColor(x, y);
            // A pixel counts as white only when all three channels reach 235.
            if (pixel.red() >= 235 && pixel.green() >= 235 && pixel.blue() >= 235)
                ++white;
        }
    }
    // Enough for the strokes of a dozen letters, far from all of the box.
    QVERIFY2(white >= 150 && white <= box.width() * box.height() / 3, qPrintable(QString::number(white)));
}

// Runs the slots in declaration order under a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(TestAboutPicture)
#include "tst_aboutpicture.moc"
