// The form model that both faces share, on its own: no toolkit, no window.
// Controls here are plain ControlStates, as a face's controls are.

#include "testform.h"

#include "forms/model.h"
#include "forms/runtime.h"
#include "forms/style.h"

#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

using namespace forms;
using testsupport::TestControl;
using testsupport::TestForm;

namespace {

// Pixel layout (twips / 15), top-most first:
//   Label1  10,10 20x20 over Image1 20,20 20x20; Shape1 over both, never hit;
//   Box1    60,10 40x40, a picture box with a 2-pixel border, holding
//           Image2 5,5 10x10; Hidden1 an image under Label1, hidden.
const ControlDesc boxChildren[] = {
    {.name = "Image2", .kind = Kind::Image, .left = 75, .top = 75, .width = 150, .height = 150},
};
// Command2 comes before Box1 in this list, yet the focus rows expect Box1, Command1, Command2,
// Command3, so focus order follows tabIndex and not the order given here. Positions are in twips:
// at 15 twips a pixel, Box1's 900,150 600x600 is 60,10 40x40.
const ControlDesc children[] = {
    {.name = "Shape1", .kind = Kind::Shape, .left = 0, .top = 0, .width = 900, .height = 900},
    {.name = "Label1", .kind = Kind::Label, .left = 150, .top = 150, .width = 300, .height = 300,
     .caption = "Ett"},
    {.name = "Hidden1", .kind = Kind::Image, .left = 150, .top = 150, .width = 300, .height = 300, .visible = false},
    {.name = "Image1", .kind = Kind::Image, .left = 300, .top = 300, .width = 300, .height = 300},
    {.name = "Command2", .kind = Kind::PushButton, .left = 1500, .top = 1500, .width = 300, .height = 300,
     .caption = "Två", .tabIndex = 2},
    {.name = "Box1", .kind = Kind::PictureBox, .left = 900, .top = 150, .width = 600, .height = 600,
     .tabIndex = 0, .picture = PictureId::AboutPicture, .children = boxChildren},
    {.name = "Command1", .kind = Kind::PushButton, .left = 1500, .top = 1950, .width = 300, .height = 300,
     .caption = "Ett", .tabIndex = 1},
    {.name = "Command3", .kind = Kind::PushButton, .left = 1500, .top = 2400, .width = 300, .height = 300,
     .caption = "Tre", .font = {.face = "Verdana", .points = 6.75}, .tabIndex = 3},
};
// 3000 twips square is 200 by 200 pixels, the inside rectangle the window routing tests pass.
const FormDesc form{.name = "Form1", .clientWidth = 3000, .clientHeight = 3000, .icon = PictureId::ProgramIcon,
                    .children = children};

// The model of `form` over controls of its own, as a face builds it.
struct Model {
    // Declared before `model` so it is built first; the reference below binds into it and is good
    // only while this member lives.
    TestForm controls{form};
    FormModel<TestControl> &model = controls.model();

    // A null name gives null, as an unknown name does from find().
    TestControl *named(const char *name) const { return name ? model.find(name) : nullptr; }
};

QString nameOf(const TestControl *c)
{
    // Null gives an empty string, so a row that expects no control compares equal to QString().
    return c ? QString::fromLatin1(c->desc().name) : QString();
}

// The mouse, step by step, in a container: p press, r release of the left
// button, R release of another, m move, M move with a button held, l the
// capture lost.
struct MouseStep {
    // One of the letters above, or 'h' in mouseRaises: the left button released while another is
    // still held.
    char what;
    // Pixel position in the container's inside; ignored for 'l'.
    Point at;
};

} // namespace

// Lets the QTest data columns below carry a list of steps.
Q_DECLARE_METATYPE(std::vector<MouseStep>)

class TestFormModel : public QObject {
    Q_OBJECT
private slots:
    void controlsByName();
    void binding();
    void focusMoves_data();
    void focusMoves();
    void keys_data();
    void keys();
    void mouseInWindow_data();
    void mouseInWindow();
    void mouseInBox_data();
    void mouseInBox();
    void mouseMoveArguments();
    void mouseRaises_data();
    void mouseRaises();
    void colours_data();
    void colours();
    void shapes();
    void buttons();
    void autoSizedPictureBox();
    void fonts_data();
    void fonts();
    void startUpWalk();
};

