// The Windows build under test: its program folder run under Wine in the
// prefix that the run shares, its sound through Wine's PulseAudio driver.

#include "board.h"
#include "msaaview.h"
#include "wine.h"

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

private:
    wine::Prefix m_prefix;
};

} // namespace

std::unique_ptr<Build> buildUnderTest()
{
    return std::make_unique<WindowsBuild>();
}

} // namespace e2e
