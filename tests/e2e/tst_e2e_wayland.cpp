// Wayland sessions, under Weston's headless backend: where XWayland gives an
// X server the program runs on X11, where every window behaviour holds;
// without one it runs natively on Wayland; a platform the user names wins.

#include "x11desktop.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::runCommand;

namespace {

enum class Platform { X11, Wayland };

// Weston with its headless backend on a runtime folder of its own, drawing
// with pixman so that its screen can be read back.
class Weston {
public:
    // Empty on success, else what failed.
    QString start(bool xwayland);
    // The environment of a client of this session, as a Wayland session
    // gives it: its Wayland socket, and XWayland's display when there is one.
    QProcessEnvironment environment() const;
    QString display() const { return m_display; }
    // The compositor's screen; empty on success.
    QString screenshot(QImage &image);

private:
    QString log() const;

    QTemporaryDir m_runtime;
    ChildProcess m_weston;
    QString m_display;
};

constexpr char SocketName[] = "pratlux-test";
// A display number no X server has: that of a session gone.
constexpr int GoneDisplay = 4093;

QString Weston::start(bool xwayland)
{
    if (!m_runtime.isValid())
        return QStringLiteral("no temporary folder: %1").arg(m_runtime.errorString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // The screenshooter answers only where the debugging protocol is on.
    QStringList arguments{QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                          QStringLiteral("--debug"), QStringLiteral("--idle-time=0"),
                          QStringLiteral("--width=1024"), QStringLiteral("--height=768"),
                          QStringLiteral("--socket=%1").arg(QLatin1String(SocketName)),
                          QStringLiteral("--log=%1").arg(m_runtime.filePath(QStringLiteral("weston.log")))};
    if (xwayland)
        arguments << QStringLiteral("--xwayland");
    QString error = m_weston.start(QStringLiteral("weston"), arguments, environment);
    if (!error.isEmpty())
        return error;
    // XWayland's display number is chosen by Weston and only written to its
    // log; Weston listens on it before it takes Wayland clients.
    static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    const bool ready = QTest::qWaitFor(
        [&] {
            if (!m_weston.isRunning())
                return true;
            if (!QFile::exists(m_runtime.filePath(QLatin1String(SocketName))))
                return false;
            if (!xwayland)
                return true;
            const QRegularExpressionMatch match = listening.match(log());
            m_display = match.captured(1);
            return match.hasMatch();
        },
        20000);
    if (!ready || !m_weston.isRunning())
        return QStringLiteral("Weston did not start: %1\n%2").arg(m_weston.describe(), log().right(2000));
    return {};
}

QString Weston::log() const
{
    QFile file(m_runtime.filePath(QStringLiteral("weston.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QProcessEnvironment Weston::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                             "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(SocketName));
    if (!m_display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), m_display);
    return environment;
}

QString Weston::screenshot(QImage &image)
{
    // weston-screenshooter writes its picture into the folder it runs in.
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setProcessEnvironment(environment());
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(15000) || shooter.exitCode() != 0)
        return QStringLiteral("weston-screenshooter failed: ") + QString::fromLocal8Bit(shooter.readAllStandardError());
    const QStringList pictures = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (pictures.size() != 1 || !image.load(QDir(folder.path()).filePath(pictures.value(0))))
        return QStringLiteral("weston-screenshooter left %1 pictures").arg(pictures.size());
    return {};
}

// How many pixels of the picture have the blue of the title band and the
// bottom strip.
int bluePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            count += qAbs(qRed(c) - 1) <= 8 && qAbs(qGreen(c) - 83) <= 8 && qAbs(qBlue(c) - 150) <= 8;
        }
    }
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Platform)

class WaylandTest : public QObject {
    Q_OBJECT

private slots:
    void platform_data();
    void platform();
};

