// The window as built from its description: frame, inventory, stacking,
// where the mouse goes, what is painted, and the keyboard focus order.

#include "windowfixture.h"

#include "phrasebuttons.h"

#include "forms/devicescale.h"

#include <QLibraryInfo>
#include <QSet>

#include <cmath>
#include <functional>

using forms::Control;
using forms::Kind;

namespace {

QList<Control *> childrenOf(forms::Container &container)
{
    QList<Control *> list;
    for (const auto &c : container.controls())
        list.append(c.get());
    return list;
}

QStringList namesOf(const QList<Control *> &controls)
{
    QStringList names;
    for (const Control *c : controls)
        names.append(c->name());
    return names;
}

void collect(forms::Container &container, QList<Control *> &all)
{
    for (Control *c : childrenOf(container)) {
        all.append(c);
        if (c->inside())
            collect(*c->inside(), all);
    }
}

const QColor TitleBlue(1, 83, 150);
const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor BandGrey(224, 224, 224);
const QColor HeadingGrey(128, 128, 128);

// The device pixel ratio the run is for: PRATLUX_EXPECT_DPR, 1 without it.
qreal expectedRatio()
{
    const QByteArray ratio = qgetenv("PRATLUX_EXPECT_DPR");
    return ratio.isEmpty() ? 1.0 : ratio.toDouble();
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void frame();
    void inventory();
    void stacking();
    void startState();
    void mouseTargets_data();
    void mouseTargets();
    void pixels_data();
    void pixels();
    void captions();
    void linesAndSeams_data();
    void linesAndSeams();
    void captionInsideButton();
    void aboutPicture();
    void aboutShowHideAndQuit();
    void tabOrder();
    void descriptionTables();
};

void TestWindow::frame()
{
    WindowFixture f;
    knorvis_main &w = f.window();
    QCOMPARE(w.size(), QSize(698, 547));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowTitle().isEmpty());
    QCOMPARE(w.inside().geometry(), QRect(3, 3, 692, 541));
    // The high-DPI runs paint at more pixels, with the same layout: the
    // window's edges where the forms' rule puts them.
    const qreal dpr = expectedRatio();
    QCOMPARE(f.grab().devicePixelRatio(), dpr);
    const forms::DeviceScale scale(dpr);
    QCOMPARE(f.grab().size(), QSize(scale.edge(698), scale.edge(547)));
    // The icon comes once the first frame is out.
    QTRY_VERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.windowIcon().availableSizes(), (QList<QSize>{{32, 32}, {16, 16}}));
}

void TestWindow::inventory()
{
    WindowFixture f;
    knorvis_main &w = f.window();
    QStringList phraseNames;
    for (const PhraseButton &b : phraseButtons)
        phraseNames.append(QString::fromLatin1(b.name));

    // The push buttons are the table's, and every other control is one of
    // the window's fixed decorations.
    QList<Control *> all;
    collect(w.inside(), all);
    QHash<Kind, int> kinds;
    QStringList pushButtons;
    for (const Control *c : all) {
        ++kinds[c->kind()];
        if (c->kind() == Kind::PushButton)
            pushButtons.append(c->name());
    }
    QCOMPARE(kinds, (QHash<Kind, int>{{Kind::PushButton, int(phraseButtons.size())},
                                      {Kind::Shape, 10},
                                      {Kind::Label, 8},
                                      {Kind::Image, 8},
                                      {Kind::PictureBox, 3}}));
    QCOMPARE(pushButtons, phraseNames);

    // On the window itself: the credits picture on top, the phrase buttons
    // in the table's order, then the decorations.
    const QStringList top = namesOf(childrenOf(w.inside()));
    QCOMPARE(top.first(), QStringLiteral("Picture1"));
    QCOMPARE(top.mid(1, phraseNames.size()), phraseNames);
    QCOMPARE(top.mid(1 + phraseNames.size()),
             (QStringList{"Picture2", "Label9", "Label7", "Label6", "Shape7", "Shape8", "Label5", "Shape4", "Shape3",
                          "Image10", "Shape6", "Shape5", "skit1", "skit2"}));
    QCOMPARE(namesOf(childrenOf(*w.control("Picture2").inside())),
             (QStringList{"Picture5", "Image6", "Label4", "Image1", "Shape2", "Shape1", "Label2", "Image2"}));
    QCOMPARE(namesOf(childrenOf(*w.control("Picture5").inside())),
             (QStringList{"Image5", "Label1", "Image7", "Image3", "Label3", "Image4"}));

    // Every phrase button lies inside its frame and clear of every other button.
    const QRect frames[] = {w.control("Shape8").rect(), w.control("Shape3").rect(), w.control("skit2").rect()};
    QSet<QString> seen;
    for (const PhraseButton &b : phraseButtons) {
        const QRect r = w.control(QString::fromLatin1(b.name)).rect();
        QCOMPARE(r.size(), QSize(94, 21));
        QCOMPARE(std::count_if(std::begin(frames), std::end(frames), [&](const QRect &fr) { return fr.contains(r); }), 1);
        for (const PhraseButton &other : phraseButtons) {
            if (&other != &b)
                QVERIFY2(!r.intersects(w.control(QString::fromLatin1(other.name)).rect()), b.name);
        }
        QVERIFY(!seen.contains(QString::fromLatin1(b.name)));
        seen.insert(QString::fromLatin1(b.name));
    }
}