void TestFormModel::controlsByName()
{
    Model m;
    // Image2 is found though it sits inside Box1, so lookup reaches nested controls.
    QCOMPARE(nameOf(&m.model.control("Image2")), QStringLiteral("Image2"));
    // Lookup is case-sensitive: "image2" finds nothing rather than Image2.
    QCOMPARE(m.model.find("image2"), nullptr);
    // Stays 0 if control() does not throw, so a missing exception fails the comparison.
    int error = 0;
    try {
        m.model.control("Picture9");
    } catch (const RuntimeError &e) {
        error = e.number();
    }
    QCOMPARE(error, Errors::ObjectRequired);
}

void TestFormModel::binding()
{
    Runtime runtime("Test");
    Model m;
    QStringList raised;
    m.model.bind("Command1_Click", [&](const MouseArgs &) { raised.append(QStringLiteral("Command1_Click")); });
    m.model.bind("Image2_MouseMove", [&](const MouseArgs &a) { raised.append(QStringLiteral("Image2_MouseMove %1").arg(a.x)); });
    // Each name is rejected when bound: an unknown control, a shape, an event other than the ones
    // bound above, and an empty control name.
    for (const char *wrong : {"Command9_Click", "Shape1_Click", "Command1_DblClick", "_Click"})
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, m.model.bind(wrong, [](const MouseArgs &) {}));
    m.model.raise(m.model.control("Command1"), Event::Click);
    // Command2 has no handler, so this raise records nothing.
    m.model.raise(m.model.control("Command2"), Event::Click);
    m.model.raise(m.model.control("Image2"), Event::MouseMove, {.x = 45});
    QCOMPARE(raised, (QStringList{"Command1_Click", "Image2_MouseMove 45"}));
}

void TestFormModel::focusMoves_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("refusing");
    QTest::addColumn<QString>("to");
    // Tab order: Box1 0, Command1 1, Command2 2, Command3 3.
    QTest::newRow("first") << QString() << true << QStringList() << QStringList() << "Box1";
    QTest::newRow("next") << "Box1" << true << QStringList() << QStringList() << "Command1";
    // The order wraps: forward from the last tab index goes back to the first.
    QTest::newRow("round past the end") << "Command3" << true << QStringList() << QStringList() << "Box1";
    QTest::newRow("back") << "Command2" << false << QStringList() << QStringList() << "Command1";
    QTest::newRow("back round past the start") << "Box1" << false << QStringList() << QStringList() << "Command3";
    // Going back with nothing focused starts from the end, so it lands on the last.
    QTest::newRow("back from none") << QString() << false << QStringList() << QStringList() << "Command3";
    QTest::newRow("hidden passed over") << "Box1" << true << QStringList{"Command1"} << QStringList() << "Command2";
    QTest::newRow("first hidden") << QString() << true << QStringList{"Box1"} << QStringList() << "Command1";
    // The face's predicate can refuse a control the model would take; it is passed over like a
    // hidden one.
    QTest::newRow("refused by the face") << "Command1" << true << QStringList() << QStringList{"Command2"} << "Command3";
    // Box1 and Command1 hidden, Command3 refusing: from Command2 nothing else can take focus, and
    // the result is null, not the start itself.
    QTest::newRow("none other") << "Command2" << true << QStringList{"Box1", "Command1"} << QStringList{"Command3"}
                                << QString();
    // The start may itself be hidden; the move still goes from its place in the tab order.
    QTest::newRow("from a hidden one") << "Command1" << false << QStringList{"Command1"} << QStringList() << "Box1";
}

void TestFormModel::focusMoves()
{
    QFETCH(QString, from);
    QFETCH(bool, forward);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, refusing);
    QFETCH(QString, to);
    Model m;
    for (const QString &name : hidden)
        m.model.control(name.toStdString()).setShown(false);
    const auto canTakeFocus = [&](const TestControl &c) { return !refusing.contains(nameOf(&c)); };
    // An empty name means no focused control.
    const TestControl *start = from.isEmpty() ? nullptr : &m.model.control(from.toStdString());
    QCOMPARE(nameOf(m.model.nextFocus(start, forward, canTakeFocus)), to);
}

