// The credits picture and the keyboard with the real pointer and keyboard
// under a real window manager. What plays is seen from outside: the program
// runs from a folder of its own, and the recordings it opens there are
// watched.

#include "openwatch.h"
#include "x11desktop.h"

#include <QTest>

#include <memory>

using namespace e2e;
using testsupport::OpenWatch;

class InputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void creditsPicture();
    void keyboard_data();
    void keyboard();

private:
    Desktop m_desktop;
    ProgramCopy m_copy;
    std::unique_ptr<OpenWatch> m_opened;
    std::unique_ptr<Pratlux> m_pratlux;
};

void InputTest::initTestCase()
{
    QString error = m_copy.make();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void InputTest::init()
{
    m_opened = std::make_unique<OpenWatch>(m_copy.dataFolder());
    QVERIFY(m_opened->isValid());
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    const QString error = m_pratlux->start(m_copy.program());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_opened->take(), QStringList());
}

void InputTest::cleanup()
{
    m_pratlux.reset();
    m_opened.reset();
}

// Shown at start; a click on it hides it, "Om Programmet" shows it again and
// a second time leaves it shown; while shown it takes the clicks meant for the
// phrase buttons beneath it.
void InputTest::creditsPicture()
{
    Pratlux &pratlux = *m_pratlux;
    QCOMPARE(pratlux.credits(), Pratlux::Credits::Shown);

    QString error = pratlux.clickAt(place::CreditsPicture);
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

    error = pratlux.clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList opened;
    QTRY_VERIFY((opened += m_opened->take(), !opened.isEmpty()));
    QCOMPARE(opened, QStringList{QStringLiteral("skratt2.wav")});
}

void InputTest::keyboard_data()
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
    QTest::newRow("round again to the first")
        << QStringList{QStringLiteral("shift+Tab"), tab, tab, tab, tab, space} << "droger.wav";
}

void InputTest::keyboard()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, plays);
    QString error = m_pratlux->activate();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->keys(keys);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList opened;
    QTRY_VERIFY((opened += m_opened->take(), !opened.isEmpty()));
    QCOMPARE(opened, QStringList{plays});
}

QTEST_GUILESS_MAIN(InputTest)
#include "tst_e2e_input.moc"
