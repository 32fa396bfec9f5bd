#pragma once

// The bytes of a sound as the engine reads them: a WAV file's canonical view
// (wavview.h), the default sound in memory (chime.h), or whatever a test
// hands the reader. Read at a position, so that a loop goes back to the
// data's start without a seek of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <cstring>

namespace winmm {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `size` bytes from byte `pos` into `out` and returns how
    // many; fewer only where the bytes end (or the file under them shrank).
    virtual std::size_t read(std::int64_t pos, std::uint8_t *out, std::size_t size) = 0;
};

// Bytes held in memory that outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::size_t read(std::int64_t pos, std::uint8_t *out, std::size_t size) override
    {
        if (pos < 0 || pos >= std::int64_t(m_bytes.size()))
            return 0;
        const std::size_t n = std::min(size, m_bytes.size() - std::size_t(pos));
        std::memcpy(out, m_bytes.data() + pos, n);
        return n;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

} // namespace winmm