void TestFormModel::keys_data()
{
    QTest::addColumn<Key>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("control");
    QTest::addColumn<int>("focused");  // a Kind, or -1 for none
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<KeyAction>("action");
    // The column holds ints, so kinds go in as ints, with -1 for no focus.
    const int button = int(Kind::PushButton), box = int(Kind::PictureBox);
    QTest::newRow("Tab") << Key::Tab << false << false << button << false << KeyAction::FocusNext;
    // A held Tab keeps moving focus on each repeat, unlike Enter below.
    QTest::newRow("Tab held") << Key::Tab << false << false << button << true << KeyAction::FocusNext;
    QTest::newRow("Tab with nothing focused") << Key::Tab << false << false << -1 << false << KeyAction::FocusNext;
    QTest::newRow("Shift+Tab") << Key::Tab << true << false << box << false << KeyAction::FocusPrevious;
    // Ctrl+Tab does not move focus but is still used up.
    QTest::newRow("Ctrl+Tab") << Key::Tab << false << true << button << false << KeyAction::UsedUp;
    QTest::newRow("Enter on a button") << Key::Enter << false << false << button << false << KeyAction::Click;
    // A held Enter is used up without clicking again.
    QTest::newRow("Enter held on a button") << Key::Enter << false << false << button << true << KeyAction::UsedUp;
    QTest::newRow("Enter on a picture box") << Key::Enter << false << false << box << false << KeyAction::None;
    QTest::newRow("Enter with nothing focused") << Key::Enter << false << false << -1 << false << KeyAction::None;
    QTest::newRow("Space on a button") << Key::Space << false << false << button << false << KeyAction::None;
    QTest::newRow("another key") << Key::Other << false << false << button << false << KeyAction::None;
}

void TestFormModel::keys()
{
    QFETCH(Key, key);
    QFETCH(bool, shift);
    QFETCH(bool, control);
    QFETCH(int, focused);
    QFETCH(bool, autoRepeat);
    QFETCH(KeyAction, action);
    // Turns the -1 of the data into no focused kind at all.
    const std::optional<Kind> kind = focused < 0 ? std::nullopt : std::optional(Kind(focused));
    QCOMPARE(keyAction(key, {.shift = shift, .control = control}, kind, autoRepeat), action);
}

void TestFormModel::mouseInWindow_data()
{
    QTest::addColumn<std::vector<MouseStep>>("steps");
    QTest::addColumn<QStringList>("raised");
    // Press and release fall on different pixels of Label1; both are on the same control, so it
    // clicks.
    QTest::newRow("click on the top-most") << std::vector<MouseStep>{{'p', {15, 15}}, {'r', {16, 16}}}
                                           << QStringList{"Click Label1"};
    // At 35,35 only Image1 lies under the mouse: Label1 ends at 30.
    QTest::newRow("click where the lower one shows")
        << std::vector<MouseStep>{{'p', {35, 35}}, {'r', {35, 35}}} << QStringList{"Click Image1"};
    // The press on Label1 and the release over Image1 give no click.
    QTest::newRow("released over another") << std::vector<MouseStep>{{'p', {15, 15}}, {'r', {35, 35}}} << QStringList{};
    // Only Shape1 covers 5,5; neither press, release nor move reaches it.
    QTest::newRow("shapes and hidden controls take nothing")
        << std::vector<MouseStep>{{'p', {5, 5}}, {'r', {5, 5}}, {'m', {5, 5}}} << QStringList{};
    // A release of another button does not click.
    QTest::newRow("another button") << std::vector<MouseStep>{{'p', {15, 15}}, {'R', {15, 15}}} << QStringList{};
    QTest::newRow("moves") << std::vector<MouseStep>{{'m', {15, 15}}, {'m', {35, 35}}}
                           << QStringList{"MouseMove Label1", "MouseMove Image1"};
    // After the press on Label1, held moves go to Label1 even over Image1 or outside the window,
    // and the release over Image1 does not click; the move after the release goes to the control
    // under it again.
    QTest::newRow("the press keeps the mouse")
        << std::vector<MouseStep>{{'p', {15, 15}}, {'M', {35, 35}}, {'M', {500, 500}}, {'r', {35, 35}}, {'m', {35, 35}}}
        << QStringList{"MouseMove Label1", "MouseMove Label1", "MouseMove Image1"};
    // Both points lie outside the 200x200 inside, so neither reaches a control.
    QTest::newRow("outside the inside") << std::vector<MouseStep>{{'m', {-5, 15}}, {'p', {250, 15}}} << QStringList{};
    // Once the capture is lost, a held move goes to the control under the mouse and the release
    // does not click, as if there had been no press.
    QTest::newRow("capture lost")
        << std::vector<MouseStep>{{'p', {15, 15}}, {'l', {}}, {'M', {35, 35}}, {'r', {15, 15}}}
        << QStringList{"MouseMove Image1"};
}

