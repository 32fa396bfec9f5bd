// The Windows build end to end under Wine, on a real X server with openbox
// and a private PulseAudio server, driven with the real pointer and keyboard:
// what the window shows, the credits picture, what a click plays and how the
// next cuts it off, the drag regions, the quit and about controls, the
// keyboard, and recordings that are missing or broken.

#include "wine.h"

#include <QTest>

#include <algorithm>
#include <memory>

using namespace e2e;
using namespace testsupport;

namespace {

QString text(Rgb c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue);
}

// xdotool arguments that move the pointer `count` times by `step`, a little
// apart, as a hand does.
QStringList steps(QPoint step, int count)
{
    QStringList arguments;
    for (int i = 0; i < count; ++i) {
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(step.x())
                  << QString::number(step.y()) << QStringLiteral("sleep") << QStringLiteral("0.01");
    }
    return arguments;
}

constexpr int AnswerMs = 500;
constexpr int SettleMs = 300;

// Two recordings told apart by their pitch.
constexpr double Skratt2Tone = 1000;
constexpr double Skratt3Tone = 1500;
constexpr QPoint Skratt3(624, 183);
// A tone is heard when it holds most of what plays.
constexpr double Heard = 0.5;
constexpr double Absent = 0.05;
// 50 ms at the sink's rate: long enough to tell 1000 Hz from 1500 Hz.
constexpr int Block = wine::SoundServer::Rate / 20;

enum class Recordings { Tones, NoDataFolder, EmptyFile, Folder };

} // namespace

class TestWinBoard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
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

private:
    // Starts the program from a folder of its own whose recordings are as
    // `recordings` says; Tones puts a tone of its own pitch in place of
    // "Skratt 2" and of "Skratt 3". A program already running with those
    // recordings is used as it is, unless `fresh` asks for a new start.
    // Empty on success.
    enum class Start { Reuse, Fresh };
    QString start(Recordings recordings = Recordings::Tones, Start fresh = Start::Reuse);
    void stop();
    // The share of `tone` in each 50 ms block heard since the last call.
    QList<double> heardSince(double tone);
    QString dragFrom(QPoint from, bool press, QPoint step);

    wine::Prefix m_prefix;
    Desktop m_desktop;
    wine::SoundServer m_sound;
    std::unique_ptr<wine::ProgramFolder> m_folder;
    std::unique_ptr<testsupport::OpenWatch> m_opened;
    std::unique_ptr<Pratlux> m_pratlux;
    Recordings m_recordings = Recordings::Tones;
    QList<qint16> m_heard;
};