void TestWindow::stacking()
{
    WindowFixture f;
    knorvis_main &w = f.window();
    // In every container the windowed controls come first, and their widgets
    // lie in list order, the first on top.
    QList<forms::Container *> containers{&w.inside(), w.control("Picture2").inside(), w.control("Picture5").inside()};
    for (forms::Container *container : containers) {
        const QList<Control *> list = childrenOf(*container);
        bool windowless = false;
        QList<QWidget *> expected;
        for (Control *c : list) {
            if (forms::isWindowed(c->kind())) {
                QVERIFY2(!windowless, qPrintable(c->name()));
                expected.prepend(c->widget());
            } else {
                windowless = true;
            }
        }
        QList<QWidget *> actual;
        for (QObject *o : container->children()) {
            if (auto *widget = qobject_cast<QWidget *>(o))
                actual.append(widget);
        }
        QCOMPARE(actual, expected);
    }
}

void TestWindow::startState()
{
    WindowFixture f;
    knorvis_main &w = f.window();
    Control &about = w.control("Picture1");
    QVERIFY(about.isVisible());
    QCOMPARE(about.rect(), QRect(10, 48, 672, 477));
    QCOMPARE(QApplication::focusWidget(), about.widget());
    // The picture hides every phrase button.
    for (const PhraseButton &b : phraseButtons) {
        const QPoint centre = w.control(QString::fromLatin1(b.name)).rect().center();
        QVERIFY(about.widget()->isAncestorOf(w.childAt(toFramePoint(centre))));
    }
}

