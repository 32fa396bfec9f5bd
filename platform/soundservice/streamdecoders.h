#pragma once

// The decoders of the compressed encodings, all decoded as they play (MS
// and IMA ADPCM, GSM 6.10, MPEG Layer-3), put in place for the service's
// thread: the libraries of the last two are loaded when a file first needs
// one, and kept.

#include "gsmdecoder.h"
#include "mp3decoder.h"
#include "wavcheck.h"
#include "wavview.h"

#include <optional>

namespace winmm {

class StreamDecoders {
public:
    StreamDecoders(const char *gsmLibrary, const char *mpg123Library)
        : m_gsmName(gsmLibrary), m_mpg123Name(mpg123Library)
    {
    }

    // Makes the decoder of `codec` for `view` (see WavView::stream) and
    // decodes its first samples: false if there is no sound in the data, or
    // no library to decode it with.
    bool attach(WavView &view, WavCodec codec);

private:
    const char *m_gsmName;
    const char *m_mpg123Name;
    std::optional<std::optional<GsmLibrary>> m_gsm;  // outer: tried
    std::optional<std::optional<Mpg123Library>> m_mpg123;
};

} // namespace winmm
