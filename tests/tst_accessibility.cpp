// What assistive technology finds in a window: the core's items, from a small
// window of rules with no toolkit, and the program's window offscreen as the
// Qt face hands it to Qt's accessibility (the same table that the builds are
// checked against over AT-SPI and MSAA: accessibleitems.h).

#include "accessibleitems.h"
#include "messagebox.h"
#include "testform.h"
#include "windowfixture.h"

#include "forms/accessibility.h"
#include "forms/model.h"
#include "forms/runtime.h"

#include <QAccessible>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace forms;
using testsupport::TestControl;
using testsupport::TestForm;

namespace {

// Pixel layout (twips / 15), top-most first.
const ControlDesc boxChildren[] = {
    {.name = "Inner", .kind = Kind::Label, .left = 0, .top = 0, .width = 600, .height = 300, .caption = "Inne"},
};
const ControlDesc children[] = {
    // An opaque band over a label: the label never shows.
    {.name = "Cover", .kind = Kind::Shape, .left = 0, .top = 0, .width = 1500, .height = 600,
     .fillStyle = FillStyle::Solid},
    {.name = "Under", .kind = Kind::Label, .left = 150, .top = 150, .width = 750, .height = 300, .caption = "Gömd"},
    // A clickable image over the middle of a label: pressing the label
    // presses the image.
    {.name = "Hit", .kind = Kind::Image, .left = 3000, .top = 0, .width = 900, .height = 300},
    {.name = "OverHit", .kind = Kind::Label, .left = 3075, .top = 30, .width = 600, .height = 180, .caption = "Tryck"},
    {.name = "Own", .kind = Kind::Label, .left = 4500, .top = 0, .width = 600, .height = 300, .caption = "Eget"},
    {.name = "Plain", .kind = Kind::Label, .left = 4500, .top = 600, .width = 600, .height = 300,
     .caption = "Rubrik && mer", .tabIndex = 1},
    {.name = "Empty", .kind = Kind::Label, .left = 4500, .top = 1200, .width = 600, .height = 300},
    // A shape with only a border over a label: the label shows through.
    {.name = "Clear", .kind = Kind::Shape, .left = 6000, .top = 0, .width = 1500, .height = 600},
    {.name = "Seen", .kind = Kind::Label, .left = 6150, .top = 150, .width = 750, .height = 300, .caption = "Syns"},
    {.name = "Cmd", .kind = Kind::PushButton, .left = 0, .top = 1500, .width = 900, .height = 300,
     .caption = "&Spela", .tabIndex = 3},
    {.name = "Box", .kind = Kind::PictureBox, .left = 1500, .top = 1500, .width = 900, .height = 600, .tabIndex = 2,
     .children = boxChildren},
    {.name = "Pic", .kind = Kind::PictureBox, .left = 3000, .top = 1500, .width = 900, .height = 600, .tabIndex = 0,
     .picture = PictureId::AboutPicture, .accessibleName = "Bild"},
};
const FormDesc form{.name = "Form1", .clientWidth = 9000, .clientHeight = 3000, .children = children,
                    .titleLabel = "Plain"};

struct Model {
    TestForm controls{form};
    FormModel<TestControl> &model = controls.model();
    QStringList raised;

    Model()
    {
        for (const char *handler : {"Hit_Click", "Own_Click", "Pic_Click", "Cmd_Click", "Inner_Click"})
            model.bind(handler, [this, handler](const MouseArgs &) { raised << QString::fromLatin1(handler); });
    }
};

QString lineOf(const AccessibleItem<TestControl> &item)
{
    return expected::line(item.role, QString::fromStdString(item.name), item.pressTarget != nullptr,
                          AccessibleWindow<TestControl>::isShown(item));
}

QStringList linesOf(const AccessibleWindow<TestControl> &window)
{
    QStringList lines;
    for (const auto &item : window.items())
        lines << lineOf(item);
    return lines;
}

AccessibleRole roleOf(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
        return AccessibleRole::PushButton;
    case QAccessible::StaticText:
        return AccessibleRole::StaticText;
    case QAccessible::Graphic:
        return AccessibleRole::Picture;
    default:
        return AccessibleRole::Window;
    }
}

