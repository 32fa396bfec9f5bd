#pragma once

// MS and IMA ADPCM, decoded as they play, a block at a time: each block
// opens with the state of its channels' predictors, so a block decodes on
// its own. The fmt chunk (with its extra fields: the samples a block holds
// and, for MS ADPCM, the coefficient pairs) is the one inspection passed
// (wavcheck.h), and the data is cut to whole blocks.

#include "pcmdecoder.h"

#include <memory>
#include <span>
#include <vector>

namespace winmm {

class AdpcmDecoder final : public PcmDecoder {
public:
    enum class Kind { Ms, Ima };
    // Empty for a fmt chunk the decoder cannot read.
    static std::unique_ptr<AdpcmDecoder> create(Kind kind, std::span<const std::uint8_t> fmt);

    PcmFormat format() const override { return m_format; }
    void feed(std::span<const std::uint8_t> bytes) override;
    std::size_t decode(std::span<std::int16_t> out) override;
    bool failed() const override { return m_failed; }
    void restart() override;

private:
    AdpcmDecoder() = default;
    // Decodes one block into m_block; false if its header is not valid.
    bool decodeBlock(const std::uint8_t *block);
    bool decodeMsBlock(const std::uint8_t *block);
    bool decodeImaBlock(const std::uint8_t *block);

    Kind m_kind = Kind::Ms;
    PcmFormat m_format;
    std::size_t m_blockBytes = 0;
    std::size_t m_blockFrames = 0;
    std::vector<std::int16_t> m_coefficients;  // MS: pairs
    std::vector<std::uint8_t> m_input;  // fed bytes from m_inputStart on are not decoded yet
    std::size_t m_inputStart = 0;
    std::vector<std::int16_t> m_block;  // a block's samples, interleaved
    std::size_t m_blockLeft = 0;        // samples of m_block not yet handed out, at its end
    bool m_failed = false;
};

} // namespace winmm
