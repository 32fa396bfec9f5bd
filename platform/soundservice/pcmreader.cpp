#include "pcmreader.h"

#include "wavcheck.h"

#include <algorithm>
#include <cstring>

namespace winmm {

namespace {

// About 20 ms of the file's sound a piece.
constexpr std::size_t kPieceFrames = 1024;

std::uint16_t le16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool readAll(SDL_RWops *rw, void *buffer, std::size_t length)
{
    return rw->read(rw, buffer, 1, length) == length;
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

std::unique_ptr<PcmReader> PcmReader::open(const SdlMixer &sdl, RwPtr source, int loops, int rate)
{
    if (!source)
        return nullptr;
    std::unique_ptr<PcmReader> reader(new PcmReader(sdl, std::move(source)));
    SDL_RWops *rw = reader->m_source.get();
    std::uint8_t riff[12];
    if (!readAll(rw, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return nullptr;
    std::vector<std::uint8_t> fmt;
    // The canonical view has its "fmt " chunk, then its "data" chunk.
    for (int chunk = 0; chunk < 2; ++chunk) {
        std::uint8_t head[8];
        if (!readAll(rw, head, sizeof head))
            return nullptr;
        const std::uint32_t length = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (length < 16 || length > 1024)
                return nullptr;
            fmt.resize(length);
            if (!readAll(rw, fmt.data(), length))
                return nullptr;
        } else if (std::memcmp(head, "data", 4) == 0 && !fmt.empty()) {
            reader->m_dataStart = rw->seek(rw, 0, RW_SEEK_CUR);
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
    reader->m_convert = sdl.SDL_NewAudioStream(AUDIO_F32SYS, 2, int(frequency), AUDIO_S16SYS, 2, rate);
    if (!reader->m_convert)
        return nullptr;
    reader->m_loops = loops;
    return reader;
}

PcmReader::~PcmReader()
{
    if (m_convert)
        m_sdl.SDL_FreeAudioStream(m_convert);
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
    SDL_RWops *rw = m_source.get();
    if (rw->seek(rw, m_dataStart + m_position, RW_SEEK_SET) < 0)
        return false;
    const std::size_t got = rw->read(rw, m_raw.data(), 1, want) / frameBytes * frameBytes;
    if (got == 0) {
        // The data ends here, short of what the header says: a sound
        // decoded as it plays, or a file cut short.
        m_dataLength = m_position;
        return m_loops != 1 && m_readThisPass ? feed() : false;
    }
    m_position += std::int64_t(got);
    m_readThisPass = true;

    const std::size_t frames = got / frameBytes;
    m_stereo.resize(frames * 2);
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
        m_stereo[2 * f] = std::clamp(channel[0], -1.0f, 1.0f);
        m_stereo[2 * f + 1] = std::clamp(channel[1], -1.0f, 1.0f);
    }
    return m_sdl.SDL_AudioStreamPut(m_convert, m_stereo.data(), int(m_stereo.size() * sizeof(float))) == 0;
}

std::size_t PcmReader::read(std::int16_t *out, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames) {
        const int got = m_sdl.SDL_AudioStreamGet(m_convert, out + 2 * done, int((frames - done) * 4));
        if (got < 0)
            break;
        done += std::size_t(got) / 4;
        if (done == frames || got > 0)
            continue;
        if (feed())
            continue;
        if (m_flushed)
            break;
        // The end: what the conversion still holds comes out.
        m_flushed = true;
        m_sdl.SDL_AudioStreamFlush(m_convert);
    }
    return done;
}

} // namespace winmm