QAccessibleInterface *childNamed(QAccessibleInterface *window, const QString &name)
{
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        if (child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

void press(QAccessibleInterface *item)
{
    QVERIFY(item);
    QAccessibleActionInterface *action = item->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void shownText_data();
    void shownText();
    void rules();
    void pressing();
    void failureInAPress();
    void windowItems();
    void windowThroughQt();
    void actions();
};

void TestAccessibility::shownText_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    QTest::newRow("doubled ampersand") << "Saker && Ting" << "Saker & Ting";
    QTest::newRow("access key") << "&Avsluta" << "Avsluta";
    QTest::newRow("three in a row") << "A&&&B" << "A&B";
    QTest::newRow("at the end") << "Slut&" << "Slut&";
    QTest::newRow("none") << "Öl" << "Öl";
}

void TestAccessibility::shownText()
{
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(forms::shownText(caption.toStdString())), shown);
}

// Which controls are items, as what, in which order.
void TestAccessibility::rules()
{
    Model m;
    const AccessibleWindow<TestControl> window(m.model);
    QCOMPARE(QString::fromStdString(window.name()), QStringLiteral("Rubrik & mer"));
    using R = AccessibleRole;
    QCOMPARE(linesOf(window), (QStringList{
                                  expected::line(R::Picture, "Bild", true, true),
                                  expected::line(R::StaticText, "Rubrik & mer", false, true),
                                  expected::line(R::PushButton, "Spela", true, true),
                                  expected::line(R::PushButton, "Tryck", true, true),
                                  expected::line(R::PushButton, "Eget", true, true),
                                  expected::line(R::StaticText, "Syns", false, true),
                                  expected::line(R::PushButton, "Inne", true, true),
                              }));
    // The label over the image presses the image.
    QCOMPARE(window.items()[3].pressTarget, m.model.find("Hit"));
    QCOMPARE(window.items()[6].holders, std::vector<TestControl *>{m.model.find("Box")});

    // A picture box that shows no picture and has no click of its own is no
    // item, but holds its children's state.
    m.model.find("Box")->setShown(false);
    QCOMPARE(lineOf(window.items()[6]), expected::line(R::PushButton, "Inne", true, false));
    QVERIFY(!window.press(window.items()[6]));
}

// Pressing raises Click on the control that takes the mouse where the item
// lies, while the item shows.
void TestAccessibility::pressing()
{
    Runtime runtime("Test");
    Model m;
    const AccessibleWindow<TestControl> window(m.model);
    for (const auto &item : window.items()) {
        if (item.pressTarget)
            QVERIFY(window.press(item));
    }
    QCOMPARE(m.raised, (QStringList{"Pic_Click", "Cmd_Click", "Hit_Click", "Own_Click", "Inner_Click"}));

    m.raised.clear();
    m.model.find("Pic")->setShown(false);
    QVERIFY(!window.press(window.items()[0]));
    QVERIFY(!window.press(window.items()[1]));
    QCOMPARE(m.raised, QStringList());
}

// A failure in the handler a press runs ends in the run-time error report,
// as one the mouse runs does.
void TestAccessibility::failureInAPress()
{
    Runtime runtime("Pratlux");
    Model m;
    m.model.bind("Hit_Click", [](const MouseArgs &) { throw RuntimeError(Errors::FileNotFound, "File not found"); });
    const AccessibleWindow<TestControl> window(m.model);
    Report report;
    answerNextMessageBox(report);
    QVERIFY(window.press(window.items()[3]));
    QCOMPARE(report.text, QStringLiteral("Run-time error '53':\n\nFile not found"));
    QVERIFY(runtime.hasEnded());
    QCOMPARE(runtime.exitCode(), 1);
}

