// The window end to end on a real X server with openbox and a private
// PulseAudio server, driven with the real pointer and keyboard: the frame
// and hints the window manager sees, what the window shows, the credits picture, what a click plays and how the next
// cuts it off, the drag regions, the quit control, the keyboard order,
// recordings that are missing or broken, and what the pixels show of the
// focus, a held button and a caption. One table of scenarios for both
// builds; board.h says what a build gives.

#include "accessibleitems.h"
#include "board.h"
#include "capture.h"
#include "knorvis_main.h"
#include "openwatch.h"
#include "phrasebuttons.h"
#include "soundserver.h"
#include "wav.h"
#include "windowplace.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using namespace e2e;
using namespace testsupport;

namespace {

QString text(Rgb c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue);
}

bool matches(Rgb c, Rgb wanted)
{
    return qAbs(c.red - wanted.red) <= 8 && qAbs(c.green - wanted.green) <= 8 && qAbs(c.blue - wanted.blue) <= 8;
}

int brightness(Rgb c)
{
    return c.red + c.green + c.blue;
}

// A control's rectangle in the window's inside, from the description.
QRect placeOf(const char *name)
{
    const std::optional<forms::Rect> r = windowPlace(name);
    return r ? QRect(r->x, r->y, r->width, r->height) : QRect();
}

QPoint middleOf(const char *name)
{
    const QRect r = placeOf(name);
    return r.topLeft() + QPoint(r.width() / 2, r.height() / 2);
}

// Time for the program to answer a pointer event and for openbox to act on
// its request, also on a busy machine.
constexpr int AnswerMs = 500;
// Time for openbox to have followed the pointer moves already made, and for
// the program to end a move whose button went up.
constexpr int SettleMs = 300;
constexpr QPoint Step(3, 2);
constexpr int StepCount = 40;  // (120, 80) in all
// Far from the window, out of the way of what is looked at.
constexpr QPoint Corner(1270, 1015);

// Two recordings told apart by their pitch.
constexpr double Skratt2Tone = 1000;
constexpr double Skratt3Tone = 1500;
// A tone is heard when it holds most of what plays.
constexpr double Heard = 0.5;
constexpr double Absent = 0.05;
// 50 ms at the sink's rate: long enough to tell 1000 Hz from 1500 Hz.
constexpr int Block = SoundServer::Rate / 20;

// The recordings: their tones at 22050 Hz, 16-bit mono, a peak of 12000.
constexpr double ToneLevel = 12000.0 / 32767;
// Stretches quieter than this (a mean square of 1000) are silence, or too
// quiet to tell which tone they hold.
const double QuietRms = std::sqrt(1000.0);

enum class Recordings { Tones, NoDataFolder, EmptyFile, Folder };

} // namespace

class BoardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void placesLieOnTheirControls_data();
    void placesLieOnTheirControls();
    void windowManagerAddsNothing();
    void look_data();
    void look();
    void creditsPicture();
    void clickIsHeardAndCutOff();
    void drag_data();
    void drag();
    void quitControl_data();
    void quitControl();
    void keyboard_data();
    void keyboard();
    void badRecordings_data();
    void badRecordings();
    void focusRectangle();
    void heldButton();
    void ampersandCaption();
    void accessibility();
    void atScale_data();
    void atScale();
    void scaleChange();

private:
    // The running window as it must be at `factor`: its inside as large as
    // the forms' rule makes it, the look's probes at their places, the
    // credits picture clicked away and a phrase button clicked and heard
    // where that scale shows them.
    void checkScaled(double factor);
    // What of the look's probes the screen shows wrong, each a line.
    QStringList wrongLook(bool creditsShown) const;
    // Starts the program from a folder of its own whose recordings are as
    // `recordings` says; Tones puts a tone of its own pitch in place of
    // "Skratt 2" and of "Skratt 3". A program already running with those
    // recordings is used as it is, unless `fresh` asks for a new start: a
    // start under Wine takes seconds. Empty on success.
    enum class Start { Reuse, Fresh };
    QString start(Recordings recordings = Recordings::Tones, Start fresh = Start::Reuse);
    void stop();
    // The samples heard since the last call, mixed down to mono.
    QList<qint16> takeHeard();
    // The share of `tone` in each 50 ms block heard since the last call.
    QList<double> heardSince(double tone);
    // Clicks "Skratt 2" and waits for its tone to hold 300 ms of what the
    // sink plays. Empty once it is heard, else what went wrong.
    QString clickSkratt2AndHear();
    // Whether the dotted focus rectangle, 3 pixels within the button's
    // edge, is drawn on the phrase button `name`, seen on the screen.
    bool showsFocus(const char *name) const;
    // The colours of the middle of a button's outer edges: top, left,
    // bottom, right.
    std::array<Rgb, 4> edges(const char *name) const;

    std::unique_ptr<Build> m_build = buildUnderTest();
    Desktop m_desktop;
    SoundServer m_sound;
    qint64 m_soundRead = 0;
    QList<qint16> m_heard;
    std::unique_ptr<ProgramCopy> m_copy;
    std::unique_ptr<OpenWatch> m_opened;
    std::unique_ptr<Pratlux> m_pratlux;
    Recordings m_recordings = Recordings::Tones;
    // Added to the program's environment at its next start.
    QProcessEnvironment m_added;
    double m_scale = 1;
};

