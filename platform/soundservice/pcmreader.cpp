#include "pcmreader.h"

#include "wavcheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace winmm {

namespace {

// About 20 ms of the file's sound a piece.
constexpr std::size_t kPieceFrames = 1024;
// The rate conversion's kernel: taps either side at the slower rate, and
// the fractions of a frame it is tabled for.
constexpr int kHalfTaps = 16;
constexpr int kPhases = 256;

std::uint16_t le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads exactly `length` bytes at `at`, and moves `at` past them.
bool readAll(ByteSource &source, std::int64_t &at, std::uint8_t *buffer, std::size_t length)
{
    if (source.read(at, buffer, length) != length)
        return false;
    at += std::int64_t(length);
    return true;
}

// G.711, as the standard gives it.
float aLaw(std::uint8_t code)
{
    code ^= 0x55;
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return float(code & 0x80 ? magnitude : -magnitude) / 32768.0f;
}

float muLaw(std::uint8_t code)
{
    code = std::uint8_t(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 15;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return float(code & 0x80 ? -magnitude : magnitude) / 32768.0f;
}

} // namespace

std::unique_ptr<PcmReader> PcmReader::open(std::unique_ptr<ByteSource> source, int loops, int rate)
{
    if (!source)
        return nullptr;
    std::unique_ptr<PcmReader> reader(new PcmReader(std::move(source)));
    ByteSource &rw = *reader->m_source;
    std::int64_t at = 0;
    std::uint8_t riff[12];
    if (!readAll(rw, at, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return nullptr;
    std::vector<std::uint8_t> fmt;
    // The canonical view has its "fmt " chunk, then its "data" chunk.
    for (int chunk = 0; chunk < 2; ++chunk) {
        std::uint8_t head[8];
        if (!readAll(rw, at, head, sizeof head))
            return nullptr;
        const std::uint32_t length = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (length < 16 || length > 1024)
                return nullptr;
            fmt.resize(length);
            if (!readAll(rw, at, fmt.data(), length))
                return nullptr;
        } else if (std::memcmp(head, "data", 4) == 0 && !fmt.empty()) {
            reader->m_dataStart = at;
            reader->m_dataLength = length;
        } else {
            return nullptr;
        }
    }
    auto tag = WavTag(le16(fmt.data()));
    if (tag == WavTag::Extensible && fmt.size() >= 26)
        tag = WavTag(le16(fmt.data() + 24));
    reader->m_channels = le16(fmt.data() + 2);
    const std::uint32_t frequency = le32(fmt.data() + 4);
    const int bits = le16(fmt.data() + 14);
    reader->m_bytesPerSample = bits / 8;
    switch (tag) {
    case WavTag::Pcm: reader->m_encoding = Encoding::Pcm; break;
    case WavTag::Float: reader->m_encoding = Encoding::Float; break;
    case WavTag::ALaw: reader->m_encoding = Encoding::ALaw; break;
    case WavTag::MuLaw: reader->m_encoding = Encoding::MuLaw; break;
    default: return nullptr;
    }
    const bool sizeKnown = reader->m_encoding == Encoding::Pcm
        ? bits == 8 || bits == 16 || bits == 24 || bits == 32
        : reader->m_encoding == Encoding::Float ? bits == 32 || bits == 64 : bits == 8;
    if (!sizeKnown || reader->m_channels < 1 || reader->m_channels > 8 || frequency < 1000 || frequency > 384000
        || reader->m_dataStart < 0)
        return nullptr;
    if (rate < 1000)
        return nullptr;
    reader->m_inRate = int(frequency);
    reader->m_outRate = rate;
    reader->m_loops = loops;
    reader->makeKernel();
    return reader;
}

PcmReader::~PcmReader() = default;

void PcmReader::makeKernel()
{
    if (m_inRate == m_outRate)
        return;
    // Below the lower of the two Nyquist frequencies, a little under it.
    const double cutoff = std::min(1.0, double(m_outRate) / m_inRate) * 0.95;
    m_halfTaps = int(std::ceil(kHalfTaps / std::min(1.0, double(m_outRate) / m_inRate)));
    const int taps = 2 * m_halfTaps;
    m_kernel.assign(std::size_t(kPhases + 1) * std::size_t(taps), 0.0f);
    for (int phase = 0; phase <= kPhases; ++phase) {
        const double fraction = double(phase) / kPhases;
        for (int k = 0; k < taps; ++k) {
            // Tap k stands for input frame floor(t) - halfTaps + 1 + k.
            const double x = double(k - m_halfTaps + 1) - fraction;
            const double arg = std::numbers::pi * x * cutoff;
            const double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / (m_halfTaps + 1));
            m_kernel[std::size_t(phase) * std::size_t(taps) + std::size_t(k)] = float(cutoff * sinc * window);
        }
    }
}

bool PcmReader::feed()
{
    const std::size_t frameBytes = std::size_t(m_channels * m_bytesPerSample);
    std::int64_t left = m_dataLength - m_position;
    if (left < std::int64_t(frameBytes) && m_loops != 1 && m_readThisPass) {
        // Over again, from the data's first byte; a pass that read nothing
        // (the file has shrunk) ends the sound instead of spinning.
        if (m_loops > 0)
            --m_loops;
        m_position = 0;
        m_readThisPass = false;
        left = m_dataLength;
    }
    if (left < std::int64_t(frameBytes))
        return false;
    const std::size_t want = std::min<std::size_t>(kPieceFrames, std::size_t(left) / frameBytes) * frameBytes;
    m_raw.resize(want);
    const std::size_t got = m_source->read(m_dataStart + m_position, m_raw.data(), want) / frameBytes * frameBytes;
    if (got == 0) {
        // The data ends here, short of what the header says: a sound
        // decoded as it plays, or a file cut short.
        m_dataLength = m_position;
        return m_loops != 1 && m_readThisPass ? feed() : false;
    }
    m_position += std::int64_t(got);
    m_readThisPass = true;

    const std::size_t frames = got / frameBytes;
    const std::size_t at = m_input.size();
    m_input.resize(at + frames * 2);
    float *stereo = m_input.data() + at;
    const std::uint8_t *p = m_raw.data();
    for (std::size_t f = 0; f < frames; ++f) {
        float channel[2] = {0, 0};
        for (int c = 0; c < m_channels; ++c, p += m_bytesPerSample) {
            float v = 0;
            switch (m_encoding) {
            case Encoding::Pcm:
                switch (m_bytesPerSample) {
                case 1: v = float(int(p[0]) - 128) / 128.0f; break;
                case 2: v = float(std::int16_t(le16(p))) / 32768.0f; break;
                case 3:
                    v = float(std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24))
                        / 2147483648.0f;
                    break;
                default: v = float(std::int32_t(le32(p))) / 2147483648.0f; break;
                }
                break;
            case Encoding::Float:
                if (m_bytesPerSample == 4) {
                    float f32;
                    std::memcpy(&f32, p, 4);
                    v = f32;
                } else {
                    double f64;
                    std::memcpy(&f64, p, 8);
                    v = float(f64);
                }
                break;
            case Encoding::ALaw: v = aLaw(*p); break;
            case Encoding::MuLaw: v = muLaw(*p); break;
            }
            // Left and right as they are; a mono sound on both; of more
            // channels, the first two.
            if (c < 2)
                channel[c] = v;
        }
        if (m_channels == 1)
            channel[1] = channel[0];
        stereo[2 * f] = std::clamp(channel[0], -1.0f, 1.0f);
        stereo[2 * f + 1] = std::clamp(channel[1], -1.0f, 1.0f);
    }
    return true;
}

