// The Windows build's program icon as the window manager has it, under Wine
// on a real X server with openbox. The window's frame, size and taskbar
// button are among the scenarios of tst_e2e_board.

#include "programcopy.h"
#include "wine.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace e2e;
using namespace testsupport;

class TestWinWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void programIcon();

private:
    wine::Prefix m_prefix;
    Desktop m_desktop;
    ProgramCopy m_folder;
    std::unique_ptr<Pratlux> m_pratlux;
};

void TestWinWindow::initTestCase()
{
    QString error = m_prefix.open();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_folder.make(qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR") + QStringLiteral("/Pratlux"),
                          QStringLiteral("pratlux.exe"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestWinWindow::cleanup()
{
    m_pratlux.reset();
    m_prefix.endAll();
}

namespace {

// The images of the icon file (4-bit colour with a mask, as the program's
// is) in the window manager's form: width, height, then one ARGB value per
// pixel, row by row from the top; 0 where the mask makes it transparent.
QList<quint32> iconImages(const QByteArray &file)
{
    QList<quint32> images;
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    for (int entry = 0; entry < u16(4); ++entry) {
        const int size = uchar(file[6 + 16 * entry]);
        const int image = int(u32(6 + 16 * entry + 12));
        const int palette = image + 40;
        const int colours = palette + 64;
        const int colourRow = (size * 4 + 31) / 32 * 4;
        const int mask = colours + colourRow * size;
        const int maskRow = (size + 31) / 32 * 4;
        images << quint32(size) << quint32(size);
        for (int y = 0; y < size; ++y) {
            const int row = size - 1 - y;
            for (int x = 0; x < size; ++x) {
                const bool transparent = uchar(file[mask + row * maskRow + x / 8]) & (0x80 >> (x % 8));
                const auto pair = uchar(file[colours + row * colourRow + x / 2]);
                const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
                images << (transparent ? 0u : 0xFF000000u | (u32(palette + 4 * index) & 0x00FFFFFFu));
            }
        }
    }
    return images;
}

// The window manager's icon images with every transparent pixel 0, whatever
// colour it hides.
QList<quint32> withClearTransparency(QList<quint32> images)
{
    for (qsizetype at = 0; at + 1 < images.size();) {
        const qsizetype pixels = qsizetype(images[at]) * images[at + 1];
        for (qsizetype i = at + 2; i < at + 2 + pixels && i < images.size(); ++i) {
            if ((images[i] >> 24) == 0)
                images[i] = 0;
        }
        at += 2 + pixels;
    }
    return images;
}

} // namespace

void TestWinWindow::programIcon()
{
    QFile file(qEnvironmentVariable("PRATLUX_ICON_FILE"));
    QVERIFY2(file.open(QIODevice::ReadOnly), "the icon file is missing: set PRATLUX_ICON_FILE");
    const QList<quint32> expected = iconImages(file.readAll());

    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    const QString error = wine::startProgram(*m_pratlux, m_prefix, m_folder.program(), {}, Pratlux::Wait::Managed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Wine hands the window's large and small icon to the window manager;
    // the window gets them right after its first frame.
    QTRY_COMPARE(withClearTransparency(m_desktop.property(m_pratlux->window(), "_NET_WM_ICON")), expected);
}

QTEST_GUILESS_MAIN(TestWinWindow)
#include "tst_win_window.moc"
