#pragma once

// The one reader of sounds, which every output pulls its frames from: the
// canonical view of a WAV file (see wavview.h; a compressed file's decoder
// stands behind it) or the default sound, decoded and converted as it is
// read into signed 16-bit stereo at the output's rate, so that a recording
// plays the same whatever the output. A looping sound starts over at
// the end of its data with nothing between, and its conversion runs on
// across the wrap, so the loop is seamless.
//
// The rate is converted by libsoxr at its 20-bit quality, the converter
// kept from the sound's first piece to its last and across every loop's
// wrap; a mono sound is converted once and played on both sides. How it
// compares with a windowed sinc of our own and with the other libraries is in
// docs/notes/2026-12-14-rate-conversion.md.

#include "bytesource.h"

#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace winmm {

// libsoxr, loaded at run time (codeclibrary.h) when a sound first needs its
// rate converted.
struct SoxrLibrary {
    decltype(&::soxr_create) soxr_create = nullptr;
    decltype(&::soxr_process) soxr_process = nullptr;
    decltype(&::soxr_delete) soxr_delete = nullptr;
    decltype(&::soxr_quality_spec) soxr_quality_spec = nullptr;

    // Empty when the library cannot be loaded or lacks a function. It stays
    // loaded until the process ends.
    static std::optional<SoxrLibrary> load(const char *library);
};

// libsoxr as a reader's user keeps it: loaded when a sound first needs it,
// and kept.
class ConverterLibrary {
public:
    explicit ConverterLibrary(const char *name) : m_name(name) {}
    // The library; null if it cannot be loaded.
    const SoxrLibrary *get();

private:
    const char *m_name;
    std::optional<std::optional<SoxrLibrary>> m_library;  // outer: tried
};

// Ends a converter of the library's.
struct SoxrDelete {
    decltype(&::soxr_delete) destroy = nullptr;
    void operator()(soxr_t converter) const { destroy(converter); }
};

class PcmReader {
public:
    // `loops`: how many times the sound plays, -1 for ever. `converter`
    // converts a sound whose rate is not `rate`, and is loaded only then;
    // without it such a sound cannot be read. Empty when the view holds no
    // sound that can be read.
    static std::unique_ptr<PcmReader> open(std::unique_ptr<ByteSource> source, int loops, int rate,
                                           ConverterLibrary &converter);
    ~PcmReader();
    PcmReader(const PcmReader &) = delete;
    PcmReader &operator=(const PcmReader &) = delete;

    // Up to `frames` stereo frames into `out`; fewer only at the sound's
    // end, and then nothing more.
    std::size_t read(std::int16_t *out, std::size_t frames);

private:
    enum class Encoding { Pcm, Float, ALaw, MuLaw };
    explicit PcmReader(std::unique_ptr<ByteSource> source) : m_source(std::move(source)) {}
    // Reads the next piece of the data into m_input; false at the end.
    bool feed();

    std::unique_ptr<ByteSource> m_source;
    Encoding m_encoding = Encoding::Pcm;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    std::int64_t m_dataStart = 0;
    std::int64_t m_dataLength = 0;
    std::int64_t m_position = 0;  // in the data
    int m_loops = 1;
    bool m_readThisPass = false;
    bool m_ended = false;     // the data has ended
    bool m_finished = false;  // and so has what the converter held
    std::vector<std::uint8_t> m_raw;
    int m_sides = 0;             // channels converted: 1 for a mono sound, else 2
    std::vector<float> m_input;  // the piece read, m_sides channels a frame
    std::size_t m_inputUsed = 0;  // its frames taken
    std::vector<float> m_converted;
    std::unique_ptr<struct soxr, SoxrDelete> m_soxr;  // none when the rates are the same
    decltype(&::soxr_process) m_process = nullptr;
};

} // namespace winmm
