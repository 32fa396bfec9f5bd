/*
 * Serves byte reads of a decoded sound from a window of at most 4096 decoded frames, refilled by
 * feeding the decoder up to 4096 bytes at a time, read with pread from the data chunk only when a
 * decode yields nothing. A read before the window restarts the decoder at the chunk's first byte,
 * so reading forward costs only the decoding it needs and reading back costs a replay from the
 * start. pread never moves the descriptor's offset.
 */
#include "decodedstream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace winmm {

namespace {

// Decoded samples held at a time, and the data read from the file at a time.
constexpr std::size_t kWindowFrames = 4096;
constexpr std::size_t kInputBytes = 4096;

} // namespace

DecodedStream::DecodedStream(int fd, std::int64_t dataOffset, std::int64_t dataLength,
                             std::unique_ptr<PcmDecoder> decoder)
    : m_fd(fd), m_dataOffset(dataOffset), m_dataLength(dataLength), m_decoder(std::move(decoder)),
      m_input(kInputBytes)
{
}

bool DecodedStream::prime()
{
    restart();
    return decodeNext();
}

void DecodedStream::restart()
{
    m_decoder->restart();
    m_fed = 0;
    m_window.clear();
    m_windowStart = 0;
}

bool DecodedStream::decodeNext()
{
    // The window's start moves past the samples just served, in bytes: a full stereo window of
    // 4096 frames moves it on by 16384.
    m_windowStart += std::int64_t(m_window.size() * sizeof(std::int16_t));
    const std::size_t channels = std::size_t(m_decoder->format().channels);
    m_window.resize(kWindowFrames * channels);
    for (;;) {
        const std::size_t frames = m_decoder->decode(m_window);
        if (frames > 0) {
            m_window.resize(frames * channels);
            return true;
        }
        // Input is read only when a decode yields no frames, and the loop stops once the decoder
        // has failed or all m_dataLength bytes have been fed.
        if (m_decoder->failed() || m_fed >= m_dataLength)
            break;
        const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(m_input.size()), m_dataLength - m_fed));
        const ssize_t got = ::pread(m_fd, m_input.data(), want, off_t(m_dataOffset + m_fed));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the file shrank or failed: the sound ends here
        m_decoder->feed({m_input.data(), std::size_t(got)});
        m_fed += got;
    }
    m_window.clear();
    return false;
}

std::size_t DecodedStream::read(std::int64_t pos, std::uint8_t *out, std::size_t size)
{
    // restart leaves an empty window at byte 0, so the loop below decodes forward from the start
    // until it reaches pos.
    if (pos < m_windowStart)
        restart();
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t at = pos + std::int64_t(done);
        const std::int64_t windowEnd = m_windowStart + std::int64_t(m_window.size() * sizeof(std::int16_t));
        // Past the window, the next one is decoded and the loop tries again, discarding whole
        // windows until pos falls inside one; at the sound's end, done stays short of size.
        if (at >= windowEnd) {
            if (!decodeNext())
                break;
            continue;
        }
        const std::size_t n = std::min<std::size_t>(size - done, std::size_t(windowEnd - at));
        std::memcpy(out + done, reinterpret_cast<const std::uint8_t *>(m_window.data()) + (at - m_windowStart), n);
        done += n;
    }
    return done;
}

} // namespace winmm