void TestWindow::mouseTargets_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("aboutShown");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("move");

    const QString none;
    struct Row {
        const char *name;
        QPoint point;
        bool aboutShown;
        const char *click;
        const char *move;
    };
    const Row rows[] = {
        {"title bar left edge", {0, 1}, true, "", "Image6_MouseMove"},
        {"title words", {40, 20}, true, "", "Image6_MouseMove"},
        {"Image6 last column", {167, 35}, true, "", "Image6_MouseMove"},
        {"above Image6", {50, 0}, true, "", ""},
        {"below Image6", {50, 36}, true, "", ""},
        {"dead column start", {168, 20}, true, "", ""},
        {"dead column end", {171, 20}, true, "", ""},
        {"Image7 first column", {172, 20}, true, "", "Image7_MouseMove"},
        {"Image7 top row", {300, 5}, true, "", "Image7_MouseMove"},
        {"Image7 bottom row", {300, 37}, true, "", "Image7_MouseMove"},
        {"above Image7", {300, 4}, true, "", ""},
        {"Image7 last column", {591, 30}, true, "", "Image7_MouseMove"},
        {"bare surface before the controls", {592, 10}, true, "", ""},
        {"bare surface left of quit", {620, 10}, true, "", ""},
        {"quit around the word", {632, 3}, true, "Image4_Click", ""},
        {"quit right of the word", {676, 15}, true, "Image4_Click", ""},
        {"the word Avsluta", {650, 11}, true, "Label1_Click", ""},
        {"overlap strip of about and quit", {660, 20}, true, "Image5_Click", ""},
        {"the words Om Programmet", {620, 26}, true, "Image5_Click", ""},
        {"about control first column", {593, 30}, true, "Image5_Click", ""},
        {"about control bottom row", {678, 35}, true, "Image5_Click", ""},
        {"right of the controls", {679, 25}, true, "", ""},
        {"title bar right edge", {691, 20}, true, "", ""},
        {"about picture", {300, 300}, true, "Picture1_Click", ""},
        {"about picture over bottom strip", {300, 523}, true, "Picture1_Click", ""},
        {"bottom strip below picture", {300, 525}, true, "", "Image10_MouseMove"},
        {"bottom strip top, picture hidden", {300, 523}, false, "", "Image10_MouseMove"},
        {"bottom strip corner", {0, 540}, false, "", "Image10_MouseMove"},
        {"bottom strip right corner", {691, 540}, false, "", "Image10_MouseMove"},
        {"above the bottom strip", {300, 522}, false, "", ""},
        {"introductory text", {30, 60}, false, "", ""},
        {"heading", {40, 120}, false, "", ""},
        {"band", {400, 120}, false, "", ""},
        {"frame border", {11, 200}, false, "", ""},
        {"frame inside", {200, 305}, false, "", ""},
        {"bare window", {5, 300}, false, "", ""},
        {"phrase button Skratt 2", {475, 180}, false, "Command50_Click", ""},
        {"phrase button under the picture", {475, 180}, true, "Picture1_Click", ""},
        {"picture's sunken edge", {10, 300}, true, "Picture1_Click", ""},
        {"phrase button Kan jag få köpa", {25, 150}, false, "Command35_Click", ""},
        {"drag region with picture hidden", {40, 20}, false, "", "Image6_MouseMove"},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.point << r.aboutShown << QString::fromLatin1(r.click) << QString::fromLatin1(r.move);
    Q_UNUSED(none);
}

void TestWindow::mouseTargets()
{
    QFETCH(QPoint, point);
    QFETCH(bool, aboutShown);
    QFETCH(QString, click);
    QFETCH(QString, move);

    WindowFixture f;
    knorvis_main &w = f.window();
    // On a widget's outermost device pixels at a fractional scale, which
    // widget takes the pointer is Qt's choice, and Qt 6.8 makes it another
    // way than 6.4 for a place that falls between whole pixels; the face
    // routes by the rule only within the widget that Qt picks.
    static const QSet<QString> widgetEdges{QStringLiteral("title bar left edge"), QStringLiteral("dead column start"),
                                           QStringLiteral("picture's sunken edge"), QStringLiteral("bottom strip corner"),
                                           QStringLiteral("bottom strip right corner")};
    const qreal ratio = w.devicePixelRatioF();
    if (ratio != std::floor(ratio) && QLibraryInfo::version() >= QVersionNumber(6, 8)
        && widgetEdges.contains(QString::fromUtf8(QTest::currentDataTag())))
        QSKIP("Qt 6.8 picks the widget under a pointer between whole pixels its own way");
    w.control("Picture1").setVisible(aboutShown);

    // Every control reports what reaches it; only handlers the program binds count.
    const QStringList bound = w.boundHandlers();
    QStringList received;
    QList<Control *> all;
    collect(w.inside(), all);
    for (Control *c : all) {
        for (const QString &event : {QStringLiteral("_Click"), QStringLiteral("_MouseMove")}) {
            const QString handler = c->name() + event;
            if (bound.contains(handler))
                w.bind(handler, [&received, handler] { received.append(handler); });
        }
    }

    // From the bare window, where nothing answers: the pointer's last place,
    // left by an earlier window, is not this row's to judge.
    moveTo(w, {5, 300});
    received.clear();
    moveTo(w, point);
    QCOMPARE(received.isEmpty() ? QString() : received.last(), move);
    received.clear();
    clickAt(w, point);
    received.removeAll(move);
    QCOMPARE(received.isEmpty() ? QString() : received.join(u' '), click);
}

