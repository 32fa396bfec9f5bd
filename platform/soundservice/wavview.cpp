#include "wavview.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace winmm {

WavView::~WavView()
{
    stream.reset();
    if (fd >= 0)
        ::close(fd);
}

std::size_t WavView::read(std::int64_t pos, std::uint8_t *out, std::size_t size)
{
    if (pos < 0 || pos >= this->size())
        return 0;
    std::int64_t want = std::min<std::int64_t>(std::int64_t(std::min<std::size_t>(size, INT64_MAX)), this->size() - pos);
    std::int64_t done = 0;
    const std::int64_t headerSize = std::int64_t(header.size());
    if (pos < headerSize) {
        const std::int64_t n = std::min(want, headerSize - pos);
        std::memcpy(out, header.data() + pos, std::size_t(n));
        done = n;
    }
    if (decodedLength > 0 && done < want) {
        // Short where the decoder runs out: the sound ends there.
        if (stream)
            done += std::int64_t(stream->read(pos + done - headerSize, out + done, std::size_t(want - done)));
        want = done;
    }
    while (done < want) {
        const std::int64_t at = dataOffset + (pos + done - headerSize);
        const ssize_t got = ::pread(fd, out + done, std::size_t(want - done), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the file shrank or failed: the sound ends here
        done += got;
    }
    return std::size_t(done);
}

} // namespace winmm