void BoardTest::initTestCase()
{
    QString error = m_build->open();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_sound.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A failed case leaves nothing to the next.
void BoardTest::cleanup()
{
    m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    if (QTest::currentTestFailed())
        stop();
}

void BoardTest::stop()
{
    m_pratlux.reset();
    m_build->endAll();
    m_opened.reset();
    m_copy.reset();
}

QString BoardTest::start(Recordings recordings, Start fresh)
{
    if (fresh == Start::Reuse && m_pratlux && m_pratlux->child().isRunning() && m_recordings == recordings) {
        if (m_opened)
            m_opened->take();
        return {};
    }
    stop();
    m_recordings = recordings;
    m_copy = std::make_unique<ProgramCopy>();
    QString error = m_build->copy(*m_copy);
    if (!error.isEmpty())
        return error;
    const QDir data(m_copy->dataFolder());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile::remove(data.filePath(name));
        QFile file(data.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    switch (recordings) {
    case Recordings::Tones:
        if (!write(QStringLiteral("skratt2.wav"), toneWav(pcmLayout(22050, 1, 16), {{Skratt2Tone, 4000, ToneLevel}}))
            || !write(QStringLiteral("skratt3.wav"), toneWav(pcmLayout(22050, 1, 16), {{Skratt3Tone, 4000, ToneLevel}})))
            return QStringLiteral("cannot write the tones");
        break;
    case Recordings::NoDataFolder:
        if (!QDir(data).removeRecursively())
            return QStringLiteral("cannot remove %1").arg(data.path());
        break;
    case Recordings::EmptyFile:
        if (!write(QStringLiteral("skratt2.wav"), {}))
            return QStringLiteral("cannot empty skratt2.wav");
        break;
    case Recordings::Folder:
        if (!QFile::remove(data.filePath(QStringLiteral("skratt2.wav")))
            || !data.mkdir(QStringLiteral("skratt2.wav")))
            return QStringLiteral("cannot make a folder skratt2.wav");
        break;
    }
    if (recordings != Recordings::NoDataFolder) {
        m_opened = std::make_unique<OpenWatch>(data.path());
        if (!m_opened->isValid())
            return QStringLiteral("cannot watch %1").arg(data.path());
    }
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    m_pratlux->setScale(m_scale);
    error = m_build->start(*m_pratlux, m_copy->program(), m_sound.address(), m_added);
    if (error.isEmpty() && m_opened && !m_opened->take().isEmpty())
        return QStringLiteral("a recording was opened before any click");
    return error;
}

QList<qint16> BoardTest::takeHeard()
{
    const QByteArray bytes = m_sound.capture().since(m_soundRead);
    const qsizetype frames = bytes.size() / 4;
    m_soundRead = (m_soundRead & ~qint64(1)) + 4 * frames;
    QList<qint16> mono;
    mono.reserve(frames);
    for (qsizetype i = 0; i < frames; ++i) {
        const auto left = qFromLittleEndian<qint16>(bytes.constData() + 4 * i);
        const auto right = qFromLittleEndian<qint16>(bytes.constData() + 4 * i + 2);
        mono.append(qint16((int(left) + int(right)) / 2));
    }
    return mono;
}

QList<double> BoardTest::heardSince(double tone)
{
    m_heard += takeHeard();
    QList<double> shares;
    qsizetype at = 0;
    for (; at + Block <= m_heard.size(); at += Block)
        shares.append(toneShare(m_heard.mid(at, Block), tone, SoundServer::Rate, QuietRms));
    m_heard.remove(0, at);
    return shares;
}

QString BoardTest::clickSkratt2AndHear()
{
    const QString error = m_pratlux->clickAt(place::Skratt2);
    if (!error.isEmpty())
        return error;
    int skratt2Blocks = 0;
    const bool heard = QTest::qWaitFor(
        [&] {
            for (double share : heardSince(Skratt2Tone))
                skratt2Blocks += share > Heard ? 1 : 0;
            return skratt2Blocks >= 6;
        },
        10000);
    return heard ? QString()
                 : QStringLiteral("\"Skratt 2\" is not heard; %1\n%2%3")
                       .arg(m_pratlux->describe(), m_pratlux->child().describe(), m_sound.state());
}

void BoardTest::placesLieOnTheirControls_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("control");
    QTest::newRow("title words") << place::Title << "Label4";
    QTest::newRow("inner title bar") << place::TitleBarInner << "Image7";
    QTest::newRow("about") << place::AboutControl << "Image5";
    QTest::newRow("quit") << place::QuitWord << "Label1";
    QTest::newRow("credits picture") << place::CreditsPicture << "Picture1";
    QTest::newRow("Skratt 2") << place::Skratt2 << "Command50";
}

// The places the desktop's helpers click lie on the controls they name in
// the window's description, counted from inside the window's frame.
void BoardTest::placesLieOnTheirControls()
{
    QFETCH(QPoint, at);
    QFETCH(QString, control);
    const QRect rect = placeOf(control.toLatin1().constData());
    QVERIFY2(rect.contains(at), qPrintable(QStringLiteral("%1 is not on %2").arg(e2e::text(at), control)));
    QCOMPARE(FrameWidth, knorvis_main::FrameWidth);
}

// No title bar, border or handles of openbox's around the program's own
// frame, no taskbar button, and a size that the hints fix.
void BoardTest::windowManagerAddsNothing()
{
    const QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const xcb_window_t window = m_pratlux->window();
    QCOMPARE(m_desktop.property(window, "_NET_FRAME_EXTENTS"), QList<quint32>({0, 0, 0, 0}));
    const std::optional<QRect> client = m_desktop.windowRect(window);
    const std::optional<QRect> frame = m_desktop.frameRect(window);
    QVERIFY(client && frame);
    QCOMPARE(client->size(), OuterSize);
    QCOMPARE(*frame, *client);

    const QList<quint32> state = m_desktop.property(window, "_NET_WM_STATE");
    QStringList names;
    for (quint32 atom : state)
        names << m_desktop.atomName(atom);
    QVERIFY2(state.contains(m_desktop.atom("_NET_WM_STATE_SKIP_TASKBAR")),
             qPrintable(QStringLiteral("_NET_WM_STATE is [%1]").arg(names.join(QStringLiteral(", ")))));

    // WM_NORMAL_HINTS: flags, 4 obsolete fields, then the minimum and the
    // maximum size.
    const QList<quint32> hints = m_desktop.property(window, "WM_NORMAL_HINTS");
    QVERIFY2(hints.size() >= 9, "no WM_NORMAL_HINTS");
    constexpr quint32 minSize = 1 << 4, maxSize = 1 << 5;
    QCOMPARE(hints[0] & (minSize | maxSize), minSize | maxSize);
    QCOMPARE(QSize(int(hints[5]), int(hints[6])), OuterSize);
    QCOMPARE(QSize(int(hints[7]), int(hints[8])), OuterSize);
}

void BoardTest::look_data()
{
    QTest::addColumn<bool>("creditsShown");
    QTest::newRow("credits shown") << true;
    QTest::newRow("credits hidden") << false;
}

// Probes of the title bar, the bottom stripes and, with the credits picture
// away, the frames, bands and a phrase button.
void BoardTest::look()
{
    QFETCH(bool, creditsShown);
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(creditsShown);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(Corner.x()), QString::number(Corner.y())});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QStringList wrong;
    QTRY_VERIFY2((wrong = wrongLook(creditsShown)).isEmpty(), qPrintable(wrong.join(QStringLiteral("\n"))));
}

