// bench_sound: what one sndPlaySoundA request costs its caller, how soon
// after it the mixer produces the first audible sample, and what the sound
// service costs once a sound has ended.
//
//   bench_sound [--alsa-card] [runs] [idle-close-ms]
//                  (default 200 runs per row; the service's own idle close)
//
// Runs on SDL's dummy audio driver unless SDL_AUDIODRIVER says otherwise,
// or with --alsa-card through the ALSA output on the tests' card for it
// (tests/support/alsacard.h), whose FIFO is read at a card's pace. It
// makes its WAV files in a temporary folder: a 1-second clip, a 200 MB file
// and 200 MB of MPEG Layer-3 frames in a WAV file (made with lame), which
// is decoded as it plays. The request's cost is what the caller's thread spends (checking the
// file and handing the request over); opening the device, stopping and
// starting sounds happen on the service's thread and count in the time to
// the first audible sample, which runs from the start of the request to the
// first mixed device buffer holding a non-silent sample. Each request comes
// at a random point of the device period (a random pause of 0 to 12 ms
// before it), as a click does. "From idle" requests find the device open and
// paused (just after a stop); "from a closed device" ones come after the
// service has closed it. Prints medians, 90th percentiles and maxima as a
// table, then the CPU time the whole process used over the 10 seconds after
// a sound ended by itself.

#include "alsacard.h"
#include "benchcommon.h"
#include "latencyprobe.h"
#include "wav.h"
#include "soundservice.h"
#include "winmm.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace bench;
using namespace std::chrono_literals;

namespace {

// CPU time of the whole process (every thread), in milliseconds.
double processCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const bool alsaCard = argc > 1 && std::string(argv[1]) == "--alsa-card";
    if (alsaCard) {
        --argc;
        ++argv;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int closedRuns = std::min(runs, 30);
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER") && !alsaCard)
        qputenv("SDL_AUDIODRIVER", "dummy");

    QTemporaryDir dir;
    std::unique_ptr<testsupport::AlsaCard> card;
    if (alsaCard) {
        // The card's reader ends with main, before the service's device
        // closes at static destruction: a write then fails, and must not
        // end the process.
        std::signal(SIGPIPE, SIG_IGN);
        QString error;
        card = testsupport::AlsaCard::start(dir.path(), &error);
        if (!card) {
            std::fprintf(stderr, "bench_sound: no ALSA card: %s\n", qPrintable(error));
            return 1;
        }
    }
    const QByteArray output = alsaCard ? QByteArray("ALSA on the tests' card")
                                       : "SDL_AUDIODRIVER=" + qgetenv("SDL_AUDIODRIVER");
    const QString shortPath = dir.filePath(QStringLiteral("one-second.wav"));
    const QString bigPath = dir.filePath(QStringLiteral("two-hundred-megabytes.wav"));
    if (!dir.isValid() || !testsupport::writeTone(shortPath, qint64(Rate) * Channels * 2)
        || !testsupport::writeTone(bigPath, 200LL * 1024 * 1024)) {
        std::fprintf(stderr, "bench_sound: cannot write the WAV files\n");
        return 1;
    }
    const QByteArray shortName = QFile::encodeName(shortPath);
    const QByteArray bigName = QFile::encodeName(bigPath);
    const QByteArray missingName = QFile::encodeName(dir.filePath(QStringLiteral("missing.wav")));
    const QString mp3Path = dir.filePath(QStringLiteral("two-hundred-megabytes-mp3.wav"));
    if (!bench::writeMp3Tone(mp3Path, 200LL * 1024 * 1024)) {
        std::fprintf(stderr, "bench_sound: cannot make the MP3 file (is lame installed?)\n");
        return 1;
    }
    const QByteArray mp3Name = QFile::encodeName(mp3Path);

    winmm::SoundService &service = winmm::systemSoundService();
    const auto probe = bench::FirstAudibleProbe::install(service);
    if (argc > 2)
        service.setIdleClose(std::chrono::milliseconds(std::max(0, std::atoi(argv[2]))));
    const quint32 play = winmm::SND_ASYNC | winmm::SND_NODEFAULT;

    // Waits for the mixer's first audible buffer of the last request.
    const auto firstAudible = [&probe] { return probe->waitForLatency(3s); };

    // Warm up: the first request opens the device.
    winmm::sndPlaySoundA(shortName.constData(), play);
    const auto firstLatency = firstAudible();
    if (!firstLatency) {
        std::fprintf(stderr, "bench_sound: no audio device (%s)\n", output.constData());
        return 1;
    }
    const auto format = service.deviceFormat();
    for (int i = 0; i < 5; ++i) {
        winmm::sndPlaySoundA(shortName.constData(), play);
        winmm::sndPlaySoundA(bigName.constData(), play);
        winmm::sndPlaySoundA(mp3Name.constData(), play);
    }

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pauseUs(0, 12000);
    Stats requestShort, requestBig, requestMp3, requestMissing, requestStop, audiblePlaying, audibleMp3, audibleIdle,
        audibleClosed;
    int lost = 0;
    for (int i = 0; i < runs; ++i) {
        for (const QByteArray *name : {&shortName, &bigName, &mp3Name}) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            const auto t0 = Clock::now();
            const qint32 started = winmm::sndPlaySoundA(name->constData(), play);
            const auto t1 = Clock::now();
            (name == &shortName ? requestShort : name == &bigName ? requestBig : requestMp3).add(t1 - t0);
            if (started != 1)
                ++lost;
            else if (auto latency = firstAudible())
                (name == &mp3Name ? audibleMp3 : audiblePlaying).add(*latency);
            else
                ++lost;
        }

        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        auto t0 = Clock::now();
        winmm::sndPlaySoundA(" ", play);  // WAVStop: the device pauses
        requestStop.add(Clock::now() - t0);

        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        t0 = Clock::now();
        winmm::sndPlaySoundA(missingName.constData(), play);
        requestMissing.add(Clock::now() - t0);

        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        if (winmm::sndPlaySoundA(shortName.constData(), play) == 1) {
            if (auto latency = firstAudible())
                audibleIdle.add(*latency);
            else
                ++lost;
        }
    }
    for (int i = 0; i < closedRuns; ++i) {
        winmm::sndPlaySoundA(" ", play);
        while (service.isDeviceOpen())
            std::this_thread::sleep_for(1ms);
        // The service carries requests out in turn: this one's answer comes
        // once the close has gone through.
        winmm::sndPlaySoundA(" ", play);
        service.isDeviceOpen();
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        winmm::sndPlaySoundA(shortName.constData(), play);
        if (auto latency = firstAudible())
            audibleClosed.add(*latency);
        else
            ++lost;
    }