void TestWindow::pixels_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("color");

    const QPalette palette = QApplication::palette();
    const QColor face = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    struct Row {
        const char *name;
        QPoint point;
        QColor color;
    };
    const Row rows[] = {
        {"title strip top left", {0, 0}, Black},
        {"title strip top right", {691, 0}, Black},
        {"title strip bottom right", {691, 38}, Black},
        {"title strip bottom row", {300, 38}, Black},
        {"band outline left", {0, 20}, text},
        {"band", {5, 20}, TitleBlue},
        {"band right of the title", {165, 20}, TitleBlue},
        {"band last column", {167, 30}, TitleBlue},
        {"inner title bar", {168, 20}, Black},
        {"inner title bar over the band", {400, 20}, Black},
        {"below the title bar", {100, 39}, face},
        {"Händelser frame border", {11, 200}, text},
        {"Händelser frame border inner", {12, 200}, text},
        {"Händelser frame border outer", {10, 200}, text},
        {"outside Händelser frame", {9, 200}, face},
        {"inside Händelser frame", {13, 200}, base},
        {"Händelser band", {400, 115}, BandGrey},
        {"Saker band", {400, 350}, BandGrey},
        {"Övrigt band", {650, 115}, BandGrey},
        {"inside Övrigt frame", {600, 510}, base},
        {"Övrigt frame right border", {680, 300}, text},
        {"outside Övrigt frame", {682, 300}, face},
        {"above bottom line", {300, 528}, face},
        {"bottom line", {300, 529}, text},
        {"blue stripe top", {300, 530}, TitleBlue},
        {"blue stripe bottom", {300, 535}, TitleBlue},
        {"blue stripe left edge", {0, 532}, TitleBlue},
        {"blue stripe right edge", {691, 532}, TitleBlue},
        {"black stripe top", {300, 536}, Black},
        {"black stripe bottom", {691, 540}, Black},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.point << r.color;
}

void TestWindow::pixels()
{
    QFETCH(QPoint, point);
    QFETCH(QColor, color);
    WindowFixture f;
    f.hideAbout();
    QCOMPARE(pixelAt(f.grab(), point), color);
}

void TestWindow::captions()
{
    WindowFixture f;
    f.hideAbout();
    const QImage grab = f.grab();
    // The title, white on the band, where the program puts it.
    QVERIFY(hasColorIn(grab, QRect(12, 8, 40, 20), White));
    QVERIFY(!hasColorIn(grab, QRect(0, 0, 12, 8), White));
    // The hidden second title never shows beyond the first.
    const QRect label4 = f.window().control("Label4").rect();
    QVERIFY(!hasColorIn(grab, QRect(label4.right() + 3, 2, 168 - label4.right() - 3, 34), White));
    // The two captions of the inner title bar, white and underlined.
    QVERIFY(hasColorIn(grab, QRect(637, 6, 30, 12), White));
    QVERIFY(hasColorIn(grab, QRect(595, 20, 60, 12), White));
    // Headings grey, the introductory text black.
    QVERIFY(hasColorIn(grab, QRect(23, 113, 60, 22), HeadingGrey));
    QVERIFY(hasColorIn(grab, QRect(24, 348, 60, 22), HeadingGrey));
    QVERIFY(hasColorIn(grab, QRect(472, 113, 40, 22), HeadingGrey));
    QVERIFY(hasPixelIn(grab, QRect(12, 51, 100, 12), isDark));
    // The introductory text is cut off at its bottom edge.
    const QRect label9 = f.window().control("Label9").rect();
    QVERIFY(!hasPixelIn(grab, QRect(label9.left(), label9.bottom() + 1, label9.width(), 104 - label9.bottom() - 1), isDark));
}

void TestWindow::linesAndSeams_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QStringList>("colours");
    // Which run is a line, if any, and its width in pixels of the layout.
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("lineWidth");

    const QPalette palette = QApplication::palette();
    const QString face = palette.color(QPalette::Button).name();
    const QString text = palette.color(QPalette::Text).name();
    const QString base = palette.color(QPalette::Base).name();
    // Down the bottom strip: face, the line, the blue stripe, the black one.
    QTest::newRow("bottom strip") << QPoint(300, 526) << QPoint(300, 540)
                                  << QStringList{face, text, TitleBlue.name(), Black.name()} << 1 << 1;
    // Across the title bar: the box's black, the band, the inner title bar.
    QTest::newRow("title band") << QPoint(0, 34) << QPoint(200, 34)
                                << QStringList{Black.name(), TitleBlue.name(), Black.name()} << -1 << 0;
    // Across the frame of Händelser: face, its 3-pixel border, the inside.
    QTest::newRow("group frame") << QPoint(5, 200) << QPoint(20, 200) << QStringList{face, text, base} << 1 << 3;
    // Down from the heading band to the frame's inside.
    QTest::newRow("heading band") << QPoint(400, 108) << QPoint(400, 145) << QStringList{BandGrey.name(), base} << -1 << 0;
}

