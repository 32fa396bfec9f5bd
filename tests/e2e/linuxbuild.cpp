// The Linux build under test: the program of this build folder, its sound
// through its own libpulse stream to the private PulseAudio server, the way
// it plays on a desktop.

#include "atspiview.h"
#include "board.h"

namespace e2e {

namespace {

class LinuxBuild : public Build {
public:
    QString open() override { return {}; }

    QString copy(testsupport::ProgramCopy &copy) const override
    {
        return copy.make(qEnvironmentVariable("PRATLUX_BUILD_DIR"), QStringLiteral("pratlux"));
    }

    QString start(Pratlux &pratlux, const QString &program, const QString &soundServer,
                  const QProcessEnvironment &added) const override
    {
        QProcessEnvironment environment = added;
        // Empty names no driver: the tests' own environment names SDL's
        // dummy one, which the program would otherwise take.
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QString());
        environment.insert(QStringLiteral("PULSE_SERVER"), soundServer);
        if (m_scale != 1)
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(m_scale));
        return startWith(pratlux, program, environment);
    }

    QString startWith(Pratlux &pratlux, const QString &program, const QProcessEnvironment &environment) const override
    {
        return pratlux.start(program, environment);
    }

    QString soundWay() const override { return QStringLiteral("libpulse"); }

    void endAll() const override {}

    SystemMove systemMove() const override { return {}; }

    std::unique_ptr<AccessibleView> accessibleView() const override { return std::make_unique<AtspiView>(); }

    // Qt's scale factor, as a user sets it.
    QString setScale(double factor) override
    {
        m_scale = factor;
        return {};
    }

    bool frameScales() const override { return true; }

    // Qt follows a screen's scale on its own: the face asks for the device
    // pixel ratio at each paint and each pointer event.
    QString changeScale(const Desktop &, double, QString &skip) override
    {
        skip = QStringLiteral("Qt lays the window out again by itself when its screen's scale changes");
        return {};
    }

private:
    double m_scale = 1;
};

} // namespace

std::unique_ptr<Build> buildUnderTest()
{
    return std::make_unique<LinuxBuild>();
}

} // namespace e2e
