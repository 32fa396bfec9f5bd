#pragma once

// MPEG Layer-3 in WAV files (format tag 0x0055, MPEGLAYER3WAVEFORMAT): the
// data chunk holds MPEG audio frames, decoded by libmpg123 in its feed mode.
//
// Frames of another rate or channel count than the first (compressedformat.h)
// are converted to it, so a stream that changes format midway plays on at
// one format. A stretch of data with no frame in it ends the sound.

#include "pcmdecoder.h"

#include <mpg123.h>

#include <memory>
#include <optional>

namespace winmm {

// libmpg123, loaded at run time (codeclibrary.h), when an MP3 recording
// first plays.
struct Mpg123Library {
    decltype(&::mpg123_new) mpg123_new = nullptr;
    decltype(&::mpg123_delete) mpg123_delete = nullptr;
    decltype(&::mpg123_param2) mpg123_param2 = nullptr;
    decltype(&::mpg123_format_none) mpg123_format_none = nullptr;
    decltype(&::mpg123_format) mpg123_format = nullptr;
    decltype(&::mpg123_open_feed) mpg123_open_feed = nullptr;
    decltype(&::mpg123_feed) mpg123_feed = nullptr;
    decltype(&::mpg123_read) mpg123_read = nullptr;

    // Empty when the library cannot be loaded or lacks a function. It stays
    // loaded until the process ends.
    static std::optional<Mpg123Library> load(const char *library);
};

class Mp3Decoder final : public PcmDecoder {
public:
    // This many bytes fed without a sound coming out is a stretch with no
    // frame in it: the stream has failed. The largest Layer-3 frame is under
    // 3 KB.
    static constexpr std::size_t MaxGap = 64 * 1024;

    // Decodes to `format`; empty if the library's decoder cannot be had.
    static std::unique_ptr<Mp3Decoder> create(const Mpg123Library &library, PcmFormat format);

    // Use create(); one that could not be made has failed().
    Mp3Decoder(const Mpg123Library &library, PcmFormat format);
    ~Mp3Decoder() override;
    Mp3Decoder(const Mp3Decoder &) = delete;
    Mp3Decoder &operator=(const Mp3Decoder &) = delete;

    PcmFormat format() const override { return m_format; }
    void feed(std::span<const std::uint8_t> bytes) override;
    std::size_t decode(std::span<std::int16_t> out) override;
    bool failed() const override { return m_failed; }
    void restart() override;

private:

    Mpg123Library m_library;
    PcmFormat m_format;
    mpg123_handle *m_handle = nullptr;
    bool m_failed = true;
    std::size_t m_fedSinceSound = 0;
};

} // namespace winmm