// Along a straight path across neighbouring bands and lines, the device
// pixels show each in turn with nothing between them, at every scale: no
// seam of what lies beneath, no gap, and a 1-pixel line (the `line`-th run)
// as many device pixels wide as the forms' rule makes a line.
void TestWindow::linesAndSeams()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QStringList, colours);
    QFETCH(int, line);
    QFETCH(int, lineWidth);
    WindowFixture f;
    f.hideAbout();
    const QImage grab = f.grab();
    const qreal ratio = grab.devicePixelRatio();
    const forms::DeviceScale scale(ratio);
    // The middle of a pixel of the layout, along the path's other axis.
    const auto device = [&](int layout) { return int(std::floor((layout + forms::Form::FrameWidth + 0.5) * ratio)); };
    QStringList seen;
    QList<int> lengths;
    const bool down = from.x() == to.x();
    const int first = down ? scale.edge(from.y() + forms::Form::FrameWidth) : scale.edge(from.x() + forms::Form::FrameWidth);
    const int last = down ? scale.edge(to.y() + forms::Form::FrameWidth) : scale.edge(to.x() + forms::Form::FrameWidth);
    for (int d = first; d < last; ++d) {
        const QString c = (down ? grab.pixelColor(device(from.x()), d) : grab.pixelColor(d, device(from.y()))).name();
        if (seen.isEmpty() || seen.last() != c) {
            seen.append(c);
            lengths.append(0);
        }
        ++lengths.last();
    }
    QStringList runs;
    for (qsizetype i = 0; i < seen.size(); ++i)
        runs << QStringLiteral("%1 x%2").arg(seen[i]).arg(lengths[i]);
    QVERIFY2(seen == colours, qPrintable(runs.join(QStringLiteral(", "))));
    if (line >= 0)
        QVERIFY2(lengths[line] == scale.lineWidth(lineWidth), qPrintable(runs.join(QStringLiteral(", "))));
}

// A phrase button's caption stays within its face, inside the edge, at
// every scale: the columns next to the edge show the face alone.
void TestWindow::captionInsideButton()
{
    WindowFixture f;
    f.hideAbout();
    knorvis_main &w = f.window();
    const QImage grab = f.grab();
    const forms::DeviceScale scale(grab.devicePixelRatio());
    const int edge = 2 * scale.lineWidth(1);
    for (const PhraseButton &b : phraseButtons) {
        // The focus rectangle lies where the caption may not.
        if (w.control(QString::fromLatin1(b.name)).widget()->hasFocus())
            continue;
        const QRect r = w.control(QString::fromLatin1(b.name)).rect().translated(forms::Form::FrameWidth, forms::Form::FrameWidth);
        const forms::Rect d = scale.rect({r.x(), r.y(), r.width(), r.height()});
        const QColor face = grab.pixelColor(d.x + edge, d.y + edge);
        int ink = 0;
        for (int y = d.y + edge; y < d.y + d.height - edge; ++y) {
            for (int x = d.x + edge; x < d.x + d.width - edge; ++x) {
                if (grab.pixelColor(x, y) == face)
                    continue;
                ++ink;
                QVERIFY2(x > d.x + edge && x < d.x + d.width - edge - 1,
                         qPrintable(QStringLiteral("%1: ink at the edge, column %2").arg(QString::fromUtf8(b.caption)).arg(x)));
            }
        }
        QVERIFY2(ink > 0, b.name);
    }
}