void TestWinBoard::initTestCase()
{
    QString error = m_prefix.open();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_sound.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Each case starts a program only where it needs one of its own: a start
// under Wine takes seconds. A failed case leaves nothing to the next.
void TestWinBoard::cleanup()
{
    m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    if (QTest::currentTestFailed())
        stop();
}

void TestWinBoard::stop()
{
    m_pratlux.reset();
    m_prefix.endAll();
    m_opened.reset();
    m_folder.reset();
}

QString TestWinBoard::start(Recordings recordings, Start fresh)
{
    if (fresh == Start::Reuse && m_pratlux && m_pratlux->child().isRunning() && m_recordings == recordings) {
        if (m_opened)
            m_opened->take();
        return {};
    }
    stop();
    m_recordings = recordings;
    m_folder = std::make_unique<wine::ProgramFolder>();
    QString error = m_folder->make();
    if (!error.isEmpty())
        return error;
    const QDir data(m_folder->dataFolder());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile::remove(data.filePath(name));
        QFile file(data.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    switch (recordings) {
    case Recordings::Tones:
        if (!write(QStringLiteral("skratt2.wav"), wine::toneWav(Skratt2Tone, 4000))
            || !write(QStringLiteral("skratt3.wav"), wine::toneWav(Skratt3Tone, 4000)))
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
        m_opened = std::make_unique<testsupport::OpenWatch>(data.path());
        if (!m_opened->isValid())
            return QStringLiteral("cannot watch %1").arg(data.path());
    }
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    return wine::startProgram(*m_pratlux, m_prefix, m_folder->program(), m_sound.clientEnvironment());
}

QList<double> TestWinBoard::heardSince(double tone)
{
    m_heard += m_sound.take();
    QList<double> shares;
    qsizetype at = 0;
    for (; at + Block <= m_heard.size(); at += Block)
        shares.append(wine::toneShare(m_heard.mid(at, Block), tone));
    m_heard.remove(0, at);
    return shares;
}

void TestWinBoard::look_data()
{
    QTest::addColumn<bool>("creditsShown");
    QTest::newRow("credits shown") << true;
    QTest::newRow("credits hidden") << false;
}

// Probes of the title bar, the bottom stripes and, with the credits picture
// away, the frames, bands and a phrase button.
void TestWinBoard::look()
{
    QFETCH(bool, creditsShown);
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(creditsShown);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Out of the way of what is looked at.
    error = m_desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1015")});
    QVERIFY2(error.isEmpty(), qPrintable(error));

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
    const auto matches = [](Rgb c, Rgb wanted) {
        return qAbs(c.red - wanted.red) <= 8 && qAbs(c.green - wanted.green) <= 8 && qAbs(c.blue - wanted.blue) <= 8;
    };
    QStringList wrong;
    const auto look = [&] {
        wrong.clear();
        for (const Probe &probe : probes) {
            if (probe.onlyWithoutCredits && creditsShown)
                continue;
            const Rgb seen = m_desktop.pixel(m_pratlux->toGlobal(probe.at)).value_or(Rgb{-1, -1, -1});
            if (!matches(seen, probe.colour))
                wrong << QStringLiteral("%1 at %2 is %3, not %4")
                             .arg(QString::fromUtf8(probe.what), text(probe.at), text(seen), text(probe.colour));
        }
        return wrong.isEmpty();
    };
    QTRY_VERIFY2(look(), qPrintable(wrong.join(QStringLiteral("\n"))));
}

// Shown at start; a click on it hides it, "Om Programmet" shows it again and
// a second time leaves it shown; while shown it takes the clicks meant for
// the phrase buttons beneath it.
void TestWinBoard::creditsPicture()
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

    error = pratlux.clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(pratlux.credits(), Pratlux::Credits::Hidden);
    QTest::qWait(AnswerMs);
    QCOMPARE(m_opened->take(), QStringList());
}

// "Skratt 2" is heard as its recording; "Skratt 3" clicked while it plays
// cuts it off and is heard in its place.
void TestWinBoard::clickIsHeardAndCutOff()
{
    QString error = start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(AnswerMs);
    const QList<double> before = heardSince(Skratt2Tone);
    QVERIFY2(!before.isEmpty(), "the sink delivers nothing");
    QVERIFY2(*std::max_element(before.begin(), before.end()) < Absent, "the tone plays before the click");

    error = m_pratlux->clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int skratt2Blocks = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            for (double share : heardSince(Skratt2Tone))
                skratt2Blocks += share > Heard ? 1 : 0;
            return skratt2Blocks >= 6;
        }(),
        qPrintable(QStringLiteral("\"Skratt 2\" is not heard; %1%2").arg(m_pratlux->child().describe(), m_sound.state())),
        10000);

    error = m_pratlux->clickAt(Skratt3);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The first blocks after the click may hold the end of the one and the
    // start of the other; from the first block of the new tone on, nothing
    // of the old.
    QList<qint16> after;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            m_heard += m_sound.take();
            for (qsizetype at = 0; at + Block <= m_heard.size(); at += Block) {
                if (wine::toneShare(m_heard.mid(at, Block), Skratt3Tone) > Heard) {
                    after = m_heard.mid(at);
                    return true;
                }
            }
            return false;
        }(),
        "\"Skratt 3\" is not heard", 10000);
    QTest::qWait(1000);
    m_heard = after + m_sound.take();
    const QList<qint16> played = m_heard;
    const QList<double> oldTone = heardSince(Skratt2Tone);
    m_heard = played;
    const QList<double> newTone = heardSince(Skratt3Tone);
    QVERIFY2(newTone.size() >= 15, qPrintable(QStringLiteral("%1 ms heard").arg(newTone.size() * 50)));
    QStringList shares;
    for (int i = 0; i < newTone.size(); ++i)
        shares << QStringLiteral("%1/%2").arg(oldTone[i], 0, 'f', 2).arg(newTone[i], 0, 'f', 2);
    const QString heard = QStringLiteral("; the shares of the two tones in each 50 ms: ") + shares.join(QLatin1Char(' '));
    for (int i = 0; i < newTone.size(); ++i) {
        QVERIFY2(oldTone[i] < Absent,
                 qPrintable(QStringLiteral("\"Skratt 2\" still heard %1 ms after \"Skratt 3\" began").arg(i * 50) + heard));
    }
    // On a busy machine Wine now and then delivers a stretch late, and the
    // sink, on the system clock, plays silence in its place.
    const auto newHeard = std::count_if(newTone.begin(), newTone.end(), [](double share) { return share > Heard; });
    QVERIFY2(2 * newHeard >= newTone.size(), qPrintable(QStringLiteral("\"Skratt 3\" is hardly heard") + heard));
}

QString TestWinBoard::dragFrom(QPoint from, bool press, QPoint step)
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())};
    if (press)
        arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    QString error = m_desktop.xdotool(arguments + steps(step, 1));
    if (!error.isEmpty())
        return error;
    QTest::qWait(AnswerMs);
    return m_desktop.xdotool(steps(step, 39));
}