void WaylandTest::platform_data()
{
    QTest::addColumn<bool>("xwayland");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<Platform>("expected");
    QTest::newRow("XWayland's display") << true << QStringList() << Platform::X11;
    QTest::newRow("XWayland's display, Wayland named") << true << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")}
                                                       << Platform::Wayland;
    QTest::newRow("no X server") << false << QStringList() << Platform::Wayland;
    QTest::newRow("an X display no server answers")
        << false << QStringList{QStringLiteral("DISPLAY=:%1").arg(GoneDisplay)} << Platform::Wayland;
}

void WaylandTest::platform()
{
    QFETCH(bool, xwayland);
    QFETCH(QStringList, settings);
    QFETCH(Platform, expected);
    Weston weston;
    QString error = weston.start(xwayland);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QProcessEnvironment environment = weston.environment();
    for (const QString &setting : settings)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QVERIFY2(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(GoneDisplay)), "an X server has the gone display");
    // libwayland tells what the client asks of the compositor.
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    ChildProcess pratlux;
    error = pratlux.start(qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/pratlux"), {}, environment);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString pid = QString::number(pratlux.process().processId());

    if (expected == Platform::X11) {
        QProcessEnvironment x11 = environment;
        x11.insert(QStringLiteral("DISPLAY"), weston.display());
        QByteArray found;
        const bool shown = QTest::qWaitFor(
            [&] {
                return !pratlux.isRunning()
                       || (runCommand(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), pid},
                                      x11, &found)
                               .isEmpty()
                           && !found.trimmed().isEmpty());
            },
            20000);
        QVERIFY2(shown && pratlux.isRunning(), qPrintable(QStringLiteral("no X11 window: ") + pratlux.describe()));
        QByteArray geometry;
        error = runCommand(QStringLiteral("xdotool"),
                           {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                            QString::fromLatin1(found.split('\n').value(0))},
                           x11, &geometry);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(geometry.contains("WIDTH=698\n") && geometry.contains("HEIGHT=547\n"), geometry.constData());
        return;
    }

    // A top-level surface with a buffer of the window's outer size and no
    // decorations around it. libwayland names an object "wl_buffer@12" up
    // to 1.22 and "wl_buffer#12" from 1.23 on.
    QByteArray protocol;
    static const QRegularExpression toplevel(QStringLiteral("-> xdg_surface[@#]\\d+\\.get_toplevel\\("));
    static const QRegularExpression buffer(
        QStringLiteral("-> wl_shm_pool[@#]\\d+\\.create_buffer\\(new id wl_buffer[@#]\\d+, \\d+, (\\d+), (\\d+),"));
    QRegularExpressionMatch size;
    const bool drawn = QTest::qWaitFor(
        [&] {
            protocol += pratlux.process().readAllStandardError();
            const QString text = QString::fromLocal8Bit(protocol);
            size = buffer.match(text);
            return !pratlux.isRunning() || (toplevel.match(text).hasMatch() && size.hasMatch());
        },
        20000);
    const QString said = QString::fromLocal8Bit(protocol.right(3000));
    QVERIFY2(drawn && pratlux.isRunning(),
             qPrintable(QStringLiteral("no Wayland window: %1\n%2").arg(pratlux.describe(), said)));
    QCOMPARE(QSize(size.captured(1).toInt(), size.captured(2).toInt()), OuterSize);

    // And the compositor shows it: the title band and the bottom strip, some
    // 8700 pixels of their blue, are on its screen.
    constexpr int enoughBlue = 4000;
    QImage screen;
    int blue = 0;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The protocol log goes on; read, it never fills the pipe.
            pratlux.process().readAllStandardError();
            error = weston.screenshot(screen);
            blue = error.isEmpty() ? bluePixels(screen) : 0;
            return !error.isEmpty() || blue >= enoughBlue;
        },
        10000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(shown, qPrintable(QStringLiteral("%1 blue pixels on the screen").arg(blue)));
    QVERIFY2(pratlux.isRunning(), qPrintable(pratlux.describe()));
}

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_e2e_wayland.moc"
