// The forms runtime's failure path and the binding of system functions.

#include "messagebox.h"

#include "forms/qt/form.h"
#include "forms/runtime.h"
#include "forms/systemfunction.h"

#include "forms/variant.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

using namespace forms;

// Registers forms::Variant with Qt's meta-type system so that variantText_data can use it as a
// data column.
Q_DECLARE_METATYPE(forms::Variant)

namespace {

// One push button, Command1 with the caption "Ett". failureInHandler binds its Click handler and
// clicks it.
const ControlDesc buttons[] = {
    {.name = "Command1", .kind = Kind::PushButton, .left = 150, .top = 150, .width = 1410, .height = 315,
     .caption = "Ett", .tabIndex = 0},
};
// Form1, holding only the Command1 button. failureInHandler and closeEndsProgram show it as the
// start window.
const FormDesc testForm{.name = "Form1", .clientWidth = 3000, .clientHeight = 1500, .children = buttons};

// Buttons that share tab indexes: ties go in the order the description lists them.
constexpr ControlDesc tiedButton(const char *name, int tabIndex)
{
    // Only the name and tab index vary between tied buttons. Position is left at the description's
    // defaults, since only tab order and handler names are tested with them.
    return {.name = name, .kind = Kind::PushButton, .width = 300, .height = 300, .tabIndex = tabIndex};
}
// Tab indexes 0 and 1 are each repeated, so order among equals must come from list position.
// Shape1 and Label1 carry no tab index; tabOrderTies expects neither of them in the order, and
// handlerNames uses them for event binding.
const ControlDesc tiedButtons[] = {
    tiedButton("Tie1", 1), tiedButton("Tie2", 1), tiedButton("Tie3", 0), tiedButton("Tie4", 1),
    tiedButton("Tie5", 1), tiedButton("Tie6", 0), tiedButton("Tie7", 1), tiedButton("Tie8", 1),
    {.name = "Shape1", .kind = Kind::Shape, .width = 300, .height = 300},
    {.name = "Label1", .kind = Kind::Label, .width = 300, .height = 300},
};
// Windowed controls under a picture box, or not quite: only a window listed
// above, shown, and reaching over the whole control covers it.
const ControlDesc layeredControls[] = {
    {.name = "Before", .kind = Kind::PushButton, .left = 150, .top = 150, .width = 300, .height = 300},
    {.name = "Box", .kind = Kind::PictureBox, .width = 3000, .height = 3000},
    {.name = "Inside", .kind = Kind::PushButton, .left = 150, .top = 150, .width = 300, .height = 300},
    {.name = "Edge", .kind = Kind::PushButton, .left = 2700, .top = 2700, .width = 300, .height = 300},
    {.name = "Across", .kind = Kind::PushButton, .left = 2850, .top = 150, .width = 300, .height = 300},
    {.name = "Label", .kind = Kind::Label, .left = 150, .top = 600, .width = 300, .height = 300},
    {.name = "Hidden", .kind = Kind::PictureBox, .left = 4500, .width = 1500, .height = 1500, .visible = false},
    {.name = "UnderHidden", .kind = Kind::PushButton, .left = 4650, .top = 150, .width = 300, .height = 300},
    {.name = "InnerBox", .kind = Kind::PictureBox, .left = 600, .top = 600, .width = 900, .height = 900},
};

// Form2, holding the tied buttons, the shape and the label. handlerNames and tabOrderTies use it.
const FormDesc tiedForm{.name = "Form2", .clientWidth = 3000, .clientHeight = 1500, .children = tiedButtons};

} // namespace

class TestRuntime : public QObject {
    Q_OBJECT
private slots:
    void failureInHandler_data();
    void failureInHandler();
    void binding_data();
    void binding();
    void bindingIsKept();
    void closeEndsProgram();
    void handlerNames_data();
    void handlerNames();
    void tabOrderTies();
    void coveredControls();
    void variantText_data();
    void variantText();
};

