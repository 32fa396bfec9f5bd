/*
 * Runs a private PulseAudio or PipeWire server for a test, inside a temporary folder of its own,
 * with a pipe sink that writes to a FIFO there. A reader thread drains the FIFO and converts
 * float32 samples to s16 when the sink uses them. When the recording is kept, it also appends the
 * samples to a capture file and stamps each read with its running byte total and time. readAt,
 * readsBetween and commonBlockFrames answer from those stamps. start() begins reading before it
 * starts the processes, so kill() and start() may alternate while one capture goes on; pactl
 * against the server's own socket checks that it serves and describes its state.
 */
#include "soundserver.h"

#include "process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Passed to module-pipe-sink as its name, then looked for in pactl's answers to tell that the sink
// exists and is the default.
constexpr const char *SinkName = "pratlux";

// A desktop's PulseAudio runs its sinks' threads with real-time priority
// (round robin, priority 5: its realtime-scheduling, through rtkit or
// directly); its ALSA sinks take it themselves, but the pipe sink does not
// ask for it. Given here where the test may (as root), so that the rig's
// sink wakes on time on a busy machine as a desktop's does; elsewhere it
// stays as it is.
void makeSinkRealtime(qint64 server)
{
    // Each thread of the server is a folder under /proc/<pid>/task whose comm file holds the
    // thread's name; only the thread named "pipe-sink" is changed.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(server));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "pipe-sink")
            continue;
        // SCHED_RESET_ON_FORK makes anything this thread forks start at the normal policy again,
        // not at real-time priority.
        sched_param priority{};
        priority.sched_priority = 5;
        ::sched_setscheduler(pid_t(task.toLongLong()), SCHED_RR | SCHED_RESET_ON_FORK, &priority);
    }
}

} // namespace

SoundServer::SoundServer(Kind kind, SinkFormat format, Recording recording)
    : m_kind(kind), m_format(format), m_recording(recording)
{
}

SoundServer::~SoundServer()
{
    // The processes go first, then the reader thread is stopped and joined, which closes the FIFO
    // and the capture file.
    kill();
    stopReading();
}

QString SoundServer::name(Kind kind)
{
    return kind == Kind::PulseAudio ? QStringLiteral("PulseAudio") : QStringLiteral("PipeWire");
}

QString SoundServer::formatName(SinkFormat format)
{
    return format == SinkFormat::S16 ? QStringLiteral("s16le") : QStringLiteral("float32le");
}

bool SoundServer::isInstalled(Kind kind)
{
    // PipeWire needs its three programs, and both kinds need pactl, which every check and sink
    // setup here runs; a single one missing from PATH makes the kind count as not installed.
    const QStringList programs = kind == Kind::PulseAudio
        ? QStringList{QStringLiteral("pulseaudio"), QStringLiteral("pactl")}
        : QStringList{QStringLiteral("pipewire"), QStringLiteral("wireplumber"), QStringLiteral("pipewire-pulse"),
                      QStringLiteral("pactl")};
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return false;
    }
    return true;
}

QString SoundServer::address() const
{
    // pipewire-pulse serves the socket "native" of a folder "pulse" in its
    // runtime folder.
    return QStringLiteral("unix:")
        + m_dir.filePath(m_kind == Kind::PulseAudio ? QStringLiteral("native") : QStringLiteral("pulse/native"));
}

