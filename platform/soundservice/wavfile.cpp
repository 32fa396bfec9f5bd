#include "wavfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace winmm {

void describeSound(WavView &view, WavVerdict verdict)
{
    view.dataOffset = verdict.dataOffset;
    view.dataLength = verdict.dataLength;
    if (verdict.kind == WavVerdict::Kind::NeedsDecoding) {
        // Its decoder reads the fields of the fmt chunk, which follows the
        // header's RIFF and "fmt " heads; what the reader is shown is the
        // 16-bit PCM it decodes to.
        constexpr std::size_t fmtAt = 20;
        const std::size_t fmtLength = verdict.header[16] | verdict.header[17] << 8;
        view.codedFmt.assign(verdict.header.begin() + fmtAt, verdict.header.begin() + std::ptrdiff_t(fmtAt + fmtLength));
        verdict.header = canonicalWavHeader(pcm16Fmt(verdict.channels, verdict.frequency), verdict.decodedBytes);
    }
    if (verdict.kind != WavVerdict::Kind::Pcm) {
        view.decodedLength = verdict.decodedBytes;
        view.decodedFormat = {verdict.channels, int(verdict.frequency)};
    }
    view.header = std::move(verdict.header);
}

namespace {

class FileReader final : public WavReader {
public:
    explicit FileReader(int fd) : m_fd(fd) {}
    bool readAt(void *buffer, std::size_t length, std::int64_t offset) override
    {
        auto *p = static_cast<char *>(buffer);
        while (length > 0) {
            const ssize_t got = ::pread(m_fd, p, length, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            length -= std::size_t(got);
            offset += got;
        }
        return true;
    }

private:
    int m_fd;
};

// Opens the WAV file at `path` for streaming; empty if it is not a regular
// file holding a playable WAV sound. Never blocks on what stands under the
// name (a FIFO, a device): those are turned away by stat() before opening,
// and the open itself does not block (O_NONBLOCK) should the name change
// kind between the two.
NamedSound openWavFile(const char *path)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    auto view = std::make_unique<WavView>();
    view->fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (view->fd < 0 || ::fstat(view->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    FileReader reader(view->fd);
    WavVerdict verdict = inspectWav(reader, std::int64_t(st.st_size));
    if (!verdict.playable())
        return {};
    describeSound(*view, std::move(verdict));
    // A regular file after all: the audio thread's reads may wait for it.
    ::fcntl(view->fd, F_SETFL, ::fcntl(view->fd, F_GETFL) & ~O_NONBLOCK);
    // Start reading the first samples in ahead of the audio thread.
    ::posix_fadvise(view->fd, off_t(view->dataOffset), off_t(std::min<std::int64_t>(view->dataLength, 256 * 1024)),
                    POSIX_FADV_WILLNEED);
    return {std::move(view), verdict.codec};
}

} // namespace

NamedSound openNamedSound(const char *name)
{
    const std::string given(name);
    if (given.empty() || given == " ")
        return {};
    if (NamedSound sound = openWavFile(given.c_str()); sound.view)
        return sound;
    if (given.find('\\') == std::string::npos)
        return {};
    std::string posix = given;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    return openWavFile(posix.c_str());
}

} // namespace winmm
