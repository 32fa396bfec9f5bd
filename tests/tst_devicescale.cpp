// The rule that turns the window's device-independent pixels into the
// screen's at its scale, which both faces place and draw by.

#include "forms/devicescale.h"
#include "forms/style.h"

#include <QTest>

#include <limits>

using namespace forms;

namespace {

const double Factors[] = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5};

} // namespace

class TestDeviceScale : public QObject {
    Q_OBJECT
private slots:
    void edges_data();
    void edges();
    void neighboursMeet();
    void unchangedAtOne();
    void lines_data();
    void lines();
    void fonts_data();
    void fonts();
    void mouseFollowsTheDrawing();
    void shapeBorders();
    void dpi();
};

void TestDeviceScale::edges_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("device");
    QTest::newRow("1: 11") << 1.0 << 11 << 11;
    QTest::newRow("1.25: 10") << 1.25 << 10 << 13;  // 12.5 rounds up
    QTest::newRow("1.25: 11") << 1.25 << 11 << 14;  // 13.75
    QTest::newRow("1.5: 11") << 1.5 << 11 << 17;    // 16.5 rounds up
    QTest::newRow("1.5: 692") << 1.5 << 692 << 1038;
    QTest::newRow("1.5: 541") << 1.5 << 541 << 812;  // 811.5
    QTest::newRow("1.75: 541") << 1.75 << 541 << 947;  // 946.75
    QTest::newRow("1.5: -7") << 1.5 << -7 << -10;   // -10.5 rounds up, as on the right
    QTest::newRow("1.25: -2") << 1.25 << -2 << -2;  // -2.5
    QTest::newRow("2: -20") << 2.0 << -20 << -40;
}

void TestDeviceScale::edges()
{
    QFETCH(double, factor);
    QFETCH(int, position);
    QFETCH(int, device);
    QCOMPARE(DeviceScale(factor).edge(position), device);
}

// Rectangles side by side stay side by side whatever their sizes: no seam,
// no overlap; and each covers at least its width times the factor, less
// one pixel of rounding.
void TestDeviceScale::neighboursMeet()
{
    for (double factor : Factors) {
        const DeviceScale scale(factor);
        for (int x = -20; x < 60; ++x) {
            for (int width = 1; width < 12; ++width) {
                const Rect left = scale.rect({x, 3, width, 5});
                const Rect right = scale.rect({x + width, 3, 7, 5});
                QCOMPARE(left.x + left.width, right.x);
                QVERIFY(left.width >= int(width * factor) - 1 && left.width <= int(width * factor) + 1);
                QCOMPARE(left.y, right.y);
                QCOMPARE(left.height, right.height);
            }
        }
    }
}

void TestDeviceScale::unchangedAtOne()
{
    const DeviceScale one;
    for (const Rect r : {Rect{0, 0, 692, 541}, Rect{-20, -2, 717, 45}, Rect{168, 1, 546, 37}})
        QCOMPARE(one.rect(r), r);
    QCOMPARE(one.lineWidth(1), 1);
    QCOMPARE(one.lineWidth(3), 3);
    for (double points : {6.75, 8.25, 12.0})
        QCOMPARE(one.fontPixelSize(points), pixelSizeOf(points));
    QCOMPARE(one.toIndependent(Point{411, -3}).x, 411);
    QCOMPARE(one.toIndependent(Point{411, -3}).y, -3);
    // Nonsense is 100 %.
    QCOMPARE(DeviceScale(0).factor(), 1.0);
    QCOMPARE(DeviceScale(-1.5).factor(), 1.0);
    QCOMPARE(DeviceScale(std::numeric_limits<double>::quiet_NaN()).factor(), 1.0);
}

void TestDeviceScale::lines_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("device");
    QTest::newRow("1 wide at 1.25") << 1.25 << 1 << 1;
    QTest::newRow("1 wide at 1.5") << 1.5 << 1 << 2;
    QTest::newRow("1 wide at 1.75") << 1.75 << 1 << 2;
    QTest::newRow("1 wide at 2") << 2.0 << 1 << 2;
    QTest::newRow("1 wide at 0.75") << 0.75 << 1 << 1;
    QTest::newRow("1 wide at 0.25: never gone") << 0.25 << 1 << 1;
    QTest::newRow("3 wide at 1.25") << 1.25 << 3 << 4;
    QTest::newRow("3 wide at 1.5") << 1.5 << 3 << 4;  // 4.5: a half of a wide line rounds down
    QTest::newRow("3 wide at 1.75") << 1.75 << 3 << 5;
    QTest::newRow("2 wide at 1.25") << 1.25 << 2 << 2;  // 2.5
    QTest::newRow("3 wide at 2") << 2.0 << 3 << 6;
    QTest::newRow("none") << 2.0 << 0 << 0;
}

