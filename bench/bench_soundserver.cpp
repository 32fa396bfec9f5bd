// bench_soundserver: phrases clicked on the real program through a real
// sound server, as a user hears them: how many came with a gap (a stretch
// of the recording missing or broken at the sink, found by comparing the
// sink's output with the file piece by piece), and how long from the
// button's press (a real X pointer event on a private display) to the first
// sample of the recording leaving the server's sink.
//
//   bench_soundserver [--sink-format s16le|float32le] <pulseaudio|pipewire> [phrases] [SDL driver|paplay]
//
// The program, its recordings and the private desktop are those of the
// end-to-end tests; the server is a private one whose default sink is a
// pipe sink read by the bench (tests/support/soundserver.h). Without an SDL
// driver the program goes its own way to the server; with one (pulseaudio,
// pipewire) SDL_AUDIODRIVER names it. The press and the release are sent
// together by one xdotool that is already running. With "paplay" no
// program runs: paplay plays each recording at its default buffer, which
// proves the server and its sink (a gap there is the rig's), and has no
// press to time. The sink plays 16-bit samples unless told: PulseAudio's
// pipe sink idles at a pipe's buffer a block, 1024 frames of those and 512
// of floats, and a click after a pause waits for the block it idles at
// (stated beside the period it wrote most often). Prints Markdown rows.
// Built twice: bench_soundserver clicks the Linux build, and
// bench_soundserver_wine the Windows build under Wine (tests/e2e/board.h).

#include "benchcommon.h"
#include "board.h"
#include "capture.h"
#include "phrasebuttons.h"
#include "process.h"
#include "programcopy.h"
#include "soundserver.h"
#include "x11desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::SoundServer;
using bench::Clock;

namespace {

struct Phrase {
    QPoint centre;
    QString file;
    std::vector<double> reference;
};

// The CPU time a process has used (all its threads), in milliseconds.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return NAN;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return NAN;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The middle of a phrase button: its place in twips, and half its 94 by 20
// pixels.
QPoint centreOf(const PhraseButton &b)
{
    return {int(b.left / 15) + 47, int(b.top / 15) + 10};
}

void printThreads();

class Bench {
public:
    ~Bench()
    {
        m_xdotool.closeWriteChannel();
        if (!m_xdotool.waitForFinished(2000))
            m_xdotool.kill();
    }
    QString setUp(SoundServer::Kind kind, SoundServer::SinkFormat format, const QByteArray &driver);
    // Clicks `phrase` and returns where the capture stood at the press.
    qint64 click(const Phrase &phrase, Clock::time_point *pressedAt);
    void measure(int phrases);

private:
    struct Outcome {
        bool whole = false;
        std::optional<std::chrono::nanoseconds> toSink;
        // The blocks the sink wrote between the press and the one that
        // carried the sound's first frame, and how soon the first came.
        int blocksBefore = 0;
        std::optional<std::chrono::nanoseconds> firstBlock;
    };
    Outcome judge(const Phrase &phrase, qint64 from, Clock::time_point pressed, qint64 searchFrom);