namespace {

// Feeds the steps to the routing and records the controls it returns; the routing itself raises no
// handler.
QStringList route(MouseRouting<TestControl> &routing, const Rect &inside, const std::vector<MouseStep> &steps)
{
    QStringList raised;
    for (const MouseStep &step : steps) {
        switch (step.what) {
        case 'p':
            routing.press(step.at, inside);
            break;
        case 'r':
        case 'R':
            // True only for the left button; the last argument says no other button is held.
            if (TestControl *c = routing.release(step.at, inside, step.what == 'r', false))
                raised.append(QStringLiteral("Click ") + nameOf(c));
            break;
        case 'm':
        // True for 'M', a move with a button held.
        case 'M':
            if (TestControl *c = routing.move(step.at, inside, step.what == 'M').target)
                raised.append(QStringLiteral("MouseMove ") + nameOf(c));
            break;
        case 'l':
            routing.captureLost();
            break;
        }
    }
    return raised;
}

} // namespace

void TestFormModel::mouseInWindow()
{
    QFETCH(std::vector<MouseStep>, steps);
    QFETCH(QStringList, raised);
    Model m;
    // Routing over the form's top level, with no owning container.
    MouseRouting<TestControl> routing(m.controls.inside(), nullptr);
    QCOMPARE(route(routing, {0, 0, 200, 200}, steps), raised);
}

void TestFormModel::mouseInBox_data()
{
    QTest::addColumn<std::vector<MouseStep>>("steps");
    QTest::addColumn<QStringList>("raised");
    // Box1's inside is 36x36 within a 2-pixel border.
    QTest::newRow("on a control inside") << std::vector<MouseStep>{{'p', {7, 7}}, {'r', {7, 7}}}
                                         << QStringList{"Click Image2"};
    // 30,30 misses Image2 (5 to 15), so the box's own surface takes the click.
    QTest::newRow("on the box's own surface") << std::vector<MouseStep>{{'p', {30, 30}}, {'r', {31, 31}}}
                                              << QStringList{"Click Box1"};
    // -1,10 and 37,10 lie in the border on either side; a press there and a release in the border
    // still click Box1.
    QTest::newRow("border, released on the border") << std::vector<MouseStep>{{'p', {-1, 10}}, {'r', {37, 10}}}
                                                    << QStringList{"Click Box1"};
    QTest::newRow("border, released inside") << std::vector<MouseStep>{{'p', {-2, 10}}, {'r', {10, 10}}}
                                             << QStringList{"Click Box1"};
    // -3 lies past the 2-pixel border, off the box, so there is no click.
    QTest::newRow("border, released off the box") << std::vector<MouseStep>{{'p', {-1, 10}}, {'r', {-3, 10}}}
                                                  << QStringList{};
    // A press on the surface then a release on the border gives no click, though both belong to
    // Box1.
    QTest::newRow("inside, released on the border") << std::vector<MouseStep>{{'p', {30, 30}}, {'r', {37, 30}}}
                                                    << QStringList{};
    // The move on the border raises nothing; the one at 20,20 reaches the box's surface.
    QTest::newRow("moves on the border reach nothing")
        << std::vector<MouseStep>{{'m', {-1, 10}}, {'m', {20, 20}}} << QStringList{"MouseMove Box1"};
}

void TestFormModel::mouseInBox()
{
    QFETCH(std::vector<MouseStep>, steps);
    QFETCH(QStringList, raised);
    Model m;
    // Coordinates are now relative to Box1's inside, with Box1 as the owner of what no child
    // covers.
    MouseRouting<TestControl> routing(m.controls.inside("Box1"), m.named("Box1"));
    QCOMPARE(route(routing, {0, 0, 36, 36}, steps), raised);
}

