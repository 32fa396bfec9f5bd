// The forms runtime's painting and mouse rules on a small window of its own.

#include "forms/qt/form.h"
#include "forms/qt/paint.h"
#include "forms/runtime.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

using namespace forms;

namespace {

constexpr OleColor Red = 0x000000FF;
constexpr OleColor Green = 0x0000FF00;
constexpr OleColor Blue = 0x00FF0000;

const ControlDesc boxChildren[] = {
    // Runs past the box's right and bottom edges.
    {.name = "Shape11", .kind = Kind::Shape, .left = 300, .top = 300, .width = 1500, .height = 1500,
     .backColor = Green, .backStyle = BackStyle::Opaque, .borderStyle = BorderStyle::None},
};

// Pixel layout (twips / 15): see the probes below.
const ControlDesc children[] = {
    {.name = "Command1", .kind = Kind::PushButton, .left = 1500, .top = 1500, .width = 600, .height = 300,
     .caption = "Ok", .tabIndex = 1},
    {.name = "Picture1", .kind = Kind::PictureBox, .left = 3000, .top = 150, .width = 900, .height = 900,
     .backColor = Red, .borderStyle = BorderStyle::None, .tabIndex = 0, .children = boxChildren},
    {.name = "Image1", .kind = Kind::Image, .left = 150, .top = 1500, .width = 300, .height = 300},
    {.name = "Image2", .kind = Kind::Image, .left = 150, .top = 1800, .width = 300, .height = 300, .visible = false},
    {.name = "Label1", .kind = Kind::Label, .left = 150, .top = 1500, .width = 900, .height = 900,
     .caption = "Tom && Jerry", .backStyle = BackStyle::Transparent, .autoSize = true},
    {.name = "Label2", .kind = Kind::Label, .left = 150, .top = 2400, .width = 450, .height = 195,
     .caption = "aaaa bbbb cccc dddd", .foreColor = Blue, .backStyle = BackStyle::Transparent},
    {.name = "Label3", .kind = Kind::Label, .left = 1500, .top = 1500, .width = 1500, .height = 600,
     .caption = "under", .backColor = Green},
    {.name = "Shape1", .kind = Kind::Shape, .left = 150, .top = 150, .width = 600, .height = 450,
     .backColor = Green, .backStyle = BackStyle::Opaque, .borderColor = Red, .borderWidth = 3},
    {.name = "Shape2", .kind = Kind::Shape, .left = 1050, .top = 150, .width = 600, .height = 450,
     .backColor = Green, .backStyle = BackStyle::Opaque, .fillStyle = FillStyle::Solid, .fillColor = Blue},
    {.name = "Shape3", .kind = Kind::Shape, .left = 1950, .top = 150, .width = 600, .height = 450,
     .fillStyle = FillStyle::Solid, .fillColor = Red, .borderStyle = BorderStyle::None},
    {.name = "Shape4", .kind = Kind::Shape, .left = 150, .top = 750, .width = 600, .height = 450},
};
const FormDesc form{.name = "Form1", .clientWidth = 6000, .clientHeight = 4500, .children = children};

QColor at(const QImage &image, int x, int y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int((x + Form::FrameWidth) * dpr), int((y + Form::FrameWidth) * dpr));
}

} // namespace

class TestPainting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerFontSubstitutes(); }
    void shapesAndClipping_data();
    void shapesAndClipping();
    void labels();
    void focusRectangle();
    void mouseGoesToTopMostVisible();
};