    std::unique_ptr<e2e::Build> m_build = e2e::buildUnderTest();
    testsupport::ProgramCopy m_copy;
    std::unique_ptr<SoundServer> m_server;
    e2e::Desktop m_desktop;
    std::unique_ptr<e2e::Pratlux> m_pratlux;
    QProcess m_xdotool;
    bool m_paplay = false;
    std::vector<Phrase> m_phrases;
    Phrase m_long;
    QByteArray m_way;
};

QString Bench::setUp(SoundServer::Kind kind, SoundServer::SinkFormat format, const QByteArray &driver)
{
    QString error = m_build->open();
    if (error.isEmpty())
        error = m_build->copy(m_copy);
    if (!error.isEmpty())
        return error;
    m_paplay = driver == "paplay";
    m_way = driver.isEmpty() ? m_build->soundWay().toUtf8() : m_paplay ? driver : "SDL " + driver;
    m_server = std::make_unique<SoundServer>(kind, format);
    if (!(error = m_server->start()).isEmpty())
        return error;
    if (!m_paplay && !(error = m_desktop.start()).isEmpty())
        return error;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PULSE_SERVER"), m_server->address());
    if (kind == SoundServer::Kind::PipeWire)
        environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), m_server->pipewireRemote());
    if (!driver.isEmpty() && !m_paplay)
        environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QString::fromLatin1(driver));
    if (!m_paplay) {
        m_pratlux = std::make_unique<e2e::Pratlux>(m_desktop);
        if (!(error = m_build->startWith(*m_pratlux, m_copy.program(), environment)).isEmpty()
            || !(error = m_pratlux->showCredits(false)).isEmpty())
            return error;
    }

    for (const PhraseButton &b : phraseButtons) {
        QFile f(QDir(m_copy.dataFolder()).filePath(QString::fromLatin1(b.file)));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        Phrase p{m_pratlux ? m_pratlux->toGlobal(centreOf(b)) : QPoint(), f.fileName(),
                 testsupport::recordingAt(f.readAll(), SoundServer::Rate)};
        if (p.reference.size() > size_t(SoundServer::Rate) * 3 / 2 && m_long.reference.empty())
            m_long = p;
        else if (p.reference.size() < size_t(SoundServer::Rate) * 3 / 2 && m_phrases.size() < 12)
            m_phrases.push_back(std::move(p));
    }
    if (m_phrases.empty() || m_long.reference.empty())
        return QStringLiteral("no recordings to click");
    if (m_paplay)
        return {};

    QProcessEnvironment x = m_desktop.environment();
    m_xdotool.setProcessEnvironment(x);
    m_xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("-")});
    if (!m_xdotool.waitForStarted())
        return QStringLiteral("xdotool did not start");
    return {};
}

qint64 Bench::click(const Phrase &phrase, Clock::time_point *pressedAt)
{
    m_xdotool.write(QStringLiteral("mousemove %1 %2\n").arg(phrase.centre.x()).arg(phrase.centre.y()).toLatin1());
    m_xdotool.waitForBytesWritten();
    QTest::qWait(60);
    const qint64 from = m_server->bytesRecorded();
    *pressedAt = Clock::now();
    m_xdotool.write("mousedown 1\nmouseup 1\n");
    m_xdotool.waitForBytesWritten();
    return from;
}

Bench::Outcome Bench::judge(const Phrase &phrase, qint64 from, Clock::time_point pressed, qint64 searchFrom)
{
    const QByteArray heard = m_server->capture().since(from);
    const testsupport::PieceComparison c
        = testsupport::comparePieces(heard, SoundServer::Channels, SoundServer::Rate, phrase.reference, searchFrom);
    Outcome o;
    o.whole = c.whole();
    if (!o.whole)
        std::fprintf(stderr, "%s: %s\n", qPrintable(phrase.file), qPrintable(c.describe()));
    // The recording's first frame, found where the comparison placed it.
    // The recordings begin with up to 50 ms of their own near-silence, which
    // is the file's and not the way's: the first frame that carries sound
    // would count it in.
    if (c.started) {
        if (const auto at = m_server->readAt(from + c.startFrame * SoundServer::FrameBytes)) {
            o.toSink = *at - pressed;
            const auto before = m_server->readsBetween(pressed, *at);
            o.blocksBefore = int(before.size());
            o.firstBlock = (before.empty() ? *at : before.front()) - pressed;
        }
    }
    return o;
}

