#include "adpcm.h"

#include <algorithm>
#include <cstring>

namespace winmm {

namespace {

std::int16_t le16(const std::uint8_t *p)
{
    return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
}

std::int16_t clamp16(int v)
{
    return std::int16_t(std::clamp(v, -32768, 32767));
}

// MS ADPCM's step adaptation, by 4-bit code.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// IMA ADPCM's step sizes and how a code moves the index into them.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int sample = 0;
    int index = 0;

    std::int16_t next(int code)
    {
        const int step = kImaSteps[index];
        int difference = step >> 3;
        if (code & 4)
            difference += step;
        if (code & 2)
            difference += step >> 1;
        if (code & 1)
            difference += step >> 2;
        sample = clamp16(code & 8 ? sample - difference : sample + difference);
        index = std::clamp(index + kImaIndexMoves[code], 0, 88);
        return std::int16_t(sample);
    }
};

} // namespace

std::unique_ptr<AdpcmDecoder> AdpcmDecoder::create(Kind kind, std::span<const std::uint8_t> fmt)
{
    if (fmt.size() < 20)
        return nullptr;
    std::unique_ptr<AdpcmDecoder> d(new AdpcmDecoder);
    d->m_kind = kind;
    const int channels = le16(&fmt[2]);
    d->m_format = {channels, int(std::uint32_t(fmt[4]) | std::uint32_t(fmt[5]) << 8 | std::uint32_t(fmt[6]) << 16
                                 | std::uint32_t(fmt[7]) << 24)};
    d->m_blockBytes = std::uint16_t(le16(&fmt[12]));
    d->m_blockFrames = std::uint16_t(le16(&fmt[18]));
    const std::size_t headerBytes = std::size_t((kind == Kind::Ms ? 7 : 4) * channels);
    if (channels < 1 || channels > 2 || d->m_blockBytes <= headerBytes || d->m_blockFrames < 1)
        return nullptr;
    // The frames a block can hold: the header's, then two codes a byte.
    const std::size_t most = (d->m_blockBytes - headerBytes) * 2 / std::size_t(channels) + (kind == Kind::Ms ? 2 : 1);
    if (d->m_blockFrames > most)
        return nullptr;
    if (kind == Kind::Ms) {
        if (fmt.size() < 22)
            return nullptr;
        // As many of the pairs it announces as the chunk holds.
        const std::size_t pairs = std::min<std::size_t>(std::uint16_t(le16(&fmt[20])), (fmt.size() - 22) / 4);
        for (std::size_t i = 0; i < pairs * 2; ++i)
            d->m_coefficients.push_back(le16(&fmt[22 + 2 * i]));
    }
    d->m_block.resize(d->m_blockFrames * std::size_t(channels));
    return d;
}

void AdpcmDecoder::feed(std::span<const std::uint8_t> bytes)
{
    if (m_inputStart > 0) {
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(m_inputStart));
        m_inputStart = 0;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

std::size_t AdpcmDecoder::decode(std::span<std::int16_t> out)
{
    const std::size_t channels = std::size_t(m_format.channels);
    std::size_t done = 0;  // samples
    const std::size_t room = out.size() / channels * channels;
    while (done < room && !m_failed) {
        if (m_blockLeft == 0) {
            if (m_input.size() - m_inputStart < m_blockBytes)
                break;
            if (!decodeBlock(m_input.data() + m_inputStart)) {
                m_failed = true;
                break;
            }
            m_inputStart += m_blockBytes;
            m_blockLeft = m_block.size();
        }
        const std::size_t n = std::min(m_blockLeft, room - done);
        std::memcpy(out.data() + done, m_block.data() + (m_block.size() - m_blockLeft), n * sizeof(std::int16_t));
        m_blockLeft -= n;
        done += n;
    }
    return done / channels;
}

void AdpcmDecoder::restart()
{
    m_input.clear();
    m_inputStart = 0;
    m_blockLeft = 0;
    m_failed = false;
}

bool AdpcmDecoder::decodeBlock(const std::uint8_t *block)
{
    return m_kind == Kind::Ms ? decodeMsBlock(block) : decodeImaBlock(block);
}

// Per channel: the coefficient pair's index, the step, and the two samples
// before the codes (the second is the block's first). Then a code a sample,
// the high half of a byte first, the channels taking turns.
bool AdpcmDecoder::decodeMsBlock(const std::uint8_t *block)
{
    const int channels = m_format.channels;
    struct State {
        int c1 = 0, c2 = 0, delta = 0, s1 = 0, s2 = 0;
    } state[2];
    for (int c = 0; c < channels; ++c) {
        const std::size_t pair = block[c];
        if (2 * pair + 1 >= m_coefficients.size())
            return false;
        state[c].c1 = m_coefficients[2 * pair];
        state[c].c2 = m_coefficients[2 * pair + 1];
        state[c].delta = le16(block + channels + 2 * c);
        state[c].s1 = le16(block + 3 * channels + 2 * c);
        state[c].s2 = le16(block + 5 * channels + 2 * c);
    }
    std::int16_t *out = m_block.data();
    for (int c = 0; c < channels; ++c)
        *out++ = std::int16_t(state[c].s2);
    if (m_blockFrames > 1) {
        for (int c = 0; c < channels; ++c)
            *out++ = std::int16_t(state[c].s1);
    }
    const std::uint8_t *codes = block + 7 * channels;
    const std::size_t total = m_block.size();
    for (std::size_t i = std::size_t(2 * channels), nibble = 0; i < total; ++i, ++nibble) {
        const int code = nibble % 2 == 0 ? codes[nibble / 2] >> 4 : codes[nibble / 2] & 15;
        State &s = state[i % std::size_t(channels)];
        // Two products of 16-bit values can overflow an int together.
        const int predicted = int((std::int64_t(s.s1) * s.c1 + std::int64_t(s.s2) * s.c2) / 256);
        const int sample = clamp16(predicted + (code >= 8 ? code - 16 : code) * s.delta);
        s.s2 = s.s1;
        s.s1 = sample;
        // Kept within reach of the int: a run of the largest codes grows
        // the step three times a sample, where no real sound takes it.
        s.delta = std::clamp(kMsAdaptation[code] * s.delta / 256, 16, 1 << 20);
        m_block[i] = std::int16_t(sample);
    }
    return true;
}

// Per channel: the first sample and the step's index. Then four bytes of
// codes a channel in turn, eight samples, the low half of a byte first.
bool AdpcmDecoder::decodeImaBlock(const std::uint8_t *block)
{
    const std::size_t channels = std::size_t(m_format.channels);
    ImaChannel state[2];
    for (std::size_t c = 0; c < channels; ++c) {
        state[c].sample = le16(block + 4 * c);
        state[c].index = block[4 * c + 2];
        if (state[c].index > 88)
            return false;
        m_block[c] = std::int16_t(state[c].sample);
    }
    const std::uint8_t *codes = block + 4 * channels;
    const std::size_t codeBytes = m_blockBytes - 4 * channels;
    std::size_t at = 0;
    for (std::size_t frame = 1; frame < m_blockFrames; frame += 8) {
        for (std::size_t c = 0; c < channels; ++c, at += 4) {
            for (std::size_t k = 0; k < 8 && frame + k < m_blockFrames; ++k) {
                // A last group the block is too short for reads as silence
                // rather than past the block.
                const std::uint8_t byte = at + k / 2 < codeBytes ? codes[at + k / 2] : 0;
                const int code = k % 2 == 0 ? byte & 15 : byte >> 4;
                m_block[(frame + k) * channels + c] = state[c].next(code);
            }
        }
    }
    return true;
}

} // namespace winmm
