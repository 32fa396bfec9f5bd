#include "wine.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <numbers>

namespace wine {

Prefix::~Prefix()
{
    endAll();
}

QString Prefix::open()
{
    QFile record(qEnvironmentVariable("PRATLUX_WINE_RECORD"));
    if (!record.open(QIODevice::ReadOnly))
        return QStringLiteral("no Wine prefix: %1 is missing (the fixture wine_prefix makes it)").arg(record.fileName());
    m_folder = QString::fromLocal8Bit(record.readAll()).trimmed();
    if (!QFile::exists(m_folder + QStringLiteral("/prefix/system.reg")))
        return QStringLiteral("no Wine prefix in %1").arg(m_folder);
    endAll();
    return {};
}

QProcessEnvironment Prefix::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("WINEPREFIX"), m_folder + QStringLiteral("/prefix"));
    environment.insert(QStringLiteral("HOME"), m_folder + QStringLiteral("/home"));
    environment.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    return environment;
}

QString Prefix::run(const QStringList &arguments, const QProcessEnvironment &base, int timeoutMs) const
{
    return testsupport::runCommand(QStringLiteral("wine"), arguments, environment(base), nullptr, timeoutMs);
}

void Prefix::endAll() const
{
    if (m_folder.isEmpty())
        return;
    const QProcessEnvironment environment = this->environment(QProcessEnvironment::systemEnvironment());
    testsupport::runCommand(QStringLiteral("wineserver"), {QStringLiteral("-k")}, environment);
    testsupport::runCommand(QStringLiteral("wineserver"), {QStringLiteral("-w")}, environment, nullptr, 30000);
}

QByteArray toneWav(double frequency, int milliseconds)
{
    constexpr int rate = 22050;
    const int frames = rate * milliseconds / 1000;
    QByteArray wav(44 + 2 * frames, '\0');
    char *d = wav.data();
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, d + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, d + at); };
    memcpy(d, "RIFF", 4);
    put32(4, quint32(wav.size() - 8));
    memcpy(d + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 1);  // mono
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(d + 36, "data", 4);
    put32(40, quint32(2 * frames));
    for (int i = 0; i < frames; ++i) {
        const double value = 12000 * std::sin(2 * std::numbers::pi * frequency * i / rate);
        put16(44 + 2 * i, quint16(qint16(std::lround(value))));
    }
    return wav;
}

QString SoundServer::start()
{
    if (!m_home.isValid())
        return QStringLiteral("no temporary folder: %1").arg(m_home.errorString());
    const QString pipe = m_home.filePath(QStringLiteral("sink"));
    QFile script(m_home.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(script.fileName());
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-pipe-sink file=%2 sink_name=capture format=s16le rate=%3 "
                                "channels=2 use_system_clock_for_timing=yes\n"
                                "set-default-sink capture\n")
                     .arg(m_home.filePath(QStringLiteral("native")), pipe)
                     .arg(Rate)
                     .toLocal8Bit());
    script.close();

    // Its own home, so that it meets no user's configuration or server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(folder), m_home.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    QString error = m_server.start(QStringLiteral("pulseaudio"),
                                   {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr")},
                                   environment);
    if (!error.isEmpty())
        return error;
    const bool ready = QTest::qWaitFor([&] { return !m_server.isRunning() || QFile::exists(pipe); }, 20000);
    if (!ready || !m_server.isRunning())
        return QStringLiteral("PulseAudio made no pipe sink: ") + m_server.describe();
    // The sink blocks when nobody reads its pipe; reading it from the start
    // keeps its clock running.
    return m_reader.start(QStringLiteral("cat"), {pipe}, environment);
}

QProcessEnvironment SoundServer::clientEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    return environment;
}

QList<qint16> SoundServer::take()
{
    m_unread += m_reader.process().readAllStandardOutput();
    const qsizetype frames = m_unread.size() / 4;
    QList<qint16> mono;
    mono.reserve(frames);
    for (qsizetype i = 0; i < frames; ++i) {
        const auto left = qFromLittleEndian<qint16>(m_unread.constData() + 4 * i);
        const auto right = qFromLittleEndian<qint16>(m_unread.constData() + 4 * i + 2);
        mono.append(qint16((int(left) + int(right)) / 2));
    }
    m_unread.remove(0, frames * 4);
    return mono;
}

QString SoundServer::state() const
{
    QString state;
    for (const char *what : {"clients", "sink-inputs"}) {
        QByteArray list;
        const QString error = testsupport::runCommand(QStringLiteral("pactl"),
                                              {QStringLiteral("-s"), address(), QStringLiteral("list"),
                                               QStringLiteral("short"), QString::fromLatin1(what)},
                                              QProcessEnvironment::systemEnvironment(), &list);
        state += QStringLiteral("\n%1: %2").arg(QString::fromLatin1(what),
                                                 error.isEmpty() ? QString::fromLocal8Bit(list).trimmed() : error);
    }
    return state;
}

double toneShare(const QList<qint16> &samples, double frequency)
{
    if (samples.isEmpty())
        return 0;
    // Goertzel's filter for one frequency, against the stretch's energy.
    const double w = 2 * std::numbers::pi * frequency / SoundServer::Rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (qint16 sample : samples) {
        const double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(sample) * sample;
    }
    if (energy < 1e3 * samples.size())
        return 0;  // silence, or too quiet to tell
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * power / (samples.size() * energy);
}

QString startProgram(e2e::Pratlux &pratlux, const Prefix &prefix, const QString &program,
                     const QProcessEnvironment &environment, e2e::Pratlux::Wait wait)
{
    QProcessEnvironment full = prefix.environment(environment);
    return pratlux.start(QStringLiteral("wine"), full, {program}, wait);
}

} // namespace wine