void Bench::measure(int phrases)
{
    const auto waitPlayed = [this](qint64 from, const Phrase &p, int extraMs) {
        const qint64 bytes = qint64(p.reference.size()) * SoundServer::FrameBytes;
        // PipeWire's pipe sink writes only while something plays.
        if (!QTest::qWaitFor([&] { return m_server->bytesRecorded() >= from + bytes; }, 10000))
            std::fprintf(stderr, "the sink played less than the phrase\n");
        QTest::qWait(extraMs);
    };
    bench::Stats afterPause, whilePlaying, all;
    // The block the sink wrote most often in the second before each click
    // after a pause: what it idled at.
    std::map<qint64, int> restBlocks;
    // Before the first click no stream of the program's is there to ask
    // for a period: the sink idles at its own.
    qint64 firstRestBlock = 0;
    // Clicks after a pause whose sound came later than the sink's next
    // block: the press took longer to reach the server than the sink took
    // to its next period.
    int missedNext = 0;
    int gapped = 0, counted = 0;
    const qint64 pid = m_pratlux ? m_pratlux->child().process().processId() : ::getpid();
    double playingMs = 0, playingCpu = 0;
    for (int i = 0; i < phrases; ++i) {
        const Phrase &p = m_phrases[size_t(i) % m_phrases.size()];
        const bool cutsOff = i % 3 == 2 && !m_paplay;
        const double cpuBefore = cpuMs(pid);
        const Clock::time_point before = Clock::now();
        Clock::time_point pressed;
        qint64 from, searchFrom = 0;
        if (m_paplay) {
            from = m_server->bytesRecorded();
            pressed = Clock::now();
            const QString error = testsupport::runCommand(QStringLiteral("paplay"),
                                                          {QStringLiteral("-s"), m_server->address(), p.file},
                                                          QProcessEnvironment::systemEnvironment());
            if (!error.isEmpty())
                std::fprintf(stderr, "%s\n", qPrintable(error));
            waitPlayed(from, p, 400);
        } else if (cutsOff) {
            // A click while another phrase plays.
            Clock::time_point first;
            from = click(m_long, &first);
            QTest::qWait(500);
            const qint64 cut = click(p, &pressed);
            searchFrom = (cut - from) / SoundServer::FrameBytes;
            waitPlayed(cut, p, 400);
        } else {
            from = click(p, &pressed);
            waitPlayed(from, p, 400);
        }
        const qint64 restBlock = cutsOff ? 0 : m_server->commonBlockFrames(pressed - 1s, pressed);
        if (i == 0)
            firstRestBlock = restBlock;
        else if (!cutsOff)
            ++restBlocks[restBlock];
        playingCpu += cpuMs(pid) - cpuBefore;
        playingMs += double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count()) / 1000;
        const Outcome o = judge(p, from, pressed, searchFrom);
        ++counted;
        gapped += !o.whole;
        if (o.toSink && !m_paplay) {
            (cutsOff ? whilePlaying : afterPause).add(*o.toSink);
            missedNext += !cutsOff && o.blocksBefore > 0;
            all.add(*o.toSink);
        }
        // Each click on its own, for lining up with a trace of the chain.
        std::fprintf(stderr, "click %d %s (the sink's block before it %lld frames): pressed at %.3f ms, %s\n", i + 1,
                     cutsOff ? "while playing" : "after a pause", static_cast<long long>(restBlock),
                     double(std::chrono::duration_cast<std::chrono::microseconds>(pressed.time_since_epoch()).count())
                         / 1000,
                     o.toSink ? qPrintable(QStringLiteral("sink after %1 ms (its next block after %2 ms; %3 blocks "
                                                          "before the sound's)")
                                               .arg(double(o.toSink->count()) / 1e6, 0, 'f', 1)
                                               .arg(double(o.firstBlock->count()) / 1e6, 0, 'f', 1)
                                               .arg(o.blocksBefore))
                              : "never at the sink");
        if (!cutsOff)
            QTest::qWait(2000);
    }
    const auto mostAtRest = std::max_element(restBlocks.begin(), restBlocks.end(),
                                             [](const auto &a, const auto &b) { return a.second < b.second; });
    const qint64 restBlock = mostAtRest == restBlocks.end() ? 0 : mostAtRest->first;
    const qint64 block = m_server->commonBlockFrames();
    // PipeWire's pipe sink writes nothing while nothing plays.
    const auto frames = [](qint64 n) {
        return n == 0 ? QStringLiteral("none")
                      : QStringLiteral("%1 (%2 ms)").arg(n).arg(1000.0 * double(n) / SoundServer::Rate, 0, 'f', 1);
    };
    const QString periods = QStringLiteral("%1; at rest %2; before the first sound %3")
                                .arg(frames(block), frames(restBlock), frames(firstRestBlock));
    const QString server = SoundServer::name(m_server->kind())
        + (m_server->sinkFormat() == SoundServer::SinkFormat::Float32 ? QStringLiteral(", float sink") : QString());
    if (m_paplay) {
        std::printf("| %s | paplay | %d of %d | - | - | %s | - | - | - |\n", qPrintable(server), gapped, counted,
                    qPrintable(periods));
        std::fprintf(stderr, "sink latency: %s\n", qPrintable(m_server->period()));
        return;
    }
    // Idle: from a second after the last sound, for five seconds.
    QTest::qWait(1000);
    const double idleBefore = cpuMs(pid);
    QTest::qWait(5000);
    const double idleCpu = cpuMs(pid) - idleBefore;
    std::printf("| %s | %s | %d of %d | %.1f / %.1f ms (%zu) | %.1f / %.1f ms (%zu) | %s | %d of %zu | %.1f%% | "
                "%.0f ms in 5 s |\n",
                qPrintable(server), m_way.constData(), gapped, counted, afterPause.at(0.5) / 1000,
                afterPause.at(0.9) / 1000, afterPause.us.size(), whilePlaying.at(0.5) / 1000,
                whilePlaying.at(0.9) / 1000, whilePlaying.us.size(), qPrintable(periods), missedNext,
                afterPause.us.size(), 100.0 * playingCpu / playingMs, idleCpu);
    std::fprintf(stderr, "sink latency: %s\n", qPrintable(m_server->period()));
    printThreads();
}