    // A sound that ends by itself, then ten idle seconds.
    winmm::sndPlaySoundA(shortName.constData(), play);
    while (service.isPlaying())
        std::this_thread::sleep_for(1ms);
    const double idleStart = processCpuMs();
    std::this_thread::sleep_for(10s);
    const double idleCpu = processCpuMs() - idleStart;
    const bool closedWhenIdle = !service.isDeviceOpen();

    const double bufferMs = format ? 512.0 * 1000.0 / format->frequency : NAN;
    std::printf("\nbench_sound: %s, device %d Hz, %d channels, buffer 512 frames = %.2f ms; "
                "%d runs per row\n",
                output.constData(), format ? format->frequency : 0,
                format ? format->channels : 0, bufferMs, runs);
    std::printf("device closes %lld ms after the last sound; first request to first audible sample (opens the "
                "device): %.2f ms\n\n",
                static_cast<long long>(argc > 2 ? std::atoi(argv[2]) : winmm::SoundService::Options{}.idleClose.count()),
                double(std::chrono::duration_cast<std::chrono::microseconds>(*firstLatency).count()) / 1000.0);
    const bench::TimingTable table(54, "target", bench::TimingTable::WithoutVerdict);
    char audibleTarget[32];
    std::snprintf(audibleTarget, sizeof audibleTarget, "< %.0f (2 ms + buf)", 2000 + bufferMs * 1000);
    table.row("request, 1 s WAV (ASYNC|NODEFAULT)", requestShort, "< 1000");
    table.row("request, 200 MB WAV (ASYNC|NODEFAULT)", requestBig, "< 1000");
    table.row("request, 200 MB MP3 in WAV (ASYNC|NODEFAULT)", requestMp3, "< 1000");
    table.row("request, missing file", requestMissing, "");
    table.row("request, \" \" (stop)", requestStop, "");
    table.row("request to first audible sample, playing", audiblePlaying, audibleTarget);
    table.row("request to first audible sample, playing, MP3 in WAV", audibleMp3, audibleTarget);
    table.row("request to first audible sample, from idle", audibleIdle, audibleTarget);
    table.row("request to first audible sample, from a closed device", audibleClosed, audibleTarget);
    std::printf("\nCPU time over the 10 idle seconds after a sound ended: %.2f ms (device %s at their end)\n",
                idleCpu, closedWhenIdle ? "closed" : "still open");
    if (lost)
        std::printf("\n%d requests were never heard\n", lost);
    return lost ? 1 : 0;
}
