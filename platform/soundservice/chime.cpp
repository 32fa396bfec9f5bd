/*
 * Builds the default sound once, as a whole WAV file in memory, and gives each reader a memory
 * source over that one buffer; the function-local static lives to the process's end, so the span
 * each source holds stays valid.
 */
#include "chime.h"

#include "wavcheck.h"

#include <algorithm>
#include <cmath>

namespace winmm {

const std::vector<std::uint8_t> &defaultSoundWav()
{
    static const std::vector<std::uint8_t> wav = [] {
        constexpr int rate = 48000;
        // 48000 × 300 / 1000 = 14400 frames, and the header is made for frames * 2 bytes, two per
        // mono 16-bit sample.
        constexpr int frames = rate * kChimeMilliseconds / 1000;
        constexpr double pi = 3.14159265358979323846;
        std::vector<std::uint8_t> w = canonicalWavHeader(pcm16Fmt(1, rate), frames * 2);
        for (int i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            // Attack rises from 0 to 1 over the first 192 frames; release stays 1 until the last
            // 1440 frames, then falls linearly to 1/1440 at the last one.
            const double attack = std::min(1.0, t / 0.004);
            const double release = std::min(1.0, double(frames - i) / (rate * 0.030));
            const double envelope = attack * release * std::exp(-t / 0.09);
            const double s = 0.65 * std::sin(2 * pi * kChimePartialHz[0] * t)
                + 0.35 * std::sin(2 * pi * kChimePartialHz[1] * t);
            // Since |s| and the envelope are at most 1, a sample never passes about 9830; going
            // through int16_t keeps its two's-complement bits, written low byte first.
            const auto sample = std::uint16_t(std::int16_t(std::lround(0.3 * 32767 * envelope * s)));
            w.push_back(std::uint8_t(sample));
            w.push_back(std::uint8_t(sample >> 8));
        }
        return w;
    }();
    return wav;
}

std::unique_ptr<ByteSource> openDefaultSound()
{
    return std::make_unique<MemorySource>(defaultSoundWav());
}

} // namespace winmm