QStringList BoardTest::wrongLook(bool creditsShown) const
{
    struct Probe {
        const char *what;
        QPoint at;
        Rgb colour;
        bool onlyWithoutCredits;
    };
    const Rgb black{0, 0, 0}, blue{1, 83, 150}, white{255, 255, 255}, band{224, 224, 224}, buttonFace{224, 232, 235};
    const Probe probes[] = {
        {"title band", {6, 20}, blue, false},
        {"title strip above the band", {100, 0}, black, false},
        {"title strip below the band", {100, 38}, black, false},
        {"inner title bar", {400, 20}, black, false},
        {"title strip at the right edge", {690, 38}, black, false},
        {"bottom line", {300, 529}, black, false},
        {"bottom blue stripe", {300, 532}, blue, false},
        {"bottom black stripe", {300, 538}, black, false},
        {"inside the frame of Händelser", {122, 200}, white, true},
        {"left border of the frame of Saker", {12, 400}, black, true},
        {"band of Saker", {400, 355}, band, true},
        {"band of Övrigt", {650, 120}, band, true},
        {"face of Skratt 2", {475, 183}, buttonFace, true},
    };
    QStringList wrong;
    for (const Probe &probe : probes) {
        if (probe.onlyWithoutCredits && creditsShown)
            continue;
        const Rgb seen = m_desktop.pixel(m_pratlux->toGlobal(probe.at)).value_or(Rgb{-1, -1, -1});
        if (!matches(seen, probe.colour))
            wrong << QStringLiteral("%1 at %2 is %3, not %4")
                         .arg(QString::fromUtf8(probe.what), e2e::text(probe.at), text(seen), text(probe.colour));
    }
    return wrong;
}

