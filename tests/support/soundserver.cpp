#include "soundserver.h"

#include "process.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char *SinkName = "pratlux";

} // namespace

SoundServer::~SoundServer()
{
    kill();
    stopReading();
}

QProcessEnvironment SoundServer::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(folder), m_dir.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    return environment;
}

bool SoundServer::startReading()
{
    if (m_reader.joinable())
        return true;
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(QStringLiteral("sink.fifo")));
    if (::mkfifo(fifo.constData(), 0600) != 0)
        return false;
    // Opened for writing too, so that the FIFO never reads as ended: not
    // before the server opens it, nor while it is gone between a kill and a
    // new start.
    const int in = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    m_capture.setPath(m_dir.filePath(QStringLiteral("capture.raw")));
    const int out = ::open(QFile::encodeName(m_capture.path()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                           0600);
    if (in < 0 || out < 0) {
        for (int fd : {in, out}) {
            if (fd >= 0)
                ::close(fd);
        }
        return false;
    }
    m_stop = false;
    m_reader = std::thread([this, in, out] {
        char buffer[16384];
        pollfd ready{in, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n > 0 && ::write(out, buffer, size_t(n)) != n)
                break;
        }
        ::close(in);
        ::close(out);
    });
    return true;
}

void SoundServer::stopReading()
{
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
}

QString SoundServer::start()
{
    if (!isValid())
        return QStringLiteral("no folder for the server: ") + m_dir.errorString();
    if (!startReading())
        return QStringLiteral("cannot read the sink's FIFO in ") + m_dir.path();
    QFile script(m_dir.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write server.pa");
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-pipe-sink sink_name=%2 file=%3 format=s16le rate=%4 "
                                "channels=%5 use_system_clock_for_timing=yes\n"
                                "set-default-sink %2\n")
                     .arg(m_dir.filePath(QStringLiteral("native")), QLatin1String(SinkName),
                          m_dir.filePath(QStringLiteral("sink.fifo")))
                     .arg(Rate)
                     .arg(Channels)
                     .toLocal8Bit());
    script.close();

    // It warns when run as root outside system mode, and runs all the same.
    m_server.setProcessEnvironment(environment());
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    endWithParent(m_server);
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--log-target=stderr")});
    if (!m_server.waitForStarted())
        return QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
    const bool ready = QTest::qWaitFor(
        [&] {
            QByteArray sinks;
            return m_server.state() != QProcess::Running
                || (pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks).isEmpty()
                    && sinks.contains(SinkName));
        },
        20000);
    if (!ready || m_server.state() != QProcess::Running)
        return QStringLiteral("pulseaudio is not serving: ") + QString::fromLocal8Bit(log());
    return {};
}

void SoundServer::freeze()
{
    ::kill(pid_t(m_server.processId()), SIGSTOP);
}

void SoundServer::thaw()
{
    ::kill(pid_t(m_server.processId()), SIGCONT);
}

void SoundServer::kill()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished();
}

int SoundServer::loudestSince()
{
    const QByteArray fresh = m_capture.since(m_read);
    const qsizetype whole = fresh.size() & ~qsizetype(1);
    m_read += whole;
    return loudest(fresh.left(whole));
}

QString SoundServer::pactl(const QStringList &arguments, QByteArray *output) const
{
    return runCommand(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address()} + arguments, environment(),
                      output);
}

QString SoundServer::state() const
{
    QString state;
    for (const char *what : {"clients", "sink-inputs"}) {
        QByteArray list;
        const QString error = pactl({QStringLiteral("list"), QStringLiteral("short"), QString::fromLatin1(what)}, &list);
        const QString answer = error.isEmpty() ? QString::fromLocal8Bit(list).trimmed() : error;
        state += QStringLiteral("\n%1: %2").arg(QString::fromLatin1(what), answer);
    }
    return state;
}

QByteArray SoundServer::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("server.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().right(2000) : QByteArray();
}

} // namespace testsupport