// A line is whole: the same width wherever it lies, which edge() alone
// would not give (at 1.5 a line at 10 would take 2 pixels, one at 11 one).
void TestDeviceScale::lines()
{
    QFETCH(double, factor);
    QFETCH(int, width);
    QFETCH(int, device);
    QCOMPARE(DeviceScale(factor).lineWidth(width), device);
}

void TestDeviceScale::fonts_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("points");
    QTest::addColumn<int>("pixels");
    QTest::newRow("6.75 at 1") << 1.0 << 6.75 << 9;
    QTest::newRow("6.75 at 1.25") << 1.25 << 6.75 << 11;  // 11.25
    QTest::newRow("6.75 at 1.5") << 1.5 << 6.75 << 14;    // 13.5 rounds up
    QTest::newRow("6.75 at 2") << 2.0 << 6.75 << 18;
    QTest::newRow("12 at 1.75") << 1.75 << 12.0 << 28;
    QTest::newRow("tiny") << 1.0 << 0.1 << 1;
}

void TestDeviceScale::fonts()
{
    QFETCH(double, factor);
    QFETCH(double, points);
    QFETCH(int, pixels);
    QCOMPARE(DeviceScale(factor).fontPixelSize(points), pixels);
}

// Every device pixel belongs to the device-independent pixel whose drawing
// covers it, so a click lands on what is drawn under it, up to the last
// device pixel of a control and from its first.
void TestDeviceScale::mouseFollowsTheDrawing()
{
    for (double factor : Factors) {
        const DeviceScale scale(factor);
        for (int device = -40; device < 200; ++device) {
            const Point p = scale.toIndependent(Point{device, device});
            QVERIFY2(scale.edge(p.x) <= device && device < scale.edge(p.x + 1),
                     qPrintable(QStringLiteral("%1 at %2 -> %3").arg(device).arg(factor).arg(p.x)));
            QCOMPARE(p.y, p.x);
        }
        for (int x = -20; x < 100; ++x)
            QCOMPARE(scale.toIndependent(Point{scale.edge(x), 0}).x, x);
        // The inside of a window as the system gives it back.
        const Rect inside = scale.rect({0, 0, 692, 541});
        QCOMPARE(scale.toIndependent(inside), (Rect{0, 0, 692, 541}));
    }
}

// A shape's border: its outer edge where the rule puts the edge a pixel
// (for a 3-pixel border) outside the shape, so that what covers that edge
// at 100 % covers it at every scale; every band as wide as the border.
void TestDeviceScale::shapeBorders()
{
    const ControlDesc frame{.name = "Shape1", .kind = Kind::Shape, .left = 6900, .top = 1560, .width = 3315,
                            .height = 6240, .borderWidth = 3};
    const Rect bounds{460, 104, 221, 416};
    QCOMPARE(shapeLook(frame, bounds).borderBands, borderBands(bounds, 3));
    for (double factor : Factors) {
        const DeviceScale scale(factor);
        const std::vector<Rect> bands = shapeLook(frame, bounds, scale).borderBands;
        QCOMPARE(bands.size(), size_t(4));
        const int width = scale.lineWidth(3);
        QCOMPARE(bands[0], (Rect{scale.edge(459), scale.edge(103), scale.edge(682) - scale.edge(459), width}));
        QCOMPARE(bands[1].y + bands[1].height, scale.edge(521));
        QCOMPARE(bands[2].width, width);
        QCOMPARE(bands[3].x + bands[3].width, scale.edge(682));
        QCOMPARE(bands[3].width, width);
        // The sides run between the top and bottom bands, with no seam.
        QCOMPARE(bands[2].y, bands[0].y + width);
        QCOMPARE(bands[2].y + bands[2].height, bands[1].y);
    }
}

void TestDeviceScale::dpi()
{
    for (int dpi : {96, 120, 144, 168, 192, 288})
        QCOMPARE(DeviceScale::ofDpi(dpi).dpi(), dpi);
    QCOMPARE(DeviceScale::ofDpi(120).factor(), 1.25);
    QCOMPARE(DeviceScale::ofDpi(0), DeviceScale());
}

QTEST_APPLESS_MAIN(TestDeviceScale)
#include "tst_devicescale.moc"