// Shown at start; a click on it hides it, "Om Programmet" shows it again and
// a second time leaves it shown; while shown it takes the clicks meant for
// the phrase buttons beneath it.
void BoardTest::creditsPicture()
{
    QString error = start(Recordings::Tones, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    Pratlux &pratlux = *m_pratlux;
    QCOMPARE(pratlux.credits(), Pratlux::Credits::Shown);

    error = pratlux.clickAt(place::CreditsPicture);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(pratlux.credits(), Pratlux::Credits::Hidden);

    for (int click = 1; click <= 2; ++click) {
        error = pratlux.clickAt(place::AboutControl);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_COMPARE(pratlux.credits(), Pratlux::Credits::Shown);
    }

    // The handler that hides the picture runs to its end before the screen
    // shows the board, and a recording is opened by the handler that plays it:
    // once the board shows, whatever this click played has been opened.
    error = pratlux.clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(pratlux.credits(), Pratlux::Credits::Hidden);
    QCOMPARE(m_opened->take(), QStringList());
    QTest::qWait(AnswerMs);
    QCOMPARE(m_opened->take(), QStringList());

    error = pratlux.clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList opened;
    QTRY_VERIFY((opened += m_opened->take(), !opened.isEmpty()));
    QCOMPARE(opened, QStringList{QStringLiteral("skratt2.wav")});
}

// "Skratt 2" is heard as its recording; "Skratt 3" clicked while it plays
// cuts it off and is heard in its place.
void BoardTest::clickIsHeardAndCutOff()
{
    QString error = start(Recordings::Tones, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // What earlier programs played is no part of this one's silence.
    takeHeard();
    m_heard.clear();
    QTest::qWait(AnswerMs);
    const QList<double> before = heardSince(Skratt2Tone);
    QVERIFY2(!before.isEmpty(), "the sink delivers nothing");
    QVERIFY2(*std::max_element(before.begin(), before.end()) < Absent, "the tone plays before the click");

    error = clickSkratt2AndHear();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    error = m_pratlux->clickAt(middleOf("skit4"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The first blocks after the click may hold the end of the one and the
    // start of the other, and so may the first block in which the new tone
    // holds most of what plays, since the switch need not fall on a block's
    // edge; from the block after it on, nothing of the old.
    QList<qint16> after;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            m_heard += takeHeard();
            for (qsizetype at = 0; at + Block <= m_heard.size(); at += Block) {
                if (toneShare(m_heard.mid(at, Block), Skratt3Tone, SoundServer::Rate, QuietRms) > Heard) {
                    after = m_heard.mid(at);
                    return true;
                }
            }
            return false;
        }(),
        "\"Skratt 3\" is not heard", 10000);
    QTest::qWait(1000);
    m_heard = after + takeHeard();
    const QList<qint16> played = m_heard;
    const QList<double> oldTone = heardSince(Skratt2Tone);
    m_heard = played;
    const QList<double> newTone = heardSince(Skratt3Tone);
    QVERIFY2(newTone.size() >= 15, qPrintable(QStringLiteral("%1 ms heard").arg(newTone.size() * 50)));
    QStringList shares;
    for (int i = 0; i < newTone.size(); ++i)
        shares << QStringLiteral("%1/%2").arg(oldTone[i], 0, 'f', 2).arg(newTone[i], 0, 'f', 2);
    const QString heard = QStringLiteral("; the shares of the two tones in each 50 ms: ") + shares.join(QLatin1Char(' '));
    QVERIFY2(oldTone[0] < newTone[0], qPrintable(QStringLiteral("\"Skratt 2\" holds the first block of \"Skratt 3\"") + heard));
    for (int i = 1; i < newTone.size(); ++i) {
        QVERIFY2(oldTone[i] < Absent,
                 qPrintable(QStringLiteral("\"Skratt 2\" still heard %1 ms after \"Skratt 3\" began").arg(i * 50) + heard));
    }
    // On a busy machine a stretch now and then comes late, and the sink, on
    // the system clock, plays silence in its place.
    const auto newHeard = std::count_if(newTone.begin(), newTone.end(), [](double share) { return share > Heard; });
    QVERIFY2(2 * newHeard >= newTone.size(), qPrintable(QStringLiteral("\"Skratt 3\" is hardly heard") + heard));
}

void BoardTest::drag_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<bool>("creditsShown");
    QTest::addColumn<bool>("buttonHeld");
    QTest::addColumn<bool>("moves");

    const QPoint alongTheRow(3, 0);
    QTest::newRow("title words") << place::Title << Step << true << true << true;
    QTest::newRow("inner title bar") << place::TitleBarInner << Step << true << true << true;
    QTest::newRow("bottom strip, top row, credits hidden") << QPoint(300, 523) << Step << false << true << true;
    QTest::newRow("bottom strip, lower rows, credits shown") << QPoint(300, 535) << Step << true << true << true;
    QTest::newRow("bottom strip, top row under the credits") << QPoint(300, 523) << alongTheRow << true << true << false;
    QTest::newRow("pressed on the credits, over the bottom strip") << QPoint(300, 521) << Step << true << true << false;
    QTest::newRow("gap between the title regions") << QPoint(170, 20) << Step << true << true << false;
    QTest::newRow("bare title bar before the controls") << QPoint(610, 10) << Step << true << true << false;
    QTest::newRow("title words, no button") << place::Title << Step << true << false << false;
    QTest::newRow("inner title bar, no button") << place::TitleBarInner << Step << true << false << false;
    QTest::newRow("bottom strip, no button") << QPoint(300, 535) << Step << false << false << false;
}

// Pressed on a drag region and moved, the window follows the pointer and
// stays where the button went up.
void BoardTest::drag()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, step);
    QFETCH(bool, creditsShown);
    QFETCH(bool, buttonHeld);
    QFETCH(bool, moves);
    const SystemMove system = m_build->systemMove();
    if (!buttonHeld && system.followsWithoutButton)
        QSKIP("this system's move follows the pointer with no button held, until a click or Escape");
    QString error = this->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Pratlux &pratlux = *m_pratlux;
    error = pratlux.showCredits(creditsShown);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Each drag from the same place, whatever the drags before it did.
    const QPoint home(200, 150);
    m_desktop.sendToWindowManager(pratlux.window(), "_NET_MOVERESIZE_WINDOW",
                                  {(1 << 8) | (1 << 9) | (2 << 12), quint32(home.x()), quint32(home.y()), 0, 0});
    QTRY_COMPARE(pratlux.rect().topLeft(), home);

    const QPoint from = pratlux.toGlobal(start);
    const QPoint before = pratlux.rect().topLeft();
    QList<QPoint> offsets{before - (from + step)};
    if (system.mayBeginAtPress)
        offsets << before - from;
    const auto offsetNow = [&] { return pratlux.rect().topLeft() - m_desktop.pointer(); };
    const auto keepsOffset = [&] {
        return std::any_of(offsets.begin(), offsets.end(), [&](QPoint offset) { return near(offsetNow(), offset); });
    };

    error = m_desktop.dragFrom(from, buttonHeld, step, StepCount);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (moves) {
        QTRY_VERIFY2(keepsOffset() && pratlux.rect().topLeft() != before,
                     qPrintable(QStringLiteral("dragging from %1: the window's offset from the pointer is %2, "
                                               "not %3 as at the first move; %4")
                                    .arg(e2e::text(from), e2e::text(offsetNow()), e2e::text(offsets[0]),
                                         pratlux.describe())));
    } else {
        QTest::qWait(SettleMs);
        QVERIFY2(pratlux.rect().topLeft() == before,
                 qPrintable(QStringLiteral("moving from %1 moved the window from %2; %3")
                                .arg(e2e::text(from), e2e::text(before), pratlux.describe())));
    }

    if (buttonHeld) {
        error = m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QTest::qWait(SettleMs);
    const QPoint released = pratlux.rect().topLeft();
    if (moves)
        QVERIFY2(keepsOffset(), qPrintable(pratlux.describe()));
    if (system.followsWithoutButton) {
        // Every MouseMove over a drag region asks for a move, and there a
        // move begun with no button held follows the pointer until a click or
        // Escape. Escape takes such a move back to where it began; the window
        // stays where the button went up.
        error = m_pratlux->keys({QStringLiteral("Escape")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(Corner.x()), QString::number(Corner.y())});
    } else {
        error = m_desktop.xdotool(pointerSteps(QPoint(-3, 2), 20));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(SettleMs);
    QVERIFY2(pratlux.rect().topLeft() == released,
             qPrintable(QStringLiteral("after the release the window followed the pointer from %1; %2")
                            .arg(e2e::text(released), pratlux.describe())));
}

void BoardTest::quitControl_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("creditsShown");
    QTest::newRow("the word Avsluta") << place::QuitWord << true;
    QTest::newRow("left of the word, credits hidden") << QPoint(633, 12) << false;
    QTest::newRow("above the word") << QPoint(656, 3) << true;
}

