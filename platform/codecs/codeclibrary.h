#pragma once

// What the decoders share: a codec library loaded at run time, and the
// common fields of a "fmt " chunk.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace winmm {

// A shared library opened privately (RTLD_LOCAL) and never closed: decoders
// made from it may live as long as the process.
class CodecLibrary {
public:
    explicit CodecLibrary(const char *name) : m_handle(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

    // Sets `function` to the library's `name`; false if there is none.
    template <typename Function>
    bool lookup(const char *name, Function &function) const
    {
        function = m_handle ? reinterpret_cast<Function>(::dlsym(m_handle, name)) : nullptr;
        return function != nullptr;
    }

private:
    void *m_handle;
};

// The fields every "fmt " chunk opens with, and the extra bytes after its
// size field, when it has them.
struct FmtFields {
    bool valid = false;  // at least the 16 bytes of the common fields
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t frequency = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::span<const std::uint8_t> extra;  // at most the size the chunk gives them
    std::size_t extraSize = 0;

    explicit FmtFields(std::span<const std::uint8_t> fmt)
    {
        if (fmt.size() < 16)
            return;
        valid = true;
        tag = le16(fmt, 0);
        channels = le16(fmt, 2);
        frequency = std::uint32_t(le16(fmt, 4)) | std::uint32_t(le16(fmt, 6)) << 16;
        blockAlign = le16(fmt, 12);
        bitsPerSample = le16(fmt, 14);
        if (fmt.size() >= 18) {
            const std::size_t claimed = le16(fmt, 16);
            extra = fmt.subspan(18, claimed < fmt.size() - 18 ? claimed : fmt.size() - 18);
            extraSize = extra.size();
        }
    }

    // The rates the sound service plays at all.
    bool frequencyPlayable() const { return frequency >= 1000 && frequency <= 384000; }

    std::uint16_t extra16(std::size_t at) const { return le16(extra, at); }

    static std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return std::uint16_t(b[at] | b[at + 1] << 8);
    }
};

} // namespace winmm