// Each row pairs a failing step inside a Click handler with the message box text expected for it.
// The text takes the form "Run-time error 'N':" followed by a blank line and a description. The
// error numbers are 5 for a raised error, 453 for an unknown entry point, 53 for an unknown
// library, 7 for std::bad_alloc and 424 for an unknown control name.
void TestRuntime::failureInHandler_data()
{
    QTest::addColumn<std::function<void(Form &)>>("fail");
    QTest::addColumn<QString>("message");

    QTest::newRow("raised run-time error")
        << std::function<void(Form &)>([](Form &) { throw RuntimeError(5, "Invalid procedure call or argument"); })
        << QStringLiteral("Run-time error '5':\n\nInvalid procedure call or argument");
    // The SystemFunction is only declared here; the failure comes from calling it inside the
    // handler.
    QTest::newRow("missing entry point") << std::function<void(Form &)>([](Form &) {
        SystemFunction<qint32()> missing{"user32", "NoSuchCall"};
        missing();
    }) << QStringLiteral("Run-time error '453':\n\nCan't find DLL entry point NoSuchCall in user32");
    QTest::newRow("missing library") << std::function<void(Form &)>([](Form &) {
        SystemFunction<qint32()> missing{"nosuch.dll", "Anything"};
        missing();
    }) << QStringLiteral("Run-time error '53':\n\nFile not found: nosuch.dll");
    QTest::newRow("out of memory") << std::function<void(Form &)>([](Form &) { throw std::bad_alloc(); })
                                   << QStringLiteral("Run-time error '7':\n\nOut of memory");
    // Looking up a control name the form lacks fails with 424, before setVisible is reached.
    QTest::newRow("missing control") << std::function<void(Form &)>([](Form &form) { form.control("Picture9").setVisible(false); })
                                     << QStringLiteral("Run-time error '424':\n\nObject required");
}

// Clicks Command1 once and checks the whole failure path. The handler must stop at the failing
// step, so stepsAfter stays 0. A box titled with the runtime's name must report the error. The
// program must end with exit code 1 and the form must be hidden.
void TestRuntime::failureInHandler()
{
    QFETCH(std::function<void(Form &)>, fail);
    QFETCH(QString, message);

    Runtime runtime("Pratlux");
    Form form(testForm);
    form.showStartWindow();
    int stepsRun = 0;
    int stepsAfter = 0;
    form.bind(QStringLiteral("Command1_Click"), [&] {
        ++stepsRun;
        fail(form);
        ++stepsAfter;
    });

    Report report;
    // This is set up before the click, because the box comes up while the click is being handled.
    // The report is read only after mouseClick returns.
    answerNextMessageBox(report);
    auto *button = form.control("Command1").widget();
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(report.title, QStringLiteral("Pratlux"));
    QCOMPARE(report.text, message);
    QCOMPARE(stepsRun, 1);
    QCOMPARE(stepsAfter, 0);
    QVERIFY(runtime.hasEnded());
    QCOMPARE(runtime.exitCode(), 1);
    QVERIFY(!form.isVisible());
    // The program has ended: nothing more runs.
    form.raiseEvent(form.control("Command1"), Event::Click);
    QCOMPARE(stepsRun, 1);
}

// An error of 0 means the pair binds. Library names match regardless of letter case and with or
// without ".dll", but "winm" does not match "winmm". Entry point names must match exactly and
// belong to their own library, so "SNDPLAYSOUNDA" and "sndPlaySoundW" are rejected.
void TestRuntime::binding_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("error");

    QTest::newRow("user32") << "user32" << "ReleaseCapture" << 0;
    QTest::newRow("user32.dll") << "user32.dll" << "SendMessageA" << 0;
    QTest::newRow("library case") << "USER32.DLL" << "SendMessageA" << 0;
    QTest::newRow("winmm.dll") << "winmm.dll" << "sndPlaySoundA" << 0;
    QTest::newRow("winmm") << "winmm" << "sndPlaySoundA" << 0;
    QTest::newRow("entry point case") << "winmm.dll" << "SNDPLAYSOUNDA" << 453;
    QTest::newRow("function of another library") << "user32" << "sndPlaySoundA" << 453;
    QTest::newRow("wide variant") << "winmm.dll" << "sndPlaySoundW" << 453;
    QTest::newRow("unknown library") << "kernel32" << "Beep" << 53;
    QTest::newRow("library name prefix") << "winm" << "sndPlaySoundA" << 53;
}

// bindSystemFunction either succeeds or throws a RuntimeError. raised stays 0 only when the name
// pair binds.
void TestRuntime::binding()
{
    QFETCH(QString, library);
    QFETCH(QString, function);
    QFETCH(int, error);
    int raised = 0;
    try {
        QVERIFY(bindSystemFunction(library.toLatin1().constData(), function.toLatin1().constData()));
    } catch (const RuntimeError &e) {
        raised = e.number();
    }
    QCOMPARE(raised, error);
}

// A SystemFunction does not bind when it is constructed. It binds on its first call and reports
// itself bound afterwards.
void TestRuntime::bindingIsKept()
{
    Runtime runtime("Pratlux");
    SystemFunction<qint32()> releaseCapture{"user32", "ReleaseCapture"};
    QVERIFY(!releaseCapture.isBound());
    releaseCapture();
    QVERIFY(releaseCapture.isBound());
}