void TestFormModel::mouseMoveArguments()
{
    Model m;
    MouseRouting<TestControl> routing(m.controls.inside("Box1"), m.named("Box1"));
    const Rect inside{0, 0, 36, 36};
    const auto onImage = routing.move({7, 8}, inside, false);
    // Image2's 75-twip offset is 5 pixels within the box.
    QCOMPARE(onImage.targetRect, (Rect{5, 5, 10, 10}));
    // Arguments are in twips from the target's corner: (7.5 - 5) * 15 = 37.5 and (8 - 5) * 15 =
    // 45.
    const MouseArgs args = mouseArgs(7.5, 8, onImage.targetRect, 1, 2);
    QCOMPARE(args.x, 37.5f);
    QCOMPARE(args.y, 45.0f);
    QCOMPARE(args.button, 1);
    QCOMPARE(args.shift, 2);
    // On the box's own surface the target is the whole inside.
    QCOMPARE(routing.move({30, 30}, inside, false).targetRect, inside);
}

void TestFormModel::mouseRaises_data()
{
    // h: the left button released while another is still held. Bound:
    // Label1_Click and Image1_MouseMove.
    QTest::addColumn<std::vector<MouseStep>>("steps");
    QTest::addColumn<QStringList>("raised");
    // letGo runs before the Click handler is called.
    QTest::newRow("the mouse let go before Click runs")
        << std::vector<MouseStep>{{'p', {15, 15}}, {'r', {16, 16}}} << QStringList{"let go", "Label1_Click"};
    // With another button still held, letGo is not called, yet Click is raised.
    QTest::newRow("held by another button") << std::vector<MouseStep>{{'p', {15, 15}}, {'h', {16, 16}}}
                                            << QStringList{"Label1_Click"};
    // Image1 has no Click handler, but letGo still runs; Label1 has no MouseMove handler, so the
    // move records nothing.
    QTest::newRow("no handler bound") << std::vector<MouseStep>{{'p', {35, 35}}, {'r', {35, 35}}, {'m', {15, 15}}}
                                      << QStringList{"let go"};
    // x is 35.5, so (35.5 - 20) * 15 = 232.5 and (36 - 20) * 15 = 240 from Image1's corner; no
    // button, Shift 1.
    QTest::newRow("move in twips from the target")
        << std::vector<MouseStep>{{'m', {35, 36}}} << QStringList{"Image1_MouseMove 232.5 240 0 1"};
}

void TestFormModel::mouseRaises()
{
    QFETCH(std::vector<MouseStep>, steps);
    QFETCH(QStringList, raised);
    Runtime runtime("Test");
    Model m;
    QStringList seen;
    m.model.bind("Label1_Click", [&](const MouseArgs &) { seen.append(QStringLiteral("Label1_Click")); });
    m.model.bind("Image1_MouseMove", [&](const MouseArgs &a) {
        seen.append(QStringLiteral("Image1_MouseMove %1 %2 %3 %4").arg(a.x).arg(a.y).arg(a.button).arg(a.shift));
    });
    // Unlike MouseRouting alone, this also raises the bound handlers in the model.
    ContainerMouse<TestControl> mouse(m.model, m.controls.inside(), nullptr);
    const Rect inside{0, 0, 200, 200};
    const auto letGo = [&] { seen.append(QStringLiteral("let go")); };
    for (const MouseStep &step : steps) {
        switch (step.what) {
        case 'p':
            mouse.press(step.at, inside);
            break;
        case 'r':
        case 'h':
            // The fourth argument is true only for 'h'; letGo is what the release calls to let the
            // mouse go.
            mouse.release(step.at, inside, true, step.what == 'h', letGo);
            break;
        case 'm':
            // Half a pixel right of the pixel's corner, with Shift down.
            mouse.move(step.at, step.at.x + 0.5, step.at.y, inside, false, 0, 1);
            break;
        }
    }
    QCOMPARE(seen, raised);
}

void TestFormModel::colours_data()
{
    // Index into the descs of colours().
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("back");
    QTest::addColumn<uint>("fore");
    QTest::newRow("label") << 0 << uint(SystemColor::ButtonFace) << uint(SystemColor::WindowText);
    QTest::newRow("push button") << 1 << uint(SystemColor::ButtonFace) << uint(SystemColor::ButtonText);
    QTest::newRow("shape") << 2 << uint(SystemColor::WindowBackground) << uint(SystemColor::WindowText);
    QTest::newRow("picture box") << 3 << uint(SystemColor::ButtonFace) << uint(SystemColor::WindowText);
    // Colours given in the description are used as they are.
    QTest::newRow("given") << 4 << 0x00112233u << 0x00445566u;
}

