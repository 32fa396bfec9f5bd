// Clicks with no sound device to be had: plays a WAV file a few times, far
// enough apart that each request tries the device again, and says on stdout
// whether the device ever opened. What the sound service and the libraries
// under it print meanwhile goes to stderr, for tst_soundservice to read.
//   nosounddevice <wav file> <requests>

#include "soundservice.h"

#include "winapi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: nosounddevice <wav file> <requests>\n");
        return 2;
    }
    const int requests = std::atoi(argv[2]);
    bool opened = false;
    {
        winmm::SoundService service;
        // The service waits longer after each failed attempt before it tries
        // again: the pause before each request outlasts the one before.
        auto pause = std::chrono::milliseconds(700);
        for (int i = 0; i < requests; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(pause);
                pause *= 2;
            }
            service.play(argv[1], SND_ASYNC | SND_NODEFAULT);
            opened = opened || service.isDeviceOpen();
        }
    }
    std::printf("device opened: %s\n", opened ? "yes" : "no");
    return 0;
}
