/*
 * Turns a WAV source's canonical view into signed 16-bit stereo at a requested rate. open() checks
 * the RIFF header, takes the "fmt " chunk and then the "data" chunk, picks one of four encodings
 * and, only when the file's rate differs from the requested one, creates a libsoxr converter.
 * read() pulls pieces through feed() whenever the decoded floats run out, and either copies them
 * out directly or passes them through the converter. feed() also handles looping by moving its
 * position back to the data's start. m_ended marks the data as used up; m_finished is set once
 * nothing more can come out.
 */
#include "pcmreader.h"

#include "codeclibrary.h"
#include "wavcheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace winmm {

namespace {

// About 20 ms of the file's sound a piece.
constexpr std::size_t kPieceFrames = 1024;
// Output frames the converter is asked for at a time.
constexpr std::size_t kConvertFrames = 1024;

std::uint16_t le16(const std::uint8_t *p)
{
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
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
    // Example: 0xD5 becomes 0x80, so exponent 0 and mantissa 0 give a magnitude of 8; the sign bit
    // is set, so the result is +8/32768.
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
    // Example: 0xFF inverts to 0x00, and (0x84 << 0) - 0x84 = 0, which is silence.
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return float(code & 0x80 ? -magnitude : magnitude) / 32768.0f;
}

} // namespace

std::optional<SoxrLibrary> SoxrLibrary::load(const char *library)
{
    CodecLibrary lib(library);
    SoxrLibrary functions;
    // A single missing function is enough to leave the result empty.
    if (!lib.lookup("soxr_create", functions.soxr_create) || !lib.lookup("soxr_process", functions.soxr_process)
        || !lib.lookup("soxr_delete", functions.soxr_delete)
        || !lib.lookup("soxr_quality_spec", functions.soxr_quality_spec))
        return std::nullopt;
    return functions;
}

const SoxrLibrary *ConverterLibrary::get()
{
    // The outer optional records that loading was tried, so a failed load is not tried again; an
    // empty inner value makes the result null.
    if (!m_library)
        m_library = SoxrLibrary::load(m_name);
    return *m_library ? &**m_library : nullptr;
}

std::unique_ptr<PcmReader> PcmReader::open(std::unique_ptr<ByteSource> source, int loops, int rate,
                                           ConverterLibrary &library)
{
    if (!source)
        return nullptr;
    // The reader is built first so that its own source is the one parsed; every early return
    // releases both the reader and the source.
    std::unique_ptr<PcmReader> reader(new PcmReader(std::move(source)));
    ByteSource &rw = *reader->m_source;
    std::int64_t at = 0;
    std::uint8_t riff[12];
    // The 4-byte RIFF size between "RIFF" and "WAVE" is not checked.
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
            // Fewer than 16 bytes could not hold the bits field read at offset 14.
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
    // For the extensible format, the first two bytes of the sub-format at offset 24 replace the
    // tag, provided the chunk is long enough to hold them.
    if (tag == WavTag::Extensible && fmt.size() >= 26)
        tag = WavTag(le16(fmt.data() + 24));
    reader->m_channels = le16(fmt.data() + 2);
    const std::uint32_t frequency = le32(fmt.data() + 4);
    const int bits = le16(fmt.data() + 14);
    // For example, 24 bits gives 3 bytes.
    reader->m_bytesPerSample = bits / 8;
    switch (tag) {
    case WavTag::Pcm: reader->m_encoding = Encoding::Pcm; break;
    case WavTag::Float: reader->m_encoding = Encoding::Float; break;
    case WavTag::ALaw: reader->m_encoding = Encoding::ALaw; break;
    case WavTag::MuLaw: reader->m_encoding = Encoding::MuLaw; break;
    default: return nullptr;
    }
    // PCM accepts 8, 16, 24 or 32 bits; float accepts 32 or 64; A-law and µ-law accept only 8.
    const bool sizeKnown = reader->m_encoding == Encoding::Pcm
        ? bits == 8 || bits == 16 || bits == 24 || bits == 32
        : reader->m_encoding == Encoding::Float ? bits == 32 || bits == 64 : bits == 8;
    if (!sizeKnown || reader->m_channels < 1 || reader->m_channels > 8 || frequency < 1000 || frequency > 384000
        || reader->m_dataStart < 0)
        return nullptr;
    if (rate < 1000)
        return nullptr;
    reader->m_loops = loops;
    // A sound with more than two channels is cut to its first two in feed().
    reader->m_sides = reader->m_channels == 1 ? 1 : 2;
    // When the rates are equal, no converter is created and read() copies the samples directly.
    if (int(frequency) != rate) {
        const SoxrLibrary *converter = library.get();
        if (!converter)
            return nullptr;
        // 20 bits of precision, its linear phase and a band kept to 0.91 of
        // the lower Nyquist frequency; one thread.
        const soxr_quality_spec_t quality = converter->soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        reader->m_soxr = decltype(reader->m_soxr)(
            converter->soxr_create(frequency, rate, unsigned(reader->m_sides), &error, nullptr, &quality, nullptr),
            SoxrDelete{converter->soxr_delete});
        if (!reader->m_soxr || error)
            return nullptr;
        reader->m_process = converter->soxr_process;
    }
    return reader;
}

PcmReader::~PcmReader() = default;

