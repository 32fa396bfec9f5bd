/*
 * Drives mpg123 in feed mode: feed passes the chunk's bytes in, decode pulls interleaved 16-bit
 * samples out in whole frames, and restart reopens the feed on the same handle. The decoder gives
 * up through m_failed when the library reports an error, when a feed is refused, or when more than
 * MaxGap bytes have gone in since the last decoded frame.
 */
#include "mp3decoder.h"

#include "codeclibrary.h"


namespace winmm {

std::optional<Mpg123Library> Mpg123Library::load(const char *library)
{
    CodecLibrary lib(library);
    Mpg123Library f;
    if (!lib.lookup("mpg123_new", f.mpg123_new) || !lib.lookup("mpg123_delete", f.mpg123_delete)
        || !lib.lookup("mpg123_param2", f.mpg123_param2) || !lib.lookup("mpg123_format_none", f.mpg123_format_none)
        || !lib.lookup("mpg123_format", f.mpg123_format) || !lib.lookup("mpg123_open_feed", f.mpg123_open_feed)
        || !lib.lookup("mpg123_feed", f.mpg123_feed) || !lib.lookup("mpg123_read", f.mpg123_read))
        return std::nullopt;
    return f;
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::create(const Mpg123Library &library, PcmFormat format)
{
    auto decoder = std::make_unique<Mp3Decoder>(library, format);
    if (decoder->failed())
        return nullptr;
    return decoder;
}

Mp3Decoder::Mp3Decoder(const Mpg123Library &library, PcmFormat format) : m_library(library), m_format(format)
{
    m_handle = m_library.mpg123_new(nullptr, nullptr);
    if (!m_handle)
        return;
    // Quiet: the library would print its complaints about bad data. Tags
    // are skipped unread: nothing here shows them.
    const bool ready = m_library.mpg123_param2(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0) == MPG123_OK
        && m_library.mpg123_format_none(m_handle) == MPG123_OK
        && m_library.mpg123_format(m_handle, m_format.frequency, m_format.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                                   MPG123_ENC_SIGNED_16)
            == MPG123_OK;
    // Clearing every format and allowing only this rate, channel count and signed 16-bit makes the
    // output match the PcmFormat asked for; restart, which opens the feed, runs only when every
    // setup call succeeded.
    if (ready)
        restart();
}

Mp3Decoder::~Mp3Decoder()
{
    if (m_handle)
        m_library.mpg123_delete(m_handle);
}

void Mp3Decoder::feed(std::span<const std::uint8_t> bytes)
{
    if (m_failed || bytes.empty())
        return;
    if (m_library.mpg123_feed(m_handle, bytes.data(), bytes.size()) != MPG123_OK)
        m_failed = true;
    // Every fed byte counts toward the gap, and decode resets the count once it yields a frame.
    m_fedSinceSound += bytes.size();
}

std::size_t Mp3Decoder::decode(std::span<std::int16_t> out)
{
    const std::size_t frameSamples = std::size_t(m_format.channels);
    // Rounds the room down to whole frames, in bytes: 4097 stereo samples give 4096 samples, 8192
    // bytes, so no read splits a frame.
    const std::size_t room = out.size() / frameSamples * frameSamples * sizeof(std::int16_t);
    if (m_failed || room == 0)
        return 0;
    std::size_t done = 0;
    int result;
    // A new-format result with no bytes carries no samples, so the read is repeated until it
    // yields bytes or returns anything else.
    do {
        // The first frame's format comes first, with no samples.
        result = m_library.mpg123_read(m_handle, out.data(), room, &done);
    } while (result == MPG123_NEW_FORMAT && done == 0);
    // An error (a stretch with no frame that the library gave up on) comes
    // with the samples decoded before it.
    if (result != MPG123_OK && result != MPG123_NEED_MORE && result != MPG123_NEW_FORMAT && result != MPG123_DONE)
        m_failed = true;
    // done counts bytes: 8192 bytes of stereo make 2048 frames.
    const std::size_t frames = done / (frameSamples * sizeof(std::int16_t));
    // No frame after more than MaxGap fed bytes means a stretch the library finds no sound in, and
    // failing here lets DecodedStream stop instead of feeding it the rest of the chunk.
    if (frames > 0)
        m_fedSinceSound = 0;
    else if (m_fedSinceSound > MaxGap)
        m_failed = true;
    return frames;
}

void Mp3Decoder::restart()
{
    m_fedSinceSound = 0;
    // Each restart clears the gap and the failure, unless there is no handle or the feed cannot be
    // reopened.
    m_failed = !m_handle || m_library.mpg123_open_feed(m_handle) != MPG123_OK;
}

} // namespace winmm