// The threads of this process and of its children (the program, the X
// server, the sound server, xdotool), for lining up with a system-wide
// trace of the chain, which names threads only by their ids.
void printThreads()
{
    const QString self = QString::number(::getpid());
    for (const QString &process : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (process != self && (fields.size() < 2 || fields[1] != self.toLatin1()))
            continue;
        for (const QString &task :
             QDir(QStringLiteral("/proc/%1/task").arg(process)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(process, task));
            if (comm.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "thread %s of %s: %s\n", qPrintable(task), qPrintable(process),
                             comm.readAll().trimmed().constData());
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    auto format = SoundServer::SinkFormat::S16;
    bool known = true;
    if (arguments.size() >= 2 && arguments[0] == u"--sink-format") {
        if (arguments[1] == u"float32le")
            format = SoundServer::SinkFormat::Float32;
        else
            known = arguments[1] == u"s16le";
        arguments.remove(0, 2);
    }
    if (!known || arguments.isEmpty() || (arguments[0] != u"pulseaudio" && arguments[0] != u"pipewire")) {
        std::fprintf(stderr,
                     "usage: %s [--sink-format s16le|float32le] <pulseaudio|pipewire> [phrases] [SDL driver|paplay]\n",
                     argv[0]);
        return 2;
    }
    const auto kind = arguments[0] == u"pulseaudio" ? SoundServer::Kind::PulseAudio : SoundServer::Kind::PipeWire;
    const int phrases = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 30;
    const QByteArray driver = arguments.size() > 2 ? arguments[2].toLatin1() : QByteArray();
    qunsetenv("SDL_AUDIODRIVER");
    Bench bench;
    const QString error = bench.setUp(kind, format, driver);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    bench.measure(phrases);
    return 0;
}
