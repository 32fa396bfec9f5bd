// bench_quit: how soon the program ends after a click on "Avsluta", on a
// private desktop (Xvfb and openbox, as in the end-to-end tests): from the
// moment the press and the release are handed to an xdotool that is already
// running and has the pointer on the word, to the moment the process has
// ended. Measured right after the window shows its face, with the credits
// picture over the board, and while a phrase plays.
//
//   bench_quit [runs] [program]
//       (default 20 runs per row; the program is $PRATLUX_BUILD_DIR/pratlux)
//
// The sound goes wherever the environment sends it (scripts/bench.sh gives
// it a private PulseAudio server). Prints a Markdown table in milliseconds.

#include "benchcommon.h"
#include "x11desktop.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using bench::Clock;
using namespace e2e;

namespace {

constexpr double TargetMs = 1000;

// One start, the clicks before the quit, the quit: the time from the quit's
// click to the end of the process, or an error.
QString quitOnce(Desktop &desktop, QProcess &xdotool, const QString &program, bool playing, bench::Stats &stats)
{
    Pratlux pratlux(desktop);
    QString error = pratlux.start(program);
    if (!error.isEmpty())
        return error;
    if (playing) {
        error = pratlux.showCredits(false);
        if (error.isEmpty())
            error = pratlux.clickAt(place::Skratt2);
        if (!error.isEmpty())
            return error;
        QTest::qWait(300);
    }
    QProcess &process = pratlux.child().process();
    const QPoint word = pratlux.toGlobal(place::QuitWord);
    xdotool.write(QStringLiteral("mousemove %1 %2\n").arg(word.x()).arg(word.y()).toLatin1());
    xdotool.waitForBytesWritten();
    QTest::qWait(100);
    const auto pressed = Clock::now();
    xdotool.write("mousedown 1\nmouseup 1\n");
    xdotool.waitForBytesWritten();
    if (!process.waitForFinished(20000))
        return QStringLiteral("still running 20 s after the click; ") + pratlux.describe();
    stats.add(Clock::now() - pressed);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ended with status %1: ").arg(process.exitCode()) + pratlux.child().describe();
    return {};
}

void row(const char *what, bench::Stats &s)
{
    const double median = s.at(0.5) / 1000.0;
    const std::string target = "< " + std::to_string(int(TargetMs));
    std::printf("| %-44s | %4zu | %7.1f | %7.1f | %7.1f | %-15s | %-3s |\n", what, s.us.size(), median,
                s.at(0.9) / 1000.0, s.at(1.0) / 1000.0, target.c_str(), median < TargetMs ? "yes" : "NO");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/pratlux");

    Desktop desktop;
    if (const QString error = desktop.start(); !error.isEmpty()) {
        std::fprintf(stderr, "bench_quit: %s\n", qPrintable(error));
        return 1;
    }
    QProcess xdotool;
    xdotool.setProcessEnvironment(desktop.environment());
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("-")});
    if (!xdotool.waitForStarted()) {
        std::fprintf(stderr, "bench_quit: xdotool did not start\n");
        return 1;
    }
    bench::Stats shown, playing;
    for (int i = 0; i < runs; ++i) {
        for (bool whilePlaying : {false, true}) {
            if (const QString error = quitOnce(desktop, xdotool, program, whilePlaying, whilePlaying ? playing : shown);
                !error.isEmpty()) {
                std::fprintf(stderr, "bench_quit: %s\n", qPrintable(error));
                return 1;
            }
        }
    }

    std::printf("| %-44s | %4s | %7s | %7s | %7s | %-15s | %-3s |\n", "click on \"Avsluta\" to the end (ms)", "runs",
                "median", "p90", "max", "target (median)", "met");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(6, '-').c_str(),
                std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
                std::string(17, '-').c_str(), std::string(5, '-').c_str());
    row("window just shown, credits picture over it", shown);
    row("while a phrase plays", playing);
    xdotool.closeWriteChannel();
    if (!xdotool.waitForFinished(2000))
        xdotool.kill();
    return 0;
}