void TestPainting::shapesAndClipping_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("color");
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor text = QApplication::palette().color(QPalette::Text);
    // Shape1: 10,10 40x30 with a 3-pixel red border centred on its edge.
    QTest::newRow("outside the wide border") << QPoint(8, 20) << face;
    QTest::newRow("wide border outer") << QPoint(9, 20) << QColor(Qt::red);
    QTest::newRow("wide border on the edge") << QPoint(10, 20) << QColor(Qt::red);
    QTest::newRow("wide border inner") << QPoint(11, 20) << QColor(Qt::red);
    QTest::newRow("inside the wide border") << QPoint(12, 20) << QColor(Qt::green);
    QTest::newRow("wide border right, on the edge") << QPoint(49, 20) << QColor(Qt::red);
    QTest::newRow("wide border right, outer") << QPoint(50, 20) << QColor(Qt::red);
    QTest::newRow("right of the wide border") << QPoint(51, 20) << face;
    QTest::newRow("wide border bottom") << QPoint(20, 40) << QColor(Qt::red);
    // Shape2: a solid fill covers the back colour, inside a 1-pixel outline.
    QTest::newRow("fill over back colour") << QPoint(85, 20) << QColor(Qt::blue);
    QTest::newRow("thin outline") << QPoint(70, 20) << text;
    // Shape3: no border, so the fill reaches the edge.
    QTest::newRow("borderless fill edge") << QPoint(130, 10) << QColor(Qt::red);
    // Shape4: all defaults, an outline only.
    QTest::newRow("default shape outline") << QPoint(10, 60) << text;
    QTest::newRow("default shape inside") << QPoint(20, 60) << face;
    // Picture1 at 200,10 60x60 clips its child that runs past it.
    QTest::newRow("child inside the box") << QPoint(250, 60) << QColor(Qt::green);
    QTest::newRow("box's own surface") << QPoint(205, 15) << QColor(Qt::red);
    QTest::newRow("child cut off at the box") << QPoint(261, 60) << face;
    // Command1 lies over the opaque Label3 that it overlaps.
    QTest::newRow("label beside the button") << QPoint(150, 125) << QColor(Qt::green);
}

void TestPainting::shapesAndClipping()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, color);
    Runtime runtime("Test");
    Form window(form);
    window.showStartWindow();
    QCOMPARE(at(window.grab().toImage(), point.x(), point.y()), color);
}

void TestPainting::labels()
{
    Runtime runtime("Test");
    Form window(form);
    window.showStartWindow();
    // "&&" is one ampersand, and an auto-sized label takes its caption's size.
    const Control &label1 = window.control("Label1");
    const QFontMetrics metrics(label1.font());
    QCOMPARE(label1.rect().size(), metrics.size(Qt::TextSingleLine, QStringLiteral("Tom & Jerry")));
    QVERIFY(label1.rect().width() < metrics.horizontalAdvance(QStringLiteral("Tom && Jerry")));

    // Label2 is 30 pixels wide and 13 high: it wraps at spaces and shows only
    // its first line.
    const Control &label2 = window.control("Label2");
    QVERIFY(metrics.height() <= 13 && 2 * metrics.height() > 13);
    const QImage image = window.grab().toImage();
    bool inked = false;
    for (int y = label2.rect().top(); y <= label2.rect().bottom(); ++y)
        for (int x = label2.rect().left(); x <= label2.rect().right(); ++x)
            inked |= at(image, x, y).blue() > 200 && at(image, x, y).red() < 100;
    QVERIFY(inked);
    for (int y = label2.rect().bottom() + 1; y < label2.rect().bottom() + 20; ++y)
        for (int x = label2.rect().left(); x <= label2.rect().right(); ++x)
            QVERIFY(!(at(image, x, y).blue() > 200 && at(image, x, y).red() < 100));
}

void TestPainting::focusRectangle()
{
    Runtime runtime("Test");
    Form window(form);
    // The window text colour, as the window's colours name it, apart from
    // the palette's other text colours.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Text, QColor(0x12, 0x34, 0x56));
    palette.setColor(QPalette::WindowText, Qt::magenta);
    palette.setColor(QPalette::ButtonText, Qt::magenta);
    window.setPalette(palette);
    window.showStartWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *button = window.control("Command1").widget();
    button->setFocus();
    QVERIFY(button->hasFocus());
    // Command1 at 100,100 40x20: the dots of the rectangle's top line, 3
    // pixels in, and nothing else there but the button face.
    const QImage image = window.grab().toImage();
    const QColor face = palette.color(QPalette::Button);
    int dots = 0;
    for (int x = 103; x < 137; ++x) {
        const QColor c = at(image, x, 103);
        QVERIFY2(c == face || c == palette.color(QPalette::Text), qPrintable(c.name()));
        dots += c != face;
    }
    QVERIFY(dots > 5 && dots < 30);
}

void TestPainting::mouseGoesToTopMostVisible()
{
    Runtime runtime("Test");
    Form window(form);
    window.showStartWindow();
    // Image1 lies over Label1; the hidden Image2 takes nothing; shapes take
    // nothing and the window's surface has no events.
    Container &inside = window.inside();
    QCOMPARE(inside.windowlessAt({15, 105})->name(), QStringLiteral("Image1"));
    QCOMPARE(inside.windowlessAt({40, 105})->name(), QStringLiteral("Label1"));
    QCOMPARE(inside.windowlessAt({15, 125}), nullptr);
    QCOMPARE(inside.windowlessAt({20, 20}), nullptr);
}

QTEST_MAIN(TestPainting)
#include "tst_painting.moc"
