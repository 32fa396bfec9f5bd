#include "streamdecoders.h"

#include "adpcm.h"

namespace winmm {

bool StreamDecoders::attach(WavView &view, WavCodec codec)
{
    std::unique_ptr<PcmDecoder> decoder;
    if (codec == WavCodec::MsAdpcm || codec == WavCodec::ImaAdpcm) {
        decoder = AdpcmDecoder::create(codec == WavCodec::MsAdpcm ? AdpcmDecoder::Kind::Ms : AdpcmDecoder::Kind::Ima,
                                       view.codedFmt);
    } else if (codec == WavCodec::Gsm610) {
        if (!m_gsm)
            m_gsm = GsmLibrary::load(m_gsmName);
        if (*m_gsm)
            decoder = GsmDecoder::create(**m_gsm, view.decodedFormat.frequency);
    } else if (codec == WavCodec::MpegLayer3) {
        if (!m_mpg123)
            m_mpg123 = Mpg123Library::load(m_mpg123Name);
        if (*m_mpg123)
            decoder = Mp3Decoder::create(**m_mpg123, view.decodedFormat);
    }
    if (!decoder)
        return false;
    view.stream = std::make_unique<DecodedStream>(view.fd, view.dataOffset, view.dataLength, std::move(decoder));
    return view.stream->prime();
}

} // namespace winmm