void TestFormModel::colours()
{
    QFETCH(int, index);
    QFETCH(uint, back);
    QFETCH(uint, fore);
    const ControlDesc descs[] = {
        {.kind = Kind::Label},
        {.kind = Kind::PushButton},
        {.kind = Kind::Shape},
        {.kind = Kind::PictureBox},
        {.kind = Kind::PushButton, .backColor = 0x00112233, .foreColor = 0x00445566},
    };
    // With no colour given each kind has its own default: a shape's back is the window background,
    // the others' the button face.
    QCOMPARE(backColor(descs[index]), back);
    QCOMPARE(foreColor(descs[index]), fore);
}

void TestFormModel::shapes()
{
    const Rect r{10, 10, 40, 30};
    // All defaults: a one-pixel outline in the window text colour only.
    const ShapeLook plain = shapeLook({.kind = Kind::Shape}, r);
    QVERIFY(!plain.back && !plain.fill);
    QCOMPARE(plain.border, std::optional<OleColor>(SystemColor::WindowText));
    QCOMPARE(plain.borderBands.size(), size_t(4));
    // The top band of the one-pixel border lies inside the shape, along its top edge.
    QCOMPARE(plain.borderBands.front(), (Rect{10, 10, 40, 1}));
    // Opaque, filled (black unless given), a wide border centred on the edge.
    const ShapeLook full = shapeLook({.kind = Kind::Shape, .backStyle = BackStyle::Opaque,
                                      .fillStyle = FillStyle::Solid, .borderColor = 0x000000FF, .borderWidth = 3},
                                     r);
    QCOMPARE(full.back, std::optional<OleColor>(SystemColor::WindowBackground));
    // With no fill colour given, the solid fill is black.
    QCOMPARE(full.fill, std::optional<OleColor>(0x00000000));
    QCOMPARE(full.border, std::optional<OleColor>(0x000000FF));
    // The 3-pixel band starts one pixel out, 10 - 1 = 9, and spans 40 + 2 = 42.
    QCOMPARE(full.borderBands.front(), (Rect{9, 9, 42, 3}));
    // No border style means no border colour at all.
    QVERIFY(!shapeLook({.kind = Kind::Shape, .borderStyle = BorderStyle::None}, r).border);

    // Labels: opaque unless transparent; auto-sized ones on one line, unclipped.
    const LabelLook label = labelLook({.kind = Kind::Label});
    QCOMPARE(label.back, std::optional<OleColor>(SystemColor::ButtonFace));
    // Without autoSize a label wraps and is clipped to its bounds.
    QVERIFY(!label.singleLine && label.clipped);
    const LabelLook autoSized = labelLook({.kind = Kind::Label, .foreColor = 0x00FFFFFF,
                                           .backStyle = BackStyle::Transparent, .autoSize = true});
    QVERIFY(!autoSized.back);
    QCOMPARE(autoSized.text, OleColor(0x00FFFFFF));
    QVERIFY(autoSized.singleLine && !autoSized.clipped);

    // Picture boxes: the 3-D edge unless flat or borderless.
    QCOMPARE(boxBorder({.kind = Kind::PictureBox}), BoxBorder::Sunken);
    QCOMPARE(boxBorder({.kind = Kind::PictureBox, .appearance = Appearance::Flat}), BoxBorder::Flat);
    QCOMPARE(boxBorder({.kind = Kind::PictureBox, .borderStyle = BorderStyle::None}), BoxBorder::None);
}

void TestFormModel::buttons()
{
    const Rect size{0, 0, 94, 21};
    // The back colour is given, but a standard button ignores it, as the face below shows.
    const ControlDesc standard{.kind = Kind::PushButton, .backColor = 0x00EBE8E0};
    const ButtonLook up = buttonLook(standard, size, false, false);
    QCOMPARE(up.face, SystemColor::ButtonFace);
    QCOMPARE(up.text, SystemColor::ButtonText);
    QCOMPARE(up.edge, Edge::RaisedButton);
    QCOMPARE(up.textRect, size);
    QVERIFY(!up.focusRect);
    ControlDesc graphical = standard;
    graphical.style = ButtonStyle::Graphical;
    const ButtonLook down = buttonLook(graphical, size, true, true);
    // A graphical button is painted in the given back colour.
    QCOMPARE(down.face, OleColor(0x00EBE8E0));
    QCOMPARE(down.edge, Edge::SunkenButton);
    // Pressed, the text moves one pixel right and down at the same size.
    QCOMPARE(down.textRect, (Rect{1, 1, 94, 21}));
    // The focus rectangle is set 3 pixels in: 94 - 6 = 88 and 21 - 6 = 15.
    QCOMPARE(down.focusRect, std::optional<Rect>(Rect{3, 3, 88, 15}));
}

