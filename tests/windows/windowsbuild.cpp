// The Windows build under test: its program folder run under Wine in the
// prefix that the run shares, its sound through Wine's PulseAudio driver.

#include "board.h"
#include "msaaview.h"
#include "wine.h"

#include <QFile>

#include <cmath>

namespace e2e {

namespace {

class WindowsBuild : public Build {
public:
    QString open() override { return m_prefix.open(); }

    QString copy(testsupport::ProgramCopy &copy) const override
    {
        return copy.make(qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR") + QStringLiteral("/Pratlux"),
                         QStringLiteral("pratlux.exe"));
    }

    QString start(Pratlux &pratlux, const QString &program, const QString &soundServer,
                  const QProcessEnvironment &added) const override
    {
        QProcessEnvironment environment = added;
        environment.insert(QStringLiteral("PULSE_SERVER"), soundServer);
        return startWith(pratlux, program, environment);
    }

    QString startWith(Pratlux &pratlux, const QString &program, const QProcessEnvironment &environment) const override
    {
        return wine::startProgram(pratlux, m_prefix, program, environment);
    }

    QString soundWay() const override { return QStringLiteral("Wine's winmm"); }

    void endAll() const override { m_prefix.endAll(); }

    std::unique_ptr<AccessibleView> accessibleView() const override { return std::make_unique<MsaaView>(m_prefix); }

    SystemMove systemMove() const override { return {.mayBeginAtPress = true, .followsWithoutButton = true}; }

    // The prefix's DPI, which Wine reads as a process starts: where Wine 8
    // and later read it, in the user's desktop settings, and where older
    // releases did.
    QString setScale(double factor) override
    {
        m_prefix.endAll();
        const int dpi = int(std::lround(96 * factor));
        const QString value = QStringLiteral("dword:%1").arg(dpi, 8, 16, QLatin1Char('0'));
        QFile file(m_prefix.driveC() + QStringLiteral("/pratlux-dpi.reg"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write %1").arg(file.fileName());
        file.write(QStringLiteral("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"LogPixels\"=%1\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts]\r\n"
                                  "\"LogPixels\"=%1\r\n")
                       .arg(value)
                       .toLatin1());
        file.close();
        const QString error = m_prefix.run({QStringLiteral("regedit"), QStringLiteral("/S"), QStringLiteral("C:\\pratlux-dpi.reg")},
                                           QProcessEnvironment::systemEnvironment());
        m_prefix.endAll();
        return error;
    }

    bool frameScales() const override { return false; }

    // What the system sends a window moved to a screen of another scale,
    // sent by a small program of the tests in the same prefix.
    QString changeScale(const Desktop &desktop, double factor, QString &) override
    {
        const QString sender = qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR")
                               + QStringLiteral("/tests/windows/dpichange/dpichange.exe");
        return m_prefix.run({sender, QString::number(std::lround(96 * factor))},
                            desktop.environment());
    }

private:
    wine::Prefix m_prefix;
};

} // namespace

std::unique_ptr<Build> buildUnderTest()
{
    return std::make_unique<WindowsBuild>();
}

} // namespace e2e
