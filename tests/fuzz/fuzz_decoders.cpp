// Arbitrary bytes as a WAV file in a compressed encoding (MS and IMA ADPCM,
// GSM 6.10, MPEG Layer-3), inspected and decoded in process the way the sound service
// makes it ready and its audio thread reads it: pieces of odd sizes, and
// once from the start again midway, as a looped sound does. Whatever the
// bytes, decoding ends, no read returns more than it was asked for, and the
// sound never runs past what its header announced.

#include "soundservice.h"
#include "streamdecoders.h"
#include "wavcheck.h"
#include "wavfile.h"
#include "wavview.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

winmm::StreamDecoders &decoders()
{
    static const winmm::SoundService::Options options;
    static winmm::StreamDecoders d(options.gsmLibrary, options.mpg123Library);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const winmm::WavVerdict v = winmm::inspectWav(std::span(data, size));
    if (v.kind != winmm::WavVerdict::Kind::DecodedAsItPlays && v.kind != winmm::WavVerdict::Kind::NeedsDecoding)
        return 0;

    // The file, read through a descriptor as the service reads it.
    winmm::WavView view;
    view.fd = ::memfd_create("recording", MFD_CLOEXEC);
    check(view.fd >= 0);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(view.fd, data + done, size - done);
        check(n > 0);
        done += size_t(n);
    }
    winmm::describeSound(view, v);
    if (!decoders().attach(view, v.codec))
        return 0;

    std::vector<std::uint8_t> buffer(8192);
    const std::int64_t frameBytes = std::int64_t(v.channels) * 2;
    std::int64_t pos = 0;
    std::int64_t end = -1;
    bool restartedMidway = false;
    for (size_t piece = 1;; piece = piece * 7 % 8191 + 1) {
        const size_t n = view.stream->read(pos, buffer.data(), piece);
        check(n <= piece);
        pos += std::int64_t(n);
        check(pos <= v.decodedBytes);
        if (n < piece) {
            // The end: whole sample frames, and the same end every pass.
            check(pos % frameBytes == 0);
            if (end >= 0) {
                check(pos == end);
                break;
            }
            end = pos;
            pos = 0;
        } else if (!restartedMidway && pos > 3000) {
            restartedMidway = true;
            pos = 0;
        }
    }
    return 0;
}
