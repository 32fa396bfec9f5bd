#pragma once

// The one reader of sounds, which every output pulls its frames from: the
// canonical view of a WAV file (see wavview.h; a compressed file's decoder
// stands behind it) or the default sound, decoded and converted as it is
// read into signed 16-bit stereo at the output's rate, so that a recording
// plays the same whatever the output. A looping sound starts over at
// the end of its data with nothing between, and its conversion runs on
// across the wrap, so the loop is seamless.
//
// The rate is converted here with a windowed sinc (32 taps of the slower
// rate) whose history carries across every piece read: SDL's audio stream,
// fed a piece at a time, shifts the sound by a sample at the first pieces'
// seams.

#include "bytesource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace winmm {

class PcmReader {
public:
    // `loops`: how many times the sound plays, -1 for ever. Empty when the
    // view holds no sound that can be read.
    static std::unique_ptr<PcmReader> open(std::unique_ptr<ByteSource> source, int loops, int rate);
    ~PcmReader();
    PcmReader(const PcmReader &) = delete;
    PcmReader &operator=(const PcmReader &) = delete;

    // Up to `frames` stereo frames into `out`; fewer only at the sound's
    // end, and then nothing more.
    std::size_t read(std::int16_t *out, std::size_t frames);

private:
    enum class Encoding { Pcm, Float, ALaw, MuLaw };
    explicit PcmReader(std::unique_ptr<ByteSource> source) : m_source(std::move(source)) {}
    // Appends the next piece of the data to m_input; false at the end.
    bool feed();
    void makeKernel();

    std::unique_ptr<ByteSource> m_source;
    Encoding m_encoding = Encoding::Pcm;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    std::int64_t m_dataStart = 0;
    std::int64_t m_dataLength = 0;
    std::int64_t m_position = 0;  // in the data
    int m_loops = 1;
    bool m_readThisPass = false;
    bool m_ended = false;      // the data has ended: silence follows in m_input
    std::int64_t m_padding = 0;  // frames of that silence still to be read through
    std::vector<std::uint8_t> m_raw;
    std::vector<float> m_input;  // stereo frames at the file's rate, from m_inputStart on
    std::int64_t m_inputStart = 0;
    int m_inRate = 0;
    int m_outRate = 0;
    std::int64_t m_produced = 0;  // output frames made
    int m_halfTaps = 0;           // input frames either side of an output frame
    std::vector<float> m_kernel;  // kPhases rows of 2 * m_halfTaps taps
};

} // namespace winmm
