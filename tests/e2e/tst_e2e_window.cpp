// The window as the window manager has it under a real X server and
// openbox: the actions it offers, the caption and class, and its Close. The
// frame, size hints, taskbar button and the quit control are among the
// scenarios of tst_e2e_board.

#include "x11desktop.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace e2e;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowManagerCannotResize();
    void emptyCaptionKnownClass();
    void windowManagerClose_data();
    void windowManagerClose();

private:
    QString atomNames(const QList<quint32> &atoms) const;

    Desktop m_desktop;
    std::unique_ptr<Pratlux> m_pratlux;
};

void WindowTest::initTestCase()
{
    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void WindowTest::init()
{
    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    const QString error = m_pratlux->start(qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/pratlux"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void WindowTest::cleanup()
{
    m_pratlux.reset();
}

QString WindowTest::atomNames(const QList<quint32> &atoms) const
{
    QStringList names;
    for (quint32 atom : atoms)
        names << m_desktop.atomName(atom);
    return names.join(QStringLiteral(", "));
}

// The size hints fix the size (tst_e2e_board sees them), so openbox neither
// offers a resize nor does one when asked; it still moves the window when
// asked.
void WindowTest::windowManagerCannotResize()
{
    const xcb_window_t window = m_pratlux->window();
    const QList<quint32> allowed = m_desktop.property(window, "_NET_WM_ALLOWED_ACTIONS");
    QVERIFY2(allowed.contains(m_desktop.atom("_NET_WM_ACTION_MOVE")), qPrintable(atomNames(allowed)));
    for (const char *action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        QVERIFY2(!allowed.contains(m_desktop.atom(action)), qPrintable(atomNames(allowed)));

    // _NET_MOVERESIZE_WINDOW from a pager: x, y, width and height given.
    const QRect asked(100, 120, 900, 700);
    const quint32 flags = (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (2 << 12);
    m_desktop.sendToWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                                  {flags, quint32(asked.x()), quint32(asked.y()), quint32(asked.width()),
                                   quint32(asked.height())});
    QTRY_COMPARE(m_pratlux->rect().topLeft(), asked.topLeft());
    QCOMPARE(m_pratlux->rect().size(), OuterSize);
}

// Task switchers show the caption, which is empty, not the program's name;
// docks find the desktop entry by the window's class.
void WindowTest::emptyCaptionKnownClass()
{
    const xcb_window_t window = m_pratlux->window();
    // The icon is set after the first frame, the last thing the start does
    // to the window.
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.property(window, "_NET_WM_ICON").isEmpty(), 10000);
    for (const char *name : {"_NET_WM_NAME", "WM_NAME"}) {
        const std::optional<QByteArray> caption = m_desktop.bytes(window, name);
        QVERIFY2(caption, name);
        QVERIFY2(caption->isEmpty(),
                 qPrintable(QStringLiteral("%1 is \"%2\"").arg(QLatin1String(name), QString::fromUtf8(*caption))));
    }

    // WM_CLASS: the instance name, then the class, each ended by a zero.
    const QList<QByteArray> wmClass = m_desktop.bytes(window, "WM_CLASS").value_or(QByteArray()).split('\0');
    QVERIFY2(wmClass.size() == 3 && !wmClass[1].isEmpty(), "no WM_CLASS");
    QFile entry(qEnvironmentVariable("PRATLUX_SOURCE_DIR") + QStringLiteral("/assets/icon/v.w.r.q.pratlux.desktop"));
    QVERIFY2(entry.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(entry.fileName()));
    QByteArrayList startupClass;
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("StartupWMClass="))
            startupClass << line.mid(qstrlen("StartupWMClass="));
    }
    QCOMPARE(startupClass, QByteArrayList{wmClass[1]});
}

void WindowTest::windowManagerClose_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Alt+F4, openbox's key for Close") << true;
    QTest::newRow("_NET_CLOSE_WINDOW from a pager") << false;
}

void WindowTest::windowManagerClose()
{
    QFETCH(bool, byKey);
    if (byKey) {
        QString error = m_pratlux->activate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = m_pratlux->keys({QStringLiteral("alt+F4")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        constexpr quint32 fromPager = 2;
        m_desktop.sendToWindowManager(m_pratlux->window(), "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, fromPager, 0, 0, 0});
    }
    QProcess &process = m_pratlux->child().process();
    QVERIFY2(process.waitForFinished(10000), qPrintable(QStringLiteral("still running; ") + m_pratlux->describe()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(WindowTest)
#include "tst_e2e_window.moc"