void TestWindow::aboutPicture()
{
    WindowFixture f;
    const QImage grab = f.grab();
    const QPalette palette = QApplication::palette();
    // The sunken edge: dark outside on the top and left, light on the bottom
    // and right, two pixels wide.
    QCOMPARE(pixelAt(grab, {100, 48}).rgb(), palette.color(QPalette::Dark).rgb());
    QCOMPARE(pixelAt(grab, {10, 100}).rgb(), palette.color(QPalette::Dark).rgb());
    QCOMPARE(pixelAt(grab, {100, 524}).rgb(), palette.color(QPalette::Light).rgb());
    QCOMPARE(pixelAt(grab, {681, 100}).rgb(), palette.color(QPalette::Light).rgb());
    // The picture at its natural size, 2 pixels inside: its black surround
    // runs 35 pixels in from the left and 32 from the right.
    for (const QPoint p : {QPoint(12, 50), QPoint(12 + 34, 300), QPoint(679, 522), QPoint(679 - 31, 300)})
        QVERIFY2(isDark(pixelAt(grab, p)), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    QVERIFY(!isDark(pixelAt(grab, {12 + 36, 300})));
    // The tagline's pure red box.
    const QColor tagline = pixelAt(grab, {12 + 56, 50 + 120});
    QVERIFY2(tagline.red() > 240 && tagline.green() < 20 && tagline.blue() < 20, qPrintable(tagline.name()));
    // The title bar stays uncovered.
    QCOMPARE(pixelAt(grab, {5, 20}), TitleBlue);
}

void TestWindow::aboutShowHideAndQuit()
{
    struct Case {
        const char *name;
        QPoint quit;
    };
    for (const Case &c : {Case{"the word", {650, 11}}, Case{"beside it", {676, 15}}}) {
        WindowFixture f;
        knorvis_main &w = f.window();
        Control &about = w.control("Picture1");
        clickAt(w, {300, 300});
        QVERIFY(!about.isVisible());
        clickAt(w, {620, 26});
        QVERIFY(about.isVisible());
        clickAt(w, {620, 26});
        QVERIFY2(about.isVisible(), "the about control does not toggle");
        QVERIFY(!f.runtime().hasEnded());
        clickAt(w, c.quit);
        QVERIFY2(f.runtime().hasEnded(), c.name);
        QCOMPARE(f.runtime().exitCode(), 0);
        QVERIFY(!w.isVisible());
        // No handler runs after the end.
        about.setVisible(true);
        w.raiseEvent(about, forms::Event::Click);
        QVERIFY(about.isVisible());
    }
}

// Properties the description's tables must have, checked without restating
// their rows, so that a row copied or mistyped breaks them.
void TestWindow::descriptionTables()
{
    // Tab indexes: unique across the whole window, with no gaps from 0.
    QList<int> indexes;
    const std::function<void(const forms::ChildList &)> walk = [&](const forms::ChildList &children) {
        for (const forms::ControlDesc &c : children) {
            if (c.tabIndex)
                indexes.append(*c.tabIndex);
            walk(c.children);
        }
    };
    walk(knorvis_main::description().children);
    std::sort(indexes.begin(), indexes.end());
    for (qsizetype i = 0; i < indexes.size(); ++i)
        QCOMPARE(indexes[i], int(i));

    // Within a group, a caption shown twice plays the same recording.
    WindowFixture f;
    knorvis_main &w = f.window();
    for (const char *frame : {"Shape8", "Shape3", "skit2"}) {
        const QRect group = w.control(frame).rect();
        QHash<QString, QString> fileOfCaption;
        for (const PhraseButton &b : phraseButtons) {
            if (!group.contains(w.control(QString::fromLatin1(b.name)).rect()))
                continue;
            const QString caption = QString::fromUtf8(b.caption);
            const QString file = QString::fromLatin1(b.file);
            QVERIFY2(fileOfCaption.value(caption, file) == file, qPrintable(caption));
            fileOfCaption.insert(caption, file);
        }
    }
}

void TestWindow::tabOrder()
{
    WindowFixture f;
    knorvis_main &w = f.window();
    QList<std::pair<int, QWidget *>> expected;
    QList<Control *> all;
    collect(w.inside(), all);
    for (Control *c : all) {
        if (forms::isWindowed(c->kind()))
            expected.append({c->desc().tabIndex.value(), c->widget()});
    }
    std::sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.first < b.first; });
    // The windowed controls: the phrase buttons and the three picture boxes.
    QCOMPARE(expected.size(), qsizetype(phraseButtons.size()) + 3);
    QCOMPARE(expected.first().second, w.control("Picture1").widget());

    for (const bool aboutShown : {true, false}) {
        w.control("Picture1").setVisible(aboutShown);
        QList<QWidget *> walk = {};
        for (auto &e : expected) {
            if (e.second->isVisible())
                walk.append(e.second);
        }
        walk.first()->setFocus();
        for (qsizetype i = 1; i <= walk.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), walk[i % walk.size()]);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), walk.last());
    }
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