// Closing the start window ends the program normally, with exit code 0 where a handler failure
// gives 1. The wait makes sure the window is really shown before it is closed.
void TestRuntime::closeEndsProgram()
{
    Runtime runtime("Pratlux");
    Form form(testForm);
    form.showStartWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.close();
    QVERIFY(runtime.hasEnded());
    QCOMPARE(runtime.exitCode(), 0);
}

// Handler names take the form Control_Event and are matched exactly. The control must exist on
// Form2 and must raise that event, so Tie9_Click, Tie1_DblClick and Shape1_Click are all rejected.
void TestRuntime::handlerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bound");
    QTest::newRow("click") << "Tie1_Click" << true;
    QTest::newRow("mouse move") << "Label1_MouseMove" << true;
    QTest::newRow("no such control") << "Tie9_Click" << false;
    QTest::newRow("no such event") << "Tie1_DblClick" << false;
    QTest::newRow("shapes raise no events") << "Shape1_Click" << false;
    QTest::newRow("no control part") << "_Click" << false;
    QTest::newRow("no event part") << "Tie1" << false;
    QTest::newRow("case differs") << "tie1_click" << false;
}

// A rejected name throws std::invalid_argument whose message contains the name. Only accepted
// names show up in boundHandlers.
void TestRuntime::handlerNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bound);
    Runtime runtime("Pratlux");
    Form form(tiedForm);
    bool threw = false;
    try {
        form.bind(name, [] {});
    } catch (const std::invalid_argument &e) {
        threw = true;
        QVERIFY(QString::fromUtf8(e.what()).contains(name));
    }
    QCOMPARE(threw, !bound);
    QCOMPARE(form.boundHandlers().contains(name), bound);
}

// Tab index 0 comes first: Tie3 and Tie6, in list order. The six buttons with index 1 follow, also
// in list order.
void TestRuntime::tabOrderTies()
{
    Runtime runtime("Pratlux");
    Form form(tiedForm);
    QStringList order;
    for (const Control *c : form.tabOrder())
        order.append(c->name());
    QCOMPARE(order, (QStringList{"Tie3", "Tie6", "Tie1", "Tie2", "Tie4", "Tie5", "Tie7", "Tie8"}));
}

// Box spans 0–3000 in both directions. Inside, Edge (2700–3000) and InnerBox (600–1500) lie wholly
// within it and are listed after it, so they count as covered. Across reaches 3150, so it is not.
// Before is listed ahead of Box, and Label is not a windowed control. UnderHidden sits under
// Hidden, which is not shown.
void TestRuntime::coveredControls()
{
    std::vector<std::unique_ptr<ControlState>> children;
    for (const ControlDesc &desc : layeredControls)
        children.push_back(std::make_unique<ControlState>(desc));
    QStringList covered;
    for (size_t i = 0; i < children.size(); ++i) {
        if (isCovered(children, i))
            covered.append(children[i]->desc().name);
    }
    QCOMPARE(covered, (QStringList{"Inside", "Edge", "InnerBox"}));
}

// An empty Variant gives empty text. A whole double prints without a fraction (3.0 gives "3").
// Booleans print as "True" and "False", and non-ASCII text survives unchanged.
void TestRuntime::variantText_data()
{
    QTest::addColumn<forms::Variant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << forms::Variant() << "";
    QTest::newRow("text") << forms::Variant("C:\\Pratlux\\data\\du.wav") << "C:\\Pratlux\\data\\du.wav";
    QTest::newRow("UTF-8 text") << forms::Variant("/hem/Åsa") << "/hem/Åsa";
    QTest::newRow("integer") << forms::Variant(-42) << "-42";
    QTest::newRow("fraction") << forms::Variant(0.5) << "0.5";
    QTest::newRow("whole double") << forms::Variant(3.0) << "3";
    QTest::newRow("true") << forms::Variant(true) << "True";
    QTest::newRow("false") << forms::Variant(false) << "False";
}

void TestRuntime::variantText()
{
    QFETCH(forms::Variant, value);
    QFETCH(QString, text);
    // toText returns a std::string, which fromStdString reads as UTF-8. That is what lets the
    // "/hem/Åsa" row compare equal.
    QCOMPARE(QString::fromStdString(value.toText()), text);
}

// QTEST_MAIN creates a QApplication here, which the widget clicks and message boxes need.
QTEST_MAIN(TestRuntime)
#include "tst_runtime.moc"