QProcessEnvironment SoundServer::environment() const
{
    // Starts from the test's own environment, then points every per-user folder at the server's
    // temporary folder, so its sockets, configuration, state and logs all land there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        environment.insert(QString::fromLatin1(folder), m_dir.path());
    // A bus that does not exist: without DISPLAY and with an address given,
    // nothing autolaunches one, and the user's is never reached.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    // Removed so that neither the servers nor pactl are steered at the user's display, server or
    // PipeWire instance.
    for (const char *name : {"DISPLAY", "PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

bool SoundServer::startReading()
{
    // A second call while the thread runs changes nothing, so a kill and a new start keep
    // recording into the same FIFO and capture.
    if (m_reader.joinable())
        return true;
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(QStringLiteral("sink.fifo")));
    if (::mkfifo(fifo.constData(), 0600) != 0)
        return false;
    // Opened for writing too, so that the FIFO never reads as ended: not
    // before the server opens it, nor while it is gone between a kill and a
    // new start.
    const int in = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Only Recording::Kept writes the capture file and the time stamps; otherwise out stays -1 and
    // just the byte count m_recorded advances.
    const bool keep = m_recording == Recording::Kept;
    if (keep)
        m_capture.setPath(m_dir.filePath(QStringLiteral("capture.raw")));
    const int out = keep ? ::open(QFile::encodeName(m_capture.path()).constData(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                         : -1;
    // Whichever descriptor did open is closed again, and the thread is never started.
    if (in < 0 || (keep && out < 0)) {
        for (int fd : {in, out}) {
            if (fd >= 0)
                ::close(fd);
        }
        return false;
    }
    m_stop = false;
    // The thread owns both descriptors and closes them as it ends; the sink's format is taken once
    // here, at start.
    m_reader = std::thread([this, in, out, keep, float32 = m_format == SinkFormat::Float32] {
        char buffer[16384];
        pollfd ready{in, POLLIN, 0};
        Float32ToS16 converter;
        QByteArray converted;
        qint64 total = 0;
        while (!m_stop) {
            // poll waits at most 50 ms, so the thread notices m_stop within about that long after
            // stopReading sets it; a timeout or a poll error just loops.
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            // A failed read, such as EAGAIN on the non-blocking descriptor, is skipped rather than
            // ending the thread.
            if (n <= 0)
                continue;
            // The time is taken as soon as the bytes come off the FIFO, before any conversion, so
            // each stamp marks the moment the sink's data arrived.
            const Clock::time_point now = Clock::now();
            const char *samples = buffer;
            qsizetype size = n;
            // The converter lives outside the loop, so any state it keeps carries over from one
            // read to the next; sizes from here on are those of the s16 bytes, so totals are
            // offsets into the capture.
            if (float32) {
                converted = converter.convert(buffer, size);
                samples = converted.constData();
                size = converted.size();
            }
            // For example, two reads that give 4096 s16 bytes each leave the stamps (4096, t1) and
            // (8192, t2).
            total += size;
            if (keep) {
                // A short write to the capture ends the thread, so counting stops and m_recorded
                // never passes what the file holds.
                if (::write(out, samples, size_t(size)) != size)
                    break;
                // Totals only grow, so m_stamps stays sorted by total, which readAt's binary
                // search needs.
                std::lock_guard lk(m_stampsMutex);
                m_stamps.emplace_back(total, now);
            }
            // Counted once it is in the file, so that a test's offset is never
            // past its end.
            m_recorded = total;
        }
        ::close(in);
        if (out >= 0)
            ::close(out);
    });
    return true;
}

void SoundServer::stopReading()
{
    // Safe to call with no thread running: it only sets the flag; otherwise the join waits at most
    // about one 50 ms poll.
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
}

std::optional<SoundServer::Clock::time_point> SoundServer::readAt(qint64 offset) const
{
    std::lock_guard lk(m_stampsMutex);
    // Finds the first stamp whose total is past offset, which belongs to the read that brought
    // that byte in. With stamps (4096, t1) and (8192, t2), offsets 0 to 4095 give t1, 4096 to 8191
    // give t2, and 8192 or more give nothing yet.
    const auto after = std::upper_bound(m_stamps.begin(), m_stamps.end(), offset,
                                        [](qint64 o, const auto &stamp) { return o < stamp.first; });
    if (after == m_stamps.end())
        return std::nullopt;
    return after->second;
}

std::vector<SoundServer::Clock::time_point> SoundServer::readsBetween(Clock::time_point from,
                                                                      Clock::time_point until) const
{
    // The times of every read in the half-open range [from, until), in the order they were read.
    std::vector<Clock::time_point> reads;
    std::lock_guard lk(m_stampsMutex);
    for (const auto &[total, when] : m_stamps) {
        if (when >= from && when < until)
            reads.push_back(when);
    }
    return reads;
}

QString SoundServer::startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment environment = this->environment();
    // PipeWire logs a cycle that a node did not finish in time at this
    // level ("client too slow"), which lateCycles() counts.
    if (m_kind == Kind::PipeWire)
        environment.insert(QStringLiteral("PIPEWIRE_DEBUG"), QStringLiteral("3"));
    process.setProcessEnvironment(environment);
    // Standard output is thrown away, and every process appends its standard error to the one
    // server.log that log() and lateCycles() read.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    endWithParent(process);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return program + QStringLiteral(" did not start: ") + process.errorString();
    return {};
}

QString SoundServer::start()
{
    // PipeWire started again right after it was killed now and then loses
    // one of its three processes while they find each other, the more often
    // the busier the machine; a new start of all three, a moment later,
    // comes up. What a test judges is the program, not this.
    QString error = startOnce();
    // Only PipeWire is retried, up to three more times, waiting 500, 1000 and then 1500 ms before
    // each try. Failures are chained into one message, and a later success clears them all.
    for (int attempt = 1; attempt < 4 && !error.isEmpty() && m_kind == Kind::PipeWire; ++attempt) {
        QTest::qWait(500 * attempt);
        const QString again = startOnce();
        error = again.isEmpty() ? QString() : error + QStringLiteral("; started again: ") + again;
    }
    return error;
}

QString SoundServer::startOnce()
{
    if (!isValid())
        return QStringLiteral("no folder for the server: ") + m_dir.errorString();
    if (!startReading())
        return QStringLiteral("cannot read the sink's FIFO in ") + m_dir.path();
    // Processes left from an earlier start are killed first; the reader thread goes on, so the
    // capture is not broken.
    kill();
    const QString fifo = m_dir.filePath(QStringLiteral("sink.fifo"));
    // PulseAudio takes this as module arguments on one line; for PipeWire the same text is split
    // at every space into pactl arguments.
    const QString sink = QStringLiteral("sink_name=%1 file=%2 format=%3 rate=%4 channels=%5")
                             .arg(QLatin1String(SinkName), fifo, formatName(m_format))
                             .arg(Rate)
                             .arg(Channels);
    // True when every started process is still running; an empty list also counts as running.
    const auto running = [this] {
        for (const auto &process : m_processes) {
            if (process->state() != QProcess::Running)
                return false;
        }
        return true;
    };
    // Asks pactl again and again for up to 20 s until its answer holds needle, giving up early if
    // any process ends. The final running() check tells a process that died apart from one that
    // answered.
    const auto serving = [&](const QStringList &what, const char *needle) {
        return QTest::qWaitFor(
                   [&] {
                       QByteArray answer;
                       return !running() || (pactl(what, &answer).isEmpty() && answer.contains(needle));
                   },
                   20000)
            && running();
    };

    if (m_kind == Kind::PulseAudio) {
        QFile script(m_dir.filePath(QStringLiteral("server.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write server.pa");
        // The socket is made at "native" in the folder, the path that address() gives for
        // PulseAudio.
        script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                    "load-module module-pipe-sink %2 use_system_clock_for_timing=yes\n"
                                    "set-default-sink %3\n")
                         .arg(m_dir.filePath(QStringLiteral("native")), sink, QLatin1String(SinkName))
                         .toLocal8Bit());
        script.close();
        // It warns when run as root outside system mode, and runs all the same.
        m_processes.push_back(std::make_unique<QProcess>());
        // -n skips the default script so only ours loads, and an exit idle time of -1 keeps the
        // server up while no client is connected.
        const QString error = startProcess(
            *m_processes.back(), QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-target=stderr")});
        if (!error.isEmpty())
            return error;
        if (!serving({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, SinkName))
            return QStringLiteral("pulseaudio is not serving: ") + QString::fromLocal8Bit(log());
        // Only done once the sink is listed, so that the sink's thread exists to be found.
        makeSinkRealtime(m_processes.back()->processId());
        return {};
    }

    // WirePlumber 0.4 (Debian 12) takes a configuration of ours (see its
    // file), found in the server's configuration folder; 0.5 (Debian 13)
    // has a profile of its own for the same: the policy, with no devices
    // watched and no session bus needed.
    QStringList wireplumberArguments{QStringLiteral("--profile"), QStringLiteral("policy")};
    QProcess version;
    version.start(QStringLiteral("wireplumber"), {QStringLiteral("--version")});
    if (!version.waitForFinished(10000))
        return QStringLiteral("wireplumber --version did not answer");
    // Only the 0.4 series loses the profile arguments and gets the configuration tree copied in.
    // Each file lands at the same relative path, and an old copy is removed first because
    // QFile::copy does not overwrite.
    if (version.readAllStandardOutput().contains("libwireplumber 0.4")) {
        wireplumberArguments.clear();
        const QString config = QStringLiteral(PRATLUX_SOUNDSERVER_CONFIG);
        QDirIterator files(config, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            const QString to = m_dir.filePath(QDir(config).relativeFilePath(from));
            QDir().mkpath(QFileInfo(to).path());
            QFile::remove(to);
            if (!QFile::copy(from, to))
                return QStringLiteral("cannot copy ") + from;
        }
    }
    m_processes.push_back(std::make_unique<QProcess>());
    QString error = startProcess(*m_processes.back(), QStringLiteral("pipewire"), {});
    if (!error.isEmpty())
        return error;
    // pipewire creates its socket pipewire-0 in XDG_RUNTIME_DIR, which is the server's folder,
    // once it listens; this waits up to 20 s for that.
    if (!QTest::qWaitFor([&] { return !running() || QFile::exists(m_dir.filePath(QStringLiteral("pipewire-0"))); },
                         20000)
        || !running())
        return QStringLiteral("pipewire is not serving: ") + QString::fromLocal8Bit(log());
    // WirePlumber and pipewire-pulse connect to pipewire, so they are started only after its
    // socket is there.
    for (const auto &[program, arguments] :
         {std::pair{QStringLiteral("wireplumber"), wireplumberArguments}, std::pair{QStringLiteral("pipewire-pulse"), QStringList{}}}) {
        m_processes.push_back(std::make_unique<QProcess>());
        error = startProcess(*m_processes.back(), program, arguments);
        if (!error.isEmpty())
            return error;
    }
    // pipewire-pulse serves once pactl's "info" answer names PipeWire.
    if (!serving({QStringLiteral("info")}, "PipeWire"))
        return QStringLiteral("pipewire-pulse is not serving: ") + QString::fromLocal8Bit(log());
    // Unlike PulseAudio, whose script loads the sink, PipeWire gets its pipe sink through pactl
    // once it is serving.
    error = pactl(QStringList{QStringLiteral("load-module"), QStringLiteral("module-pipe-sink")}
                  + sink.split(QLatin1Char(' ')));
    if (!error.isEmpty())
        return QStringLiteral("PipeWire made no pipe sink: ") + error;
    // The sink can be made the default once WirePlumber has seen it.
    const auto madeDefault = [&] {
        error = pactl({QStringLiteral("set-default-sink"), QLatin1String(SinkName)});
        return error.isEmpty();
    };
    // Retried for up to 10 s, and error keeps the last failure for the message.
    if (!QTest::qWaitFor(madeDefault, 10000))
        return QStringLiteral("PipeWire's pipe sink cannot be the default: ") + error;
    if (!serving({QStringLiteral("get-default-sink")}, SinkName))
        return QStringLiteral("PipeWire's pipe sink is not the default: ") + QString::fromLocal8Bit(log());
    return {};
}

void SoundServer::freeze()
{
    // SIGSTOP halts every process of the server, and thaw() sends SIGCONT to resume them; the
    // reader thread keeps polling meanwhile.
    for (const auto &process : m_processes)
        ::kill(pid_t(process->processId()), SIGSTOP);
}

void SoundServer::thaw()
{
    for (const auto &process : m_processes)
        ::kill(pid_t(process->processId()), SIGCONT);
}

void SoundServer::kill()
{
    // Each running process gets SIGKILL and is waited for; clearing the list afterwards means
    // running(), freeze() and a later kill() see none of them.
    for (const auto &process : m_processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->kill();
        process->waitForFinished();
    }
    m_processes.clear();
    // PipeWire leaves its sockets' locks behind when killed; the next start
    // takes them over.
}

int SoundServer::loudestSince()
{
    const QByteArray fresh = m_capture.since(m_read);
    // Rounds down to an even number of bytes, so a 16-bit sample cut at the end waits for the next
    // call. For example, 1001 fresh bytes read 1000 and leave 1 behind.
    const qsizetype whole = fresh.size() & ~qsizetype(1);
    m_read += whole;
    return loudest(fresh.left(whole));
}

QString SoundServer::pactl(const QStringList &arguments, QByteArray *output) const
{
    // -s sends pactl to this server's socket rather than to any other server.
    return runCommand(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), address()} + arguments, environment(),
                      output);
}

QString SoundServer::state() const
{
    QString state;
    // Lists clients and sink inputs, putting pactl's error text in place of a list it could not
    // get.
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

int SoundServer::lateCycles() const
{
    QFile f(m_dir.filePath(QStringLiteral("server.log")));
    // The log is appended across every start, so this counts the "too slow" lines of all runs so
    // far.
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("too slow")) : 0;
}

qint64 SoundServer::commonBlockFrames() const
{
    return commonBlockFrames(Clock::time_point::min(), Clock::time_point::max());
}

qint64 SoundServer::commonBlockFrames(Clock::time_point from, Clock::time_point until) const
{
    std::map<qint64, int> counts;
    {
        std::lock_guard lk(m_stampsMutex);
        qint64 before = 0;
        // Each read's size is its total minus the one before. before moves on even outside the
        // window, so sizes stay right at the window's edges.
        for (const auto &[total, when] : m_stamps) {
            if (when >= from && when < until)
                ++counts[total - before];
            before = total;
        }
    }
    // Picks the size read most often; on a tie, max_element keeps the first, which is the smallest
    // size. For example, totals 8192, 16384, 24576 and 24800 give 8192 three times and 224 once,
    // so the result is 8192 / FrameBytes; with no reads in the window it is 0.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first / FrameBytes;
}

QString SoundServer::period() const
{
    if (m_kind == Kind::PipeWire) {
        // The graph's settings: its quantum, and the range a stream's wish
        // may move it in.
        QProcessEnvironment environment = this->environment();
        // pw-metadata talks to PipeWire itself, not through pipewire-pulse's socket, so it is
        // pointed at this instance here.
        environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), pipewireRemote());
        QByteArray settings;
        if (!runCommand(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("settings")}, environment,
                        &settings)
                 .isEmpty())
            return {};
        QStringList found;
        // Each key found becomes "key value", joined with commas; a key pw-metadata did not print
        // is left out, and a failed command gives an empty answer.
        for (const char *key : {"clock.quantum", "clock.min-quantum", "clock.max-quantum"}) {
            const QRegularExpressionMatch m
                = QRegularExpression(QStringLiteral("key:'%1' value:'(\\d+)'").arg(QLatin1String(key)))
                      .match(QString::fromLocal8Bit(settings));
            if (m.hasMatch())
                found << QStringLiteral("%1 %2").arg(QLatin1String(key), m.captured(1));
        }
        return found.join(QStringLiteral(", "));
    }
    QByteArray sinks;
    if (!pactl({QStringLiteral("list"), QStringLiteral("sinks")}, &sinks).isEmpty())
        return {};
    // For PulseAudio this is the text after the first "Latency:" in pactl's sink list, or empty
    // when pactl fails or prints none.
    const QRegularExpressionMatch latency
        = QRegularExpression(QStringLiteral("Latency: ([^\n]*)")).match(QString::fromLocal8Bit(sinks));
    return latency.hasMatch() ? latency.captured(1).trimmed() : QString();
}

} // namespace testsupport