bool PcmReader::feed()
{
    // For example, 16-bit stereo gives 4 bytes a frame.
    const std::size_t frameBytes = std::size_t(m_channels * m_bytesPerSample);
    std::int64_t left = m_dataLength - m_position;
    // With loops = 3, the first end takes the count to 2 and wraps, the second takes it to 1 and
    // wraps, and the third returns false: three passes. A count of -1 is never decremented.
    if (left < std::int64_t(frameBytes) && m_loops != 1 && m_readThisPass) {
        // Over again, from the data's first byte; a pass that read nothing
        // (the file has shrunk) ends the sound instead of spinning.
        if (m_loops > 0)
            --m_loops;
        m_position = 0;
        m_readThisPass = false;
        left = m_dataLength;
    }
    // A trailing partial frame is never read.
    if (left < std::int64_t(frameBytes))
        return false;
    // Whole frames only, at most kPieceFrames of them: with 4-byte frames and 1000 bytes left,
    // this gives min(1024, 250) × 4 = 1000 bytes.
    const std::size_t want = std::min<std::size_t>(kPieceFrames, std::size_t(left) / frameBytes) * frameBytes;
    m_raw.resize(want);
    // A short read is rounded down to whole frames; since m_position advances only by `got`, the
    // remaining bytes are read again next time.
    const std::size_t got = m_source->read(m_dataStart + m_position, m_raw.data(), want) / frameBytes * frameBytes;
    if (got == 0) {
        // The data ends here, short of what the header says: a sound
        // decoded as it plays, or a file cut short.
        m_dataLength = m_position;
        // After the wrap m_readThisPass is false, so if that read also gets nothing, the recursion
        // returns false and goes no deeper.
        return m_loops != 1 && m_readThisPass ? feed() : false;
    }
    m_position += std::int64_t(got);
    m_readThisPass = true;

    const std::size_t frames = got / frameBytes;
    // m_sides floats per frame, and none of them has been taken yet.
    m_input.resize(frames * std::size_t(m_sides));
    m_inputUsed = 0;
    float *converted = m_input.data();
    const std::uint8_t *p = m_raw.data();
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < m_channels; ++c, p += m_bytesPerSample) {
            float v = 0;
            switch (m_encoding) {
            case Encoding::Pcm:
                switch (m_bytesPerSample) {
                // 8-bit PCM is unsigned, with 128 as zero.
                case 1: v = float(int(p[0]) - 128) / 128.0f; break;
                case 2: v = float(std::int16_t(le16(p))) / 32768.0f; break;
                case 3:
                    // The three bytes go into the top of a 32-bit value so that the sign carries
                    // over; the result is divided by 2^31 like 32-bit PCM.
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
            // Left and right as they are; of more channels, the first two.
            // A NaN is silence, and stays out of the converter's history.
            if (c < m_sides)
                *converted++ = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        }
    }
    return true;
}

std::size_t PcmReader::read(std::int16_t *out, std::size_t frames)
{
    const auto toSample = [](float v) {
        // Example: 0.5 × 32767 = 16383.5, which lround makes 16384.
        return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    };
    const std::size_t sides = std::size_t(m_sides);
    // `count` frames of `from`, m_sides channels each, as stereo frames.
    const auto put = [&](const float *from, std::size_t count) {
        for (std::size_t f = 0; f < count; ++f, out += 2) {
            out[0] = toSample(from[f * sides]);
            // For a mono sound, sides is 1, so both sides take from[f]; for stereo, they take
            // indices 0 and 1.
            out[1] = toSample(from[f * sides + sides - 1]);
        }
    };
    std::size_t done = 0;
    while (done < frames && !m_finished) {
        const std::size_t available = m_input.size() / sides - m_inputUsed;
        // feed() runs only once the current piece is used up. When it fails, the input is emptied
        // once, so what follows either ends the copy or drains the converter.
        if (available == 0 && !m_ended && !feed()) {
            m_ended = true;
            m_input.clear();
            m_inputUsed = 0;
        }
        const float *in = m_input.data() + m_inputUsed * sides;
        const std::size_t inFrames = m_input.size() / sides - m_inputUsed;
        if (!m_soxr) {
            const std::size_t n = std::min(inFrames, frames - done);
            put(in, n);
            m_inputUsed += n;
            done += n;
            // On the direct path, nothing is held back, so the sound is finished as soon as the
            // data has ended.
            m_finished = m_ended;
            continue;
        }
        // The converter is asked for at most kConvertFrames per call; the loop calls again until
        // `frames` are done.
        const std::size_t want = std::min(kConvertFrames, frames - done);
        m_converted.resize(want * sides);
        std::size_t used = 0, made = 0;
        // A null input tells the converter that the sound has ended, and it
        // gives what it still holds.
        const soxr_error_t error
            = m_process(m_soxr.get(), m_ended ? nullptr : in, inFrames, &used, m_converted.data(), want, &made);
        put(m_converted.data(), made);
        m_inputUsed += used;
        done += made;
        // A converter that neither takes input nor gives output while input remains would
        // otherwise keep this loop turning for ever.
        if (error || (m_ended && made == 0) || (used == 0 && made == 0 && inFrames > 0))
            m_finished = true;
    }
    // Less than `frames` only once m_finished is set, so every later call returns 0.
    return done;
}

} // namespace winmm