// The program's window holds what the table says: the title that it draws
// names it, the title label under the band is left out.
void TestAccessibility::windowItems()
{
    WindowFixture fixture;
    const AccessibleWindow<Control> *window = fixture.window().accessibility();
    QVERIFY(window);
    QCOMPARE(QString::fromStdString(window->name()), expected::windowName());
    QStringList lines;
    for (const auto &item : window->items())
        lines << expected::line(item.role, QString::fromStdString(item.name), item.pressTarget != nullptr,
                                AccessibleWindow<Control>::isShown(item));
    QCOMPARE(lines, expected::lines());
    const auto pressedBy = [&](const QString &name) {
        for (const auto &item : window->items()) {
            if (QString::fromStdString(item.name) == name)
                return item.pressTarget ? item.pressTarget->name() : QString();
        }
        return QString();
    };
    QCOMPARE(pressedBy(expected::Quit), QStringLiteral("Label1"));
    QCOMPARE(pressedBy(expected::About), QStringLiteral("Image5"));
}

// The same through Qt's accessibility, which the AT-SPI bridge reads.
void TestAccessibility::windowThroughQt()
{
    WindowFixture fixture;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&fixture.window());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), expected::windowName());
    QStringList lines;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        QVERIFY(child);
        QCOMPARE(child->parent(), window);
        QCOMPARE(window->indexOfChild(child), i);
        const QAccessibleActionInterface *action = child->actionInterface();
        const bool pressable = action && action->actionNames().contains(QAccessibleActionInterface::pressAction());
        lines << expected::line(roleOf(child->role()), child->text(QAccessible::Name), pressable,
                                !child->state().invisible);
    }
    QCOMPARE(lines, expected::lines());
    // The first in tab order has the focus at start.
    QVERIFY(window->focusChild());
    QCOMPARE(window->focusChild()->text(QAccessible::Name), expected::CreditsPicture);
}

// Pressing through Qt's interfaces: the credits picture hidden and shown
// again; Tab moves the focus to the next button in tab order; a failing
// handler ends in the report. (The events a bridge hears, which only a
// platform with one raises, are checked end to end over AT-SPI.)
void TestAccessibility::actions()
{
    WindowFixture fixture;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&fixture.window());
    QAccessibleInterface *picture = childNamed(window, expected::CreditsPicture);
    press(picture);
    // Pressed from the event loop, once the request has been answered.
    QVERIFY(fixture.window().control("Picture1").isVisible());
    QTRY_VERIFY(picture->state().invisible);
    QVERIFY(!fixture.window().control("Picture1").isVisible());
    // Hidden, it cannot be pressed.
    QVERIFY(!picture->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    press(childNamed(window, expected::About));
    QTRY_VERIFY(!picture->state().invisible);

    fixture.hideAbout();
    QWidget *skratt2 = fixture.window().control("Command50").widget();
    skratt2->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(skratt2->hasFocus());
    QCOMPARE(window->focusChild()->text(QAccessible::Name), QStringLiteral("Skratt 2"));
    QTest::keyClick(skratt2, Qt::Key_Tab);
    const QList<Control *> order = fixture.window().tabOrder();
    const QString next = order[order.indexOf(&fixture.window().control("Command50")) + 1]->caption();
    QTRY_COMPARE(window->focusChild()->text(QAccessible::Name), next);
    QVERIFY(window->focusChild()->state().focused);

    fixture.window().bind("Command50_Click", [] { throw RuntimeError(Errors::FileNotFound, "File not found"); });
    Report report;
    answerNextMessageBox(report);
    press(childNamed(window, QStringLiteral("Skratt 2")));
    QTRY_COMPARE(report.text, QStringLiteral("Run-time error '53':\n\nFile not found"));
    QVERIFY(fixture.runtime().hasEnded());
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
