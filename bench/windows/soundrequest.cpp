// soundrequest: what a phrase button's Click handler waits for on Windows,
// the return of sndPlaySoundA asking for a recording to play in the
// background, timed with the performance counter. Each request cuts off the
// one before, as clicks do. Prints the median, the 90th percentile and the
// largest, in microseconds.
//
//   soundrequest <recording> [runs]

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: soundrequest <recording> [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    constexpr UINT flags = SND_ASYNC | SND_NODEFAULT;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // The first request loads the sound service; clicks after it are timed.
    sndPlaySoundA(argv[1], flags);
    Sleep(500);
    std::vector<double> micros;
    for (int i = 0; i < runs; ++i) {
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        sndPlaySoundA(argv[1], flags);
        QueryPerformanceCounter(&after);
        micros.push_back(double(after.QuadPart - before.QuadPart) * 1e6 / double(frequency.QuadPart));
        Sleep(50);
    }
    sndPlaySoundA(" ", flags);
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p90 = micros[std::min(micros.size() - 1, size_t(0.9 * double(micros.size())))];
    std::printf("%.0f %.0f %.0f\n", median, p90, micros.back());
    return 0;
}
