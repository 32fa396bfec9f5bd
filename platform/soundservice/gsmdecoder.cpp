/*
 * Loads the four libgsm functions and decodes WAV49 blocks with them: fed bytes collect in
 * m_input, decode turns each whole 65-byte block into 320 samples in m_block and hands them out
 * across calls, and restart swaps in a fresh state. The looked-up pointers are copied into each
 * decoder.
 */
#include "gsmdecoder.h"

#include "codeclibrary.h"

#include <algorithm>
#include <cstring>

namespace winmm {

std::optional<GsmLibrary> GsmLibrary::load(const char *library)
{
    // The CodecLibrary goes out of scope here but never closes its handle, so the pointers it
    // hands out stay valid.
    CodecLibrary lib(library);
    GsmLibrary functions;
    if (!lib.lookup("gsm_create", functions.gsm_create) || !lib.lookup("gsm_destroy", functions.gsm_destroy)
        || !lib.lookup("gsm_option", functions.gsm_option) || !lib.lookup("gsm_decode", functions.gsm_decode))
        return std::nullopt;
    return functions;
}

std::unique_ptr<GsmDecoder> GsmDecoder::create(const GsmLibrary &library, int frequency)
{
    // A decoder whose state could not be made is dropped here, so create never returns one that
    // has failed.
    auto decoder = std::make_unique<GsmDecoder>(library, PcmFormat{1, frequency});
    if (decoder->failed())
        return nullptr;
    return decoder;
}

GsmDecoder::GsmDecoder(const GsmLibrary &library, PcmFormat format)
    : m_library(library), m_format(format), m_state(newState())
{
}

GsmDecoder::~GsmDecoder()
{
    if (m_state)
        m_library.gsm_destroy(m_state);
}

gsm GsmDecoder::newState() const
{
    gsm state = m_library.gsm_create();
    if (!state)
        return nullptr;
    int on = 1;
    // A state without the WAV49 layout would misread the 65-byte blocks decoded below, so it is
    // destroyed instead of used.
    if (m_library.gsm_option(state, GSM_OPT_WAV49, &on) < 0) {
        m_library.gsm_destroy(state);
        return nullptr;
    }
    return state;
}

void GsmDecoder::feed(std::span<const std::uint8_t> bytes)
{
    // Consumed bytes are erased only when more arrive, so decode just moves an index; a partial
    // block left over stays in front of the new bytes.
    if (m_inputStart > 0) {
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(m_inputStart));
        m_inputStart = 0;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

std::size_t GsmDecoder::decode(std::span<std::int16_t> out)
{
    if (!m_state)
        return 0;
    std::size_t done = 0;
    while (done < out.size()) {
        if (m_blockLeft == 0) {
            // With fewer than 65 undecoded bytes, decoding stops with what it has and the tail
            // waits for the next feed.
            if (m_input.size() - m_inputStart < std::size_t(kGsmBlockBytes))
                break;
            // The block's first frame takes 33 bytes and hands its last half
            // byte on to the second, which takes the other 32. In the WAV49
            // layout the decoder never refuses a frame.
            gsm_byte *block = m_input.data() + m_inputStart;
            m_library.gsm_decode(m_state, block, m_block.data());
            m_library.gsm_decode(m_state, block + 33, m_block.data() + kGsmBlockFrames / 2);
            m_inputStart += kGsmBlockBytes;
            m_blockLeft = kGsmBlockFrames;
        }
        const std::size_t n = std::min(m_blockLeft, out.size() - done);
        // Copies from the block's unserved part: with 320 left it starts at sample 0, and after a
        // call that took 100, at sample 100 with 220 left.
        std::memcpy(out.data() + done, m_block.data() + (kGsmBlockFrames - m_blockLeft), n * sizeof(std::int16_t));
        m_blockLeft -= n;
        done += n;
    }
    return done;
}

// The old state is freed first; if the new one cannot be made, failed() becomes true and decode
// returns 0.
void GsmDecoder::restart()
{
    if (m_state)
        m_library.gsm_destroy(m_state);
    m_state = newState();
    m_input.clear();
    m_inputStart = 0;
    m_blockLeft = 0;
}

} // namespace winmm
