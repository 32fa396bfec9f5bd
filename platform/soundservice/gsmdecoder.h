#pragma once

// GSM 6.10 in WAV files (format tag 0x0031), as Windows writes it: one
// channel, blocks of 65 bytes, each two GSM frames packed in the layout
// libgsm calls WAV49 and decoding to 320 samples (compressedformat.h).

#include "pcmdecoder.h"

#include <gsm.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace winmm {

// libgsm, loaded at run time (codeclibrary.h).
struct GsmLibrary {
    decltype(&::gsm_create) gsm_create = nullptr;
    decltype(&::gsm_destroy) gsm_destroy = nullptr;
    decltype(&::gsm_option) gsm_option = nullptr;
    decltype(&::gsm_decode) gsm_decode = nullptr;

    // Empty when the library cannot be loaded or lacks a function. It stays
    // loaded until the process ends.
    static std::optional<GsmLibrary> load(const char *library);
};

class GsmDecoder final : public PcmDecoder {
public:
    // Decodes one channel at `frequency`; empty if the library's decoder
    // cannot be had.
    static std::unique_ptr<GsmDecoder> create(const GsmLibrary &library, int frequency);

    // Use create(); one that could not be made has failed().
    GsmDecoder(const GsmLibrary &library, PcmFormat format);
    ~GsmDecoder() override;
    GsmDecoder(const GsmDecoder &) = delete;
    GsmDecoder &operator=(const GsmDecoder &) = delete;

    PcmFormat format() const override { return m_format; }
    void feed(std::span<const std::uint8_t> bytes) override;
    std::size_t decode(std::span<std::int16_t> out) override;
    bool failed() const override { return !m_state; }
    void restart() override;

private:
    // A fresh decoder state in the WAV49 layout; null if the library was
    // built without it.
    gsm newState() const;

    GsmLibrary m_library;
    PcmFormat m_format;
    gsm m_state = nullptr;
    std::vector<std::uint8_t> m_input;  // fed bytes from m_inputStart on are not decoded yet
    std::size_t m_inputStart = 0;
    std::array<gsm_signal, kGsmBlockFrames> m_block{};
    std::size_t m_blockLeft = 0;  // samples of m_block not yet handed out, at its end
};

} // namespace winmm