void BoardTest::quitControl()
{
    QFETCH(QPoint, at);
    QFETCH(bool, creditsShown);
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(creditsShown);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->clickAt(at);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QProcess &process = m_pratlux->child().process();
    // The program ends at once; how soon is bench_quit's to measure. Still
    // running after this long, it hangs.
    QVERIFY2(process.waitForFinished(10000), qPrintable(QStringLiteral("still running after a click; ") + m_pratlux->describe()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void BoardTest::keyboard_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("plays");

    // The focus starts on the credits picture (tab index 0); the two title
    // bar boxes follow (1, 2), then the phrase buttons from tab index 7 up.
    // Space on a picture box presses nothing.
    const QString tab = QStringLiteral("Tab"), space = QStringLiteral("space");
    QTest::newRow("first phrase button") << QStringList{space, tab, space, tab, tab, space} << "droger.wav";
    QTest::newRow("next by tab index") << QStringList{tab, tab, tab, tab, space} << "ol.wav";
    const PhraseButton &last = *std::max_element(phraseButtons.begin(), phraseButtons.end(),
                                                 [](const PhraseButton &a, const PhraseButton &b) { return a.tabIndex < b.tabIndex; });
    QTest::newRow("Shift+Tab round to the last") << QStringList{QStringLiteral("shift+Tab"), space}
                                                 << QString::fromLatin1(last.file);
    QTest::newRow("round again to the first")
        << QStringList{QStringLiteral("shift+Tab"), tab, tab, tab, tab, space} << "droger.wav";
}

void BoardTest::keyboard()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, plays);
    QString error = start(Recordings::Tones, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->activate();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->keys(keys);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList opened;
    QTRY_VERIFY2((opened += m_opened->take(), !opened.isEmpty()), qPrintable(m_pratlux->describe()));
    QTest::qWait(AnswerMs);
    opened += m_opened->take();
    QCOMPARE(opened, QStringList{plays});
}

void BoardTest::badRecordings_data()
{
    QTest::addColumn<Recordings>("recordings");
    QTest::newRow("no data folder") << Recordings::NoDataFolder;
    QTest::newRow("skratt2.wav empty") << Recordings::EmptyFile;
    QTest::newRow("skratt2.wav a folder") << Recordings::Folder;
}

// A click on a recording that cannot play plays nothing, shows nothing and
// leaves the window working.
void BoardTest::badRecordings()
{
    QFETCH(Recordings, recordings);
    QString error = start(recordings, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    takeHeard();
    for (int click = 0; click < 2; ++click) {
        error = m_pratlux->clickAt(place::Skratt2);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QTest::qWait(1000);
    QVERIFY2(m_pratlux->child().isRunning(), qPrintable(m_pratlux->child().describe()));
    QByteArray windows;
    error = m_desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                               QString::number(m_pratlux->child().process().processId())},
                              &windows);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(windows.trimmed(), QByteArray::number(m_pratlux->window()));
    const QList<qint16> heard = takeHeard();
    const int loudest = heard.isEmpty() ? 0 : qAbs(*std::max_element(heard.begin(), heard.end(), [](qint16 a, qint16 b) {
        return qAbs(int(a)) < qAbs(int(b));
    }));
    QVERIFY2(loudest < 100, qPrintable(QStringLiteral("something plays: the loudest sample is %1").arg(loudest)));

    error = m_pratlux->showCredits(true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QProcess &process = m_pratlux->child().process();
    error = m_pratlux->clickAt(place::QuitWord);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(process.state() == QProcess::NotRunning, "the quit control no longer works");
}

bool BoardTest::showsFocus(const char *name) const
{
    // The top line of the rectangle, where the caption never reaches.
    const QRect button = placeOf(name);
    const QPoint left = m_pratlux->toGlobal(button.topLeft() + QPoint(3, 3));
    const QList<Rgb> line = m_desktop.pixels(QRect(left, QSize(button.width() - 6, 1)));
    const Rgb face = m_desktop.pixel(m_pratlux->toGlobal(button.topLeft() + QPoint(2, 2))).value_or(Rgb{});
    const auto dots = std::count_if(line.begin(), line.end(),
                                    [&](Rgb c) { return brightness(face) - brightness(c) > 150; });
    return !line.isEmpty() && dots >= line.size() / 4;
}

// The phrase button that has the focus shows the dotted rectangle, and no
// other does; it goes with the focus.
void BoardTest::focusRectangle()
{
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The click gives the window the focus as well.
    error = m_pratlux->clickAt(middleOf("Command50"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(Corner.x()), QString::number(Corner.y())});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(showsFocus("Command50"), "\"Skratt 2\", clicked, shows no focus rectangle");
    for (const char *other : {"skit4", "Command6", "Command8"})
        QVERIFY2(!showsFocus(other), other);

    error = m_pratlux->keys({QStringLiteral("Tab")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(!showsFocus("Command50"), "the focus rectangle stays on \"Skratt 2\" after Tab");
}

std::array<Rgb, 4> BoardTest::edges(const char *name) const
{
    const QRect b = placeOf(name);
    const int midX = b.x() + b.width() / 2, midY = b.y() + b.height() / 2;
    std::array<Rgb, 4> colours;
    const QPoint points[] = {{midX, b.y()}, {b.x(), midY}, {midX, b.bottom()}, {b.right(), midY}};
    for (int i = 0; i < 4; ++i)
        colours[i] = m_desktop.pixel(m_pratlux->toGlobal(points[i])).value_or(Rgb{});
    return colours;
}

// A phrase button is drawn sunken while the button is held on it, its top
// and left edges darker than its bottom and right, and raised again once the
// button goes up.
void BoardTest::heldButton()
{
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto sunken = [&] {
        const std::array<Rgb, 4> e = edges("skit4");
        return brightness(e[0]) < brightness(e[2]) && brightness(e[1]) < brightness(e[3]);
    };
    const auto raised = [&] {
        const std::array<Rgb, 4> e = edges("skit4");
        return brightness(e[0]) > brightness(e[2]) && brightness(e[1]) > brightness(e[3]);
    };
    const auto seen = [&] {
        QStringList colours;
        for (Rgb c : edges("skit4"))
            colours << text(c);
        return QStringLiteral("top, left, bottom, right: ") + colours.join(QStringLiteral(", "));
    };
    QTRY_VERIFY2(raised(), qPrintable(seen()));

    const QPoint at = m_pratlux->toGlobal(middleOf("skit4"));
    error = m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                               QStringLiteral("mousedown"), QStringLiteral("1")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(sunken(), qPrintable(QStringLiteral("held: ") + seen()));
    error = m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(raised(), qPrintable(QStringLiteral("released: ") + seen()));
}

// "Saker && Ting" is drawn "Saker & Ting". The two builds draw the title
// font a little apart, so the caption is read by its shape: three words,
// the middle one, a lone "&", narrower than 0.4 of "Saker", where "&&" would
// be more than half of it.
void BoardTest::ampersandCaption()
{
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.xdotool({QStringLiteral("mousemove"), QString::number(Corner.x()), QString::number(Corner.y())});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QRect label = placeOf("Label5");
    const QRect scan(m_pratlux->toGlobal(label.topLeft()), QSize(2 * label.width(), label.height()));
    // Runs of columns with ink, the caption's grey on the light grey band;
    // a gap of 3 pixels or more parts two words.
    QList<std::pair<int, int>> words;
    QString columns;
    const auto read = [&] {
        const QList<Rgb> pixels = m_desktop.pixels(scan);
        words.clear();
        columns.clear();
        int gap = 3;
        for (int x = 0; x < scan.width() && !pixels.isEmpty(); ++x) {
            bool ink = false;
            for (int y = 0; y < scan.height(); ++y)
                ink = ink || brightness(pixels[y * scan.width() + x]) < 3 * 176;
            columns += ink ? QLatin1Char('#') : QLatin1Char('.');
            if (ink && gap >= 3)
                words.append({x, x});
            if (ink)
                words.last().second = x;
            gap = ink ? 0 : gap + 1;
        }
        return words.size() == 3;
    };
    QTRY_VERIFY2(read(), qPrintable(QStringLiteral("not three words: ") + columns));
    const int saker = words[0].second - words[0].first + 1, middle = words[1].second - words[1].first + 1;
    QVERIFY2(10 * middle < 4 * saker,
             qPrintable(QStringLiteral("the middle word is %1 pixels wide, \"Saker\" %2: ").arg(middle).arg(saker)
                        + columns));
}

void BoardTest::atScale_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("125 %") << 1.25;
    QTest::newRow("150 %") << 1.5;
    QTest::newRow("200 %") << 2.0;
}

// On a screen set to a larger size from the start. One start for each scale.
void BoardTest::atScale()
{
    QFETCH(double, factor);
    QString error = m_build->setScale(factor);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_scale = factor;
    // The scenarios after this one are at 100 % again, however it ends.
    const auto atOne = qScopeGuard([this] {
        stop();
        m_scale = 1;
        m_build->setScale(1);
    });
    error = start(Recordings::Tones, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    checkScaled(factor);
}

// The window moved from a screen at 100 % to one at 150 %: placed, drawn
// and hit at the new scale as if it had started there.
void BoardTest::scaleChange()
{
    QString error = start(Recordings::Tones, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto atOne = qScopeGuard([this] {
        stop();
        m_scale = 1;
    });
    QString skip;
    error = m_build->changeScale(m_desktop, 1.5, skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_scale = 1.5;
    m_pratlux->setScale(m_scale);
    checkScaled(m_scale);
}

void BoardTest::checkScaled(double factor)
{
    const auto edge = [factor](int position) { return int(std::floor(position * factor + 0.5)); };
    const QSize inside(edge(InsideSize.width()), edge(InsideSize.height()));
    QSize outer;
    const auto sizes = [&] {
        return QStringLiteral("the window is %1 x %2, its inside %3 x %4 at this scale")
            .arg(outer.width()).arg(outer.height()).arg(inside.width()).arg(inside.height());
    };
    const auto sizeRight = [&] {
        outer = m_pratlux->rect().size();
        if (m_build->frameScales())
            return outer == QSize(edge(OuterSize.width()), edge(OuterSize.height()));
        // The same frame on every side, at least as wide as at 100 %.
        const QSize frame = outer - inside;
        return frame.width() == frame.height() && frame.width() % 2 == 0 && frame.width() >= 2 * FrameWidth;
    };
    QTRY_VERIFY2(sizeRight(), qPrintable(sizes()));

    QStringList wrong;
    QTRY_VERIFY2((wrong = wrongLook(true)).isEmpty(), qPrintable(sizes() + QStringLiteral("\n") + wrong.join(QStringLiteral("\n"))));
    QString error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2((wrong = wrongLook(false)).isEmpty(), qPrintable(sizes() + QStringLiteral("\n") + wrong.join(QStringLiteral("\n"))));

    takeHeard();
    m_heard.clear();
    error = clickSkratt2AndHear();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

QTEST_GUILESS_MAIN(BoardTest)
#include "tst_e2e_board.moc"// Assistive technology, in one start of the program: the window and its
// items as the table says; the credits picture pressed away and shown again
// through "Om Programmet", each change told; a phrase button pressed and
// heard whole; Tab moving the focus to the next button in tab order, told as
// it goes; "Avsluta" ending the program.
void BoardTest::accessibility()
{
    const std::unique_ptr<AccessibleView> view = m_build->accessibleView();
    QVERIFY2(view, "this build has no way to reach the window's accessibility");
    QString error = view->open(m_desktop);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_added = view->environment();
    error = start(Recordings::Tones, Start::Fresh);
    m_added = {};
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = view->attach(*m_pratlux);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const AccessibleView::Walk walk = view->walk(error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(walk.name, expected::windowName());
    QCOMPARE(walk.items, expected::lines());

    view->events();
    error = view->press(expected::CreditsPicture);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(m_pratlux->credits(), Pratlux::Credits::Hidden);
    QTRY_VERIFY(!view->isShown(expected::CreditsPicture));
    QStringList events;
    QTRY_VERIFY2((events += view->events(), events.contains(QStringLiteral("hidden ") + expected::CreditsPicture)),
                 qPrintable(events.join(QStringLiteral(", "))));

    // "Bli" through its action, heard from its first piece to its last: its
    // recording a phrase that the piece-by-piece comparison tells apart.
    const QByteArray recording = phraseWav(SoundServer::Rate, 1600, 7);
    QFile bli(QDir(m_copy->dataFolder()).filePath(QStringLiteral("bli.wav")));
    QVERIFY(bli.open(QIODevice::WriteOnly | QIODevice::Truncate) && bli.write(recording) == recording.size());
    bli.close();
    const std::vector<double> reference = recordingAt(recording, SoundServer::Rate, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const qint64 from = m_sound.bytesRecorded();
    error = view->press(QStringLiteral("Bli"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The recording and two seconds more, then compared once: a search
    // through a long capture is slow.
    const qint64 frames = qint64(reference.size()) + 2 * SoundServer::Rate;
    QTRY_VERIFY_WITH_TIMEOUT(m_sound.bytesRecorded() >= from + frames * SoundServer::FrameBytes, 30000);
    const PieceComparison heard
        = comparePieces(m_sound.capture().since(from), SoundServer::Channels, SoundServer::Rate, reference);
    // The Windows build hands the file to the system's own winmm; Wine 10's
    // now and then leaves out part of a sound's last 50 ms, which the program
    // has no say in. There the last piece alone may be missing.
    const bool systemPlays = m_build->soundWay() != QLatin1String("libpulse");
    const bool onlyTheTail = heard.started && heard.broken.size() == 1 && heard.broken.front() == heard.pieces - 1;
    QVERIFY2(heard.whole() || (systemPlays && onlyTheTail), qPrintable(heard.describe()));

    view->events();
    error = view->press(expected::About);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(m_pratlux->credits(), Pratlux::Credits::Shown);
    QTRY_VERIFY(view->isShown(expected::CreditsPicture));
    events.clear();
    QTRY_VERIFY2((events += view->events(), events.contains(QStringLiteral("shown ") + expected::CreditsPicture)),
                 qPrintable(events.join(QStringLiteral(", "))));

    // The focus, from "Skratt 2" on with Tab.
    error = m_pratlux->activate();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = view->focus(QStringLiteral("Skratt 2"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    events.clear();
    QTRY_VERIFY2((events += view->events(), events.contains(QStringLiteral("focus Skratt 2"))),
                 qPrintable(events.join(QStringLiteral(", "))));
    std::vector<PhraseButton> inTabOrder(phraseButtons.begin(), phraseButtons.end());
    std::sort(inTabOrder.begin(), inTabOrder.end(),
              [](const PhraseButton &a, const PhraseButton &b) { return a.tabIndex < b.tabIndex; });
    const auto skratt2 = std::find_if(inTabOrder.begin(), inTabOrder.end(), [](const PhraseButton &b) {
        return QLatin1String(b.name) == QLatin1String("Command50");
    });
    QVERIFY(skratt2 != inTabOrder.end() && skratt2 + 1 != inTabOrder.end());
    const QString next = QStringLiteral("focus ") + QString::fromUtf8((skratt2 + 1)->caption);
    events.clear();
    error = m_pratlux->keys({QStringLiteral("Tab")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2((events += view->events(), events.contains(next)), qPrintable(events.join(QStringLiteral(", "))));

    error = view->press(expected::Quit);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pratlux->child().isRunning(), 20000);
    QCOMPARE(m_pratlux->child().process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_pratlux->child().process().exitCode(), 0);
    stop();
}