std::size_t PcmReader::read(std::int16_t *out, std::size_t frames)
{
    const auto toSample = [](float v) {
        return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    };
    std::size_t done = 0;
    const std::size_t taps = std::size_t(2 * m_halfTaps);
    while (done < frames) {
        // The output frame's place in the input, as a whole frame and a
        // fraction: exact, however long the sound plays.
        const std::int64_t scaled = m_produced * m_inRate;
        const std::int64_t whole = scaled / m_outRate;
        const std::int64_t last = whole + m_halfTaps;  // the last input frame it needs
        if (last - m_inputStart >= std::int64_t(m_input.size() / 2)) {
            if (!m_ended && feed())
                continue;
            if (!m_ended) {
                // Silence after the end, so that the kernel's reach is
                // filled and the last frames come out whole.
                m_ended = true;
                m_padding = m_halfTaps + 1;
                m_input.resize(m_input.size() + std::size_t(2 * m_padding), 0.0f);
                continue;
            }
            break;
        }
        if (m_ended && whole - m_inputStart >= std::int64_t(m_input.size() / 2) - m_padding)
            break;
        const float *in = m_input.data();
        if (m_inRate == m_outRate) {
            const std::size_t i = std::size_t(whole - m_inputStart) * 2;
            out[2 * done] = toSample(in[i]);
            out[2 * done + 1] = toSample(in[i + 1]);
        } else {
            const std::int64_t phase = (scaled % m_outRate) * kPhases / m_outRate;
            const float *kernel = m_kernel.data() + std::size_t(phase) * taps;
            float left = 0, right = 0;
            const std::int64_t first = whole - m_halfTaps + 1;
            for (std::size_t k = 0; k < taps; ++k) {
                const std::int64_t frame = first + std::int64_t(k);
                if (frame < m_inputStart)
                    continue;  // before the sound: silence
                const std::size_t i = std::size_t(frame - m_inputStart) * 2;
                left += in[i] * kernel[k];
                right += in[i + 1] * kernel[k];
            }
            out[2 * done] = toSample(left);
            out[2 * done + 1] = toSample(right);
        }
        ++done;
        ++m_produced;
        // What no later frame reaches is let go of, a piece at a time.
        const std::int64_t keep = (m_produced * m_inRate) / m_outRate - m_halfTaps;
        if (keep - m_inputStart > std::int64_t(4 * kPieceFrames)) {
            m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t((keep - m_inputStart) * 2));
            m_inputStart = keep;
        }
    }
    return done;
}

} // namespace winmm
