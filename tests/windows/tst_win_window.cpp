// The Windows build's window as the window manager has it, under Wine on a
// real X server with openbox: its outer size, no frame or title of the
// window manager's, no taskbar button, and a size that cannot be changed.

#include "wine.h"

#include <QTest>

#include <memory>

using namespace e2e;
using namespace testsupport;

class TestWinWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void outerSizeAndNoTaskbarButton();

private:
    wine::Prefix m_prefix;
    Desktop m_desktop;
    wine::ProgramFolder m_folder;
    std::unique_ptr<Pratlux> m_pratlux;
};

void TestWinWindow::initTestCase()
{
    QString error = m_prefix.open();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_folder.make();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestWinWindow::cleanup()
{
    m_pratlux.reset();
    m_prefix.endAll();
}

void TestWinWindow::outerSizeAndNoTaskbarButton()
{
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    const QString error = wine::startProgram(*m_pratlux, m_prefix, m_folder.program(), {}, Pratlux::Wait::Managed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const xcb_window_t window = m_pratlux->window();

    // The fixed dialog frame is the program's own, inside the outer size;
    // openbox adds nothing around it.
    QCOMPARE(m_desktop.property(window, "_NET_FRAME_EXTENTS"), QList<quint32>({0, 0, 0, 0}));
    const std::optional<QRect> client = m_desktop.windowRect(window);
    const std::optional<QRect> frame = m_desktop.frameRect(window);
    QVERIFY(client && frame);
    QCOMPARE(client->size(), OuterSize);
    QCOMPARE(*frame, *client);

    const QList<quint32> state = m_desktop.property(window, "_NET_WM_STATE");
    QVERIFY2(state.contains(m_desktop.atom("_NET_WM_STATE_SKIP_TASKBAR")), "the window has a taskbar button");

    // A window of fixed size: the minimum and maximum sizes are its own.
    const QList<quint32> hints = m_desktop.property(window, "WM_NORMAL_HINTS");
    QVERIFY2(hints.size() >= 9, "no WM_NORMAL_HINTS");
    constexpr quint32 minSize = 1 << 4, maxSize = 1 << 5;
    QCOMPARE(hints[0] & (minSize | maxSize), minSize | maxSize);
    QCOMPARE(QSize(int(hints[5]), int(hints[6])), OuterSize);
    QCOMPARE(QSize(int(hints[7]), int(hints[8])), OuterSize);
}

QTEST_GUILESS_MAIN(TestWinWindow)
#include "tst_win_window.moc"