void TestFormModel::autoSizedPictureBox()
{
    const Rect given{10, 20, 100, 100};
    const PictureSize picture{60, 40};
    // The picture's 60x40 plus a 2-pixel 3-D edge on each side is 64x44; the position stays.
    QCOMPARE(pictureBoxBounds({.kind = Kind::PictureBox, .autoSize = true}, given, picture), (Rect{10, 20, 64, 44}));
    // A flat border takes one pixel a side: 62x42.
    QCOMPARE(pictureBoxBounds({.kind = Kind::PictureBox, .appearance = Appearance::Flat, .autoSize = true}, given,
                              picture),
             (Rect{10, 20, 62, 42}));
    QCOMPARE(pictureBoxBounds({.kind = Kind::PictureBox, .borderStyle = BorderStyle::None, .autoSize = true}, given,
                              picture),
             (Rect{10, 20, 60, 40}));
    // Without autoSize the given bounds are kept whatever the picture.
    QCOMPARE(pictureBoxBounds({.kind = Kind::PictureBox}, given, picture), given);
}

void TestFormModel::fonts_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("drawnIn");
    QTest::addColumn<int>("pixels");
    // Pixels are points times 4/3: 6.75 gives 9, 12 gives 16, 8.25 gives 11.
    QTest::newRow("Verdana there") << "Verdana" << 6.75 << true << "Verdana" << 9;
    // A face that is not installed is drawn in its substitute, at the same size.
    QTest::newRow("Verdana missing") << "Verdana" << 6.75 << false << "DejaVu Sans" << 9;
    QTest::newRow("Arial Black missing") << "Arial Black" << 12.0 << false << "Lato Black" << 16;
    QTest::newRow("MS Sans Serif missing") << "MS Sans Serif" << 8.25 << false << "DejaVu Sans" << 11;
    // With no substitute the face keeps its name; 8 points is 10.67 pixels, rounded to 11.
    QTest::newRow("no substitute") << "Tahoma" << 8.0 << false << "Tahoma" << 11;
    // 7.125 points is 9.5 pixels, which rounds up to 10.
    QTest::newRow("rounded half up") << "Verdana" << 7.125 << true << "Verdana" << 10;
    QTest::newRow("at least a pixel") << "Verdana" << 0.1 << true << "Verdana" << 1;
}

void TestFormModel::fonts()
{
    QFETCH(QString, face);
    QFETCH(double, points);
    QFETCH(bool, installed);
    QFETCH(QString, drawnIn);
    QFETCH(int, pixels);
    const QByteArray name = face.toLatin1();
    const FontLook look = fontLook({.face = name.constData(), .points = points, .weight = 700, .underline = true},
                                   [installed](const char *) { return installed; });
    QCOMPARE(QString::fromStdString(look.face), drawnIn);
    QCOMPARE(look.pixelSize, pixels);
    QCOMPARE(look.weight, 700);
    QVERIFY(look.underline);
}

void TestFormModel::startUpWalk()
{
    // Every picture once, each text font once (Command1 and Command2 share
    // the default font; Command3 has its own).
    QCOMPARE(picturesOf(form), std::vector<PictureId>{PictureId::AboutPicture});
    const std::vector<FontDesc> fonts = textFontsOf(form);
    // Command1 and Command2 give the same default font, and it is counted once.
    QCOMPARE(fonts.size(), size_t(2));
    QCOMPARE(QString::fromLatin1(fonts[0].face), QStringLiteral("MS Sans Serif"));
    QCOMPARE(QString::fromLatin1(fonts[1].face), QStringLiteral("Verdana"));
}

QTEST_APPLESS_MAIN(TestFormModel)
#include "tst_formmodel.moc"
