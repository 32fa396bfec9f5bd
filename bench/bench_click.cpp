// bench_click: a phrase button's click, measured at the window: what the
// click costs the event thread (the whole press and release through Qt,
// which repaints the pressed button at once, and the Click handler alone),
// and how soon after the click the mixer produces the recording's first
// audible sample.
//
//   bench_click [runs]      (default 200 runs per row)
//
// The real window (on whatever display Qt is given) and the real sound
// service on SDL's dummy driver unless SDL_AUDIODRIVER says otherwise. The
// data folder is a temporary one: "Skratt 2" plays a 1-second clip and "Du"
// a 200 MB file, both a tone from their first sample. Each click comes at a
// random point of the device period, as bench_sound's requests do. Prints
// medians, 90th percentiles and maxima as a Markdown table.

#include "benchcommon.h"
#include "latencyprobe.h"
#include "wav.h"
#include "knorvis_main.h"
#include "phrasebuttons.h"
#include "phraseclick.h"
#include "soundservice.h"

#include "forms/qt/form.h"
#include "forms/qt/paint.h"
#include "forms/runtime.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace bench;
using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication application(argc, argv);
    forms::Runtime runtime("Pratlux");
    forms::registerFontSubstitutes();

    QTemporaryDir folder;
    if (!folder.isValid() || !QDir(folder.path()).mkdir(QStringLiteral("data"))
        || !testsupport::writeTone(folder.filePath(QStringLiteral("data/skratt2.wav")), qint64(Rate) * Channels * 2)
        || !testsupport::writeTone(folder.filePath(QStringLiteral("data/du.wav")), 200LL * 1024 * 1024)) {
        std::fprintf(stderr, "bench_click: cannot write the recordings\n");
        return 1;
    }
    runtime.setPath(folder.path().toStdString());
    knorvis_main window;
    window.showStartWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.control(QStringLiteral("Picture1")).setVisible(false);

    const auto click = [&window](const char *name) {
        QWidget *button = window.control(QLatin1String(name)).widget();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    const auto probe = bench::FirstAudibleProbe::install(winmm::systemSoundService());
    const auto firstAudible = [&probe] { return probe->waitForLatency(500ms); };

    // Warm up: the first click opens the device.
    for (int i = 0; i < 5; ++i) {
        click("Command50");
        click("Command6");
        QCoreApplication::processEvents();
    }

    const auto buttonNamed = [](const char *name) -> const PhraseButton & {
        return *std::find_if(phraseButtons.begin(), phraseButtons.end(),
                             [name](const PhraseButton &b) { return std::strcmp(b.name, name) == 0; });
    };
    const PhraseButton &skratt2 = buttonNamed("Command50");
    const PhraseButton &du = buttonNamed("Command6");

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pauseUs(0, 12000);
    Stats clickShort, clickBig, handlerShort, handlerBig, audiblePlaying, audibleIdle;
    int lost = 0;
    for (int i = 0; i < runs; ++i) {
        for (const char *name : {"Command50", "Command6"}) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            const auto t0 = Clock::now();
            click(name);
            const auto cost = Clock::now() - t0;
            (name[7] == '5' ? clickShort : clickBig).add(cost);
            // The click's own cost, then the request's wait for the mixer,
            // which starts inside the click: an upper bound for the two.
            if (auto latency = firstAudible())
                audiblePlaying.add(cost + *latency);
            else
                ++lost;
        }
        for (const PhraseButton *button : {&skratt2, &du}) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            const auto t0 = Clock::now();
            phraseButtonClick(window, button->file);
            (button == &skratt2 ? handlerShort : handlerBig).add(Clock::now() - t0);
        }
        window.WAVStop();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        const auto t0 = Clock::now();
        click("Command50");
        const auto cost = Clock::now() - t0;
        if (auto latency = firstAudible())
            audibleIdle.add(cost + *latency);
        else
            ++lost;
    }
    window.WAVStop();

    const auto format = winmm::systemSoundService().deviceFormat();
    const double bufferMs = format ? 512.0 * 1000.0 / format->frequency : NAN;
    std::printf("bench_click: %s display, SDL_AUDIODRIVER=%s, device %d Hz, buffer 512 frames = %.2f ms; "
                "%d runs per row\n\n",
                qPrintable(QGuiApplication::platformName()), qgetenv("SDL_AUDIODRIVER").constData(),
                format ? format->frequency : 0, bufferMs, runs);
    const bench::TimingTable table(52, "target (median)", bench::TimingTable::WithVerdict);
    char target[32];
    std::snprintf(target, sizeof target, "< %.0f (2 ms + buf)", 2000 + bufferMs * 1000);
    table.row("Click handler (phraseButtonClick): 1 s recording", handlerShort, "< 1000", 1000);
    table.row("Click handler (phraseButtonClick): 200 MB recording", handlerBig, "< 1000", 1000);
    table.row("mouse click through Qt: 1 s recording", clickShort, "");
    table.row("mouse click through Qt: 200 MB recording", clickBig, "");
    table.row("click to first sample at the mixer, while playing", audiblePlaying, target, 2000 + bufferMs * 1000);
    table.row("click to first sample at the mixer, from idle", audibleIdle, target, 2000 + bufferMs * 1000);
    if (lost)
        std::printf("\n%d clicks were never heard\n", lost);
    return lost ? 1 : 0;
}
