#include "wavcheck.h"

#include <algorithm>
#include <cstring>

namespace wavcheck {

namespace {

// Chunks looked at before "fmt " and "data" must both have turned up.
constexpr int kMaxChunks = 64;
// The most of a "fmt " chunk that is read: an MS ADPCM one carries its
// coefficient table after the common fields.
constexpr std::int64_t kMaxFmtBytes = 1024;
// RIFF header, a chunk header and the common fmt fields, a chunk header.
constexpr std::int64_t kSmallestFile = 12 + 8 + 16 + 8;

std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put16(std::vector<std::uint8_t> &v, std::uint16_t x)
{
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}

void put32(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    put16(v, std::uint16_t(x));
    put16(v, std::uint16_t(x >> 16));
}

void putTag(std::vector<std::uint8_t> &v, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(std::uint8_t(tag[i]));
}

WavVerdict refused(WavRefusal why)
{
    WavVerdict v;
    v.refusal = why;
    return v;
}

// What the data chunk holds, by the fmt chunk's fields: checked against what
// the service's reader decodes or, for a codec, what its decoder does.
// Fills the verdict's kind, codec and format fields; blockAlign is the unit
// the data is cut to.
WavVerdict dataLayout(const std::vector<std::uint8_t> &fmt)
{
    WavVerdict v;
    auto encoding = WavTag(le16(&fmt[0]));
    v.channels = le16(&fmt[2]);
    v.frequency = le32(&fmt[4]);
    const int blockAlign = le16(&fmt[12]);
    const int bits = le16(&fmt[14]);
    if (v.frequency < 1000 || v.frequency > 384000)
        return refused(WavRefusal::BadRate);
    if (encoding == WavTag::MsAdpcm || encoding == WavTag::ImaAdpcm) {
        // A 4-bit code a sample after a block header of 7 (MS) or 4 (IMA)
        // bytes a channel; the samples a block holds come in the extra fields.
        const bool ms = encoding == WavTag::MsAdpcm;
        const int headerBytes = (ms ? 7 : 4) * v.channels;
        if (bits != 4 || v.channels < 1 || v.channels > 2 || blockAlign <= headerBytes || fmt.size() < 20)
            return refused(WavRefusal::BadLayout);
        v.samplesPerBlock = le16(&fmt[18]);
        const int most = (blockAlign - headerBytes) * 2 / v.channels + (ms ? 2 : 1);
        if (v.samplesPerBlock < 1 || v.samplesPerBlock > most)
            return refused(WavRefusal::BadLayout);
        if (ms && (fmt.size() < 22 || le16(&fmt[20]) < 7))
            return refused(WavRefusal::BadLayout);  // at least the seven standard coefficient pairs
        v.kind = WavVerdict::Kind::NeedsDecoding;
        v.codec = ms ? WavCodec::MsAdpcm : WavCodec::ImaAdpcm;
        v.blockAlign = blockAlign;
        return v;
    }
    if (encoding == WavTag::Extensible) {
        if (fmt.size() < 40 || le16(&fmt[16]) < 22)
            return refused(WavRefusal::BadLayout);
        encoding = WavTag(le16(&fmt[24]));  // the sub-format GUID's first two bytes
    }
    bool known = false;
    switch (encoding) {
    case WavTag::Pcm: known = bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case WavTag::Float: known = bits == 32 || bits == 64; break;
    case WavTag::ALaw:
    case WavTag::MuLaw: known = bits == 8; break;
    default: return refused(WavRefusal::UnknownEncoding);
    }
    if (!known || v.channels < 1 || v.channels > 8)
        return refused(WavRefusal::BadLayout);
    v.kind = WavVerdict::Kind::Pcm;
    v.blockAlign = v.channels * (bits / 8);
    return v;
}

// GSM 6.10 and MPEG Layer-3, checked with the data's first bytes: the
// verdict on data [dataOffset, dataOffset + dataLength) of the file.
WavVerdict decodedAsItPlays(WavReader &reader, const std::vector<std::uint8_t> &fmt, std::int64_t dataOffset,
                            std::int64_t dataLength)
{
    const std::uint32_t frequency = le32(&fmt[4]);
    if (frequency < 1000 || frequency > 384000)
        return refused(WavRefusal::BadRate);
    std::uint8_t first[kDataBytesChecked];
    const std::size_t firstBytes = std::size_t(std::min<std::int64_t>(dataLength, sizeof first));
    if (!reader.readAt(first, firstBytes, dataOffset))
        return refused(WavRefusal::Unreadable);
    const bool gsm = le16(&fmt[0]) == kGsm610Tag;
    const std::optional<CompressedLayout> layout =
        gsm ? gsm610Layout(fmt) : mpegLayer3Layout(fmt, std::span(first, firstBytes));
    if (!layout)
        return refused(WavRefusal::BadLayout);
    dataLength -= dataLength % layout->unit;
    if (dataLength <= 0)
        return refused(WavRefusal::NoWholeUnit);

    WavVerdict v;
    v.kind = WavVerdict::Kind::DecodedAsItPlays;
    v.codec = gsm ? WavCodec::Gsm610 : WavCodec::MpegLayer3;
    v.channels = layout->pcm.channels;
    v.frequency = std::uint32_t(layout->pcm.frequency);
    v.blockAlign = int(layout->unit);
    v.samplesPerBlock = layout->framesPerUnit;
    const std::int64_t frameBytes = std::int64_t(v.channels) * 2;
    v.decodedBytes = kMaxAnnouncedBytes;
    if (layout->framesPerUnit > 0)
        v.decodedBytes = std::min(v.decodedBytes, dataLength / layout->unit * layout->framesPerUnit * frameBytes);
    v.decodedBytes -= v.decodedBytes % frameBytes;
    v.header = canonicalWavHeader(pcm16Fmt(v.channels, v.frequency), v.decodedBytes);
    v.dataOffset = dataOffset;
    v.dataLength = dataLength;
    return v;
}

class MemoryReader final : public WavReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool readAt(void *buffer, std::size_t length, std::int64_t offset) override
    {
        if (offset < 0 || std::uint64_t(offset) > m_bytes.size() || length > m_bytes.size() - std::size_t(offset))
            return false;
        std::memcpy(buffer, m_bytes.data() + offset, length);
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

} // namespace

const char *refusalText(WavRefusal refusal)
{
    switch (refusal) {
    case WavRefusal::None: return "playable";
    case WavRefusal::TooShort: return "shorter than any WAV file";
    case WavRefusal::Unreadable: return "unreadable";
    case WavRefusal::NotRiffWave: return "not a RIFF WAVE file";
    case WavRefusal::NoFmt: return "no fmt chunk";
    case WavRefusal::NoData: return "no data chunk";
    case WavRefusal::FmtTooShort: return "fmt chunk too short";
    case WavRefusal::FmtPastEnd: return "fmt chunk past the end of the file";
    case WavRefusal::BadRate: return "sample rate out of range";
    case WavRefusal::BadLayout: return "channels, bits or block fields not decodable";
    case WavRefusal::UnknownEncoding: return "unknown encoding";
    case WavRefusal::NoWholeUnit: return "not one whole sample frame or block";
    case WavRefusal::TooLong: return "too long to decode";
    }
    return "?";
}

std::vector<std::uint8_t> canonicalWavHeader(std::span<const std::uint8_t> fmt, std::int64_t dataLength)
{
    const std::int64_t fmtChunk = std::int64_t(fmt.size()) + std::int64_t(fmt.size() & 1);
    std::vector<std::uint8_t> h;
    putTag(h, "RIFF");
    put32(h, std::uint32_t(std::min<std::int64_t>(4 + 8 + fmtChunk + 8 + dataLength, 0xFFFFFFFF)));
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, std::uint32_t(fmt.size()));
    h.insert(h.end(), fmt.begin(), fmt.end());
    if (fmt.size() & 1)
        h.push_back(0);
    putTag(h, "data");
    put32(h, std::uint32_t(dataLength));
    return h;
}

std::vector<std::uint8_t> pcm16Fmt(int channels, std::uint32_t frequency)
{
    std::vector<std::uint8_t> fmt;
    put16(fmt, std::uint16_t(WavTag::Pcm));
    put16(fmt, std::uint16_t(channels));
    put32(fmt, frequency);
    put32(fmt, frequency * std::uint32_t(channels) * 2);
    put16(fmt, std::uint16_t(channels * 2));
    put16(fmt, 16);
    return fmt;
}

WavVerdict inspectWav(WavReader &reader, std::int64_t fileSize)
{
    std::uint8_t riff[12];
    if (fileSize < kSmallestFile)
        return refused(WavRefusal::TooShort);
    if (!reader.readAt(riff, sizeof riff, 0))
        return refused(WavRefusal::Unreadable);
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return refused(WavRefusal::NotRiffWave);

    std::vector<std::uint8_t> fmt;
    std::int64_t dataOffset = -1;
    std::int64_t dataLength = 0;
    std::int64_t pos = 12;
    for (int i = 0; i < kMaxChunks && pos + 8 <= fileSize; ++i) {
        std::uint8_t head[8];
        if (!reader.readAt(head, sizeof head, pos))
            return refused(WavRefusal::Unreadable);
        const std::int64_t length = le32(head + 4);
        const std::int64_t body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && fmt.empty()) {
            if (length < 16)
                return refused(WavRefusal::FmtTooShort);
            const std::int64_t take = std::min(length, kMaxFmtBytes);
            if (body + take > fileSize)
                return refused(WavRefusal::FmtPastEnd);
            fmt.resize(std::size_t(take));
            if (!reader.readAt(fmt.data(), fmt.size(), body))
                return refused(WavRefusal::Unreadable);
        } else if (std::memcmp(head, "data", 4) == 0 && dataOffset < 0) {
            dataOffset = body;
            dataLength = std::min(length, fileSize - body);  // a lying length meets the file's end
        }
        if (!fmt.empty() && dataOffset >= 0)
            break;
        pos = body + length + (length & 1);
    }
    if (fmt.empty())
        return refused(WavRefusal::NoFmt);
    if (dataOffset < 0)
        return refused(WavRefusal::NoData);
    if (const std::uint16_t tag = le16(&fmt[0]); tag == kGsm610Tag || tag == kMpegLayer3Tag)
        return decodedAsItPlays(reader, fmt, dataOffset, dataLength);
    WavVerdict v = dataLayout(fmt);
    if (!v.playable())
        return v;
    dataLength -= dataLength % v.blockAlign;
    if (dataLength <= 0)
        return refused(WavRefusal::NoWholeUnit);
    if (v.kind == WavVerdict::Kind::NeedsDecoding) {
        v.decodedBytes = dataLength / v.blockAlign * v.samplesPerBlock * v.channels * 2;
        if (v.decodedBytes > kMaxDecodedBytes)
            return refused(WavRefusal::TooLong);
    } else {
        // The size the reader reads: 16 bytes, or 40 for the extensible format.
        fmt.resize(WavTag(le16(&fmt[0])) == WavTag::Extensible ? 40 : 16);
    }
    v.header = canonicalWavHeader(fmt, dataLength);
    v.dataOffset = dataOffset;
    v.dataLength = dataLength;
    return v;
}

WavVerdict inspectWav(std::span<const std::uint8_t> file)
{
    MemoryReader reader(file);
    return inspectWav(reader, std::int64_t(file.size()));
}

} // namespace wavcheck