void TestWinBoard::drag_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<bool>("creditsShown");
    QTest::addColumn<bool>("moves");
    QTest::newRow("title words") << place::Title << true << true;
    QTest::newRow("inner title bar (Image7)") << place::TitleBarInner << true << true;
    QTest::newRow("bottom strip, credits shown") << QPoint(300, 535) << true << true;
    QTest::newRow("bottom strip, top row, credits hidden") << QPoint(300, 523) << false << true;
    QTest::newRow("gap between the title regions") << QPoint(170, 20) << true << false;
    QTest::newRow("bare title bar before the controls") << QPoint(610, 10) << true << false;
}

// Pressed on a drag region and moved, the window follows the pointer and
// stays where the button went up. The system's move starts from where the
// pointer is when the program asks for it: at the press or one step later.
void TestWinBoard::drag()
{
    QFETCH(QPoint, start);
    QFETCH(bool, creditsShown);
    QFETCH(bool, moves);
    QString error = this->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Pratlux &pratlux = *m_pratlux;
    error = pratlux.showCredits(creditsShown);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QPoint step(3, 2);
    const QPoint from = pratlux.toGlobal(start);
    const QPoint before = pratlux.rect().topLeft();
    const QPoint offsets[] = {before - from, before - (from + step)};
    const auto offsetNow = [&] { return pratlux.rect().topLeft() - m_desktop.pointer(); };
    const auto keepsOffset = [&] { return near(offsetNow(), offsets[0]) || near(offsetNow(), offsets[1]); };
    error = dragFrom(from, true, step);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (moves) {
        QTRY_VERIFY2(keepsOffset() && pratlux.rect().topLeft() != before,
                     qPrintable(QStringLiteral("dragging from %1: the window's offset from the pointer is %2, not %3; %4")
                                    .arg(text(from), text(offsetNow()), text(offsets[1]), pratlux.describe())));
    } else {
        QTest::qWait(SettleMs);
        QVERIFY2(pratlux.rect().topLeft() == before,
                 qPrintable(QStringLiteral("moving from %1 moved the window; %2").arg(text(from), pratlux.describe())));
    }

    error = m_desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(SettleMs);
    const QPoint released = pratlux.rect().topLeft();
    if (moves)
        QVERIFY2(keepsOffset(), qPrintable(pratlux.describe()));
    // Every MouseMove over a drag region asks for a move, button or not, and
    // a move begun with no button held follows the pointer until a click or
    // Escape: that is the system's way. Escape takes such a move back to
    // where it began; the window stays where the button went up.
    error = m_pratlux->keys({QStringLiteral("Escape")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("1270"), QStringLiteral("1015")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTest::qWait(SettleMs);
    QVERIFY2(pratlux.rect().topLeft() == released,
             qPrintable(QStringLiteral("after the release the window followed the pointer from %1; %2")
                            .arg(text(released), pratlux.describe())));
}

void TestWinBoard::quitControl_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("creditsShown");
    QTest::newRow("the word Avsluta") << place::QuitWord << true;
    QTest::newRow("left of the word, credits hidden") << QPoint(633, 12) << false;
    QTest::newRow("above the word") << QPoint(656, 3) << true;
}

void TestWinBoard::quitControl()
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
    QVERIFY2(process.waitForFinished(10000), qPrintable(QStringLiteral("still running after a click; ") + m_pratlux->describe()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
}

void TestWinBoard::keyboard_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("plays");

    // The focus starts on the credits picture (tab index 0); the two title
    // bar boxes follow (1, 2), then the phrase buttons from tab index 7 up.
    // Space on a picture box presses nothing.
    const QString tab = QStringLiteral("Tab"), space = QStringLiteral("space");
    QTest::newRow("first phrase button") << QStringList{space, tab, space, tab, tab, space} << "droger.wav";
    QTest::newRow("next by tab index") << QStringList{tab, tab, tab, tab, space} << "ol.wav";
    QTest::newRow("Shift+Tab round to the last") << QStringList{QStringLiteral("shift+Tab"), space} << "bli.wav";
}

void TestWinBoard::keyboard()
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
    opened.removeDuplicates();
    QCOMPARE(opened, QStringList{plays});
}

void TestWinBoard::badRecordings_data()
{
    QTest::addColumn<Recordings>("recordings");
    QTest::newRow("no data folder") << Recordings::NoDataFolder;
    QTest::newRow("skratt2.wav empty") << Recordings::EmptyFile;
    QTest::newRow("skratt2.wav a folder") << Recordings::Folder;
}

// A click on a recording that cannot play plays nothing, shows nothing and
// leaves the window working.
void TestWinBoard::badRecordings()
{
    QFETCH(Recordings, recordings);
    QString error = start(recordings, Start::Fresh);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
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

    error = m_pratlux->showCredits(true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QProcess &process = m_pratlux->child().process();
    error = m_pratlux->clickAt(place::QuitWord);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY2(process.state() == QProcess::NotRunning, "the quit control no longer works");
}

QTEST_GUILESS_MAIN(TestWinBoard)
#include "tst_win_board.moc"
