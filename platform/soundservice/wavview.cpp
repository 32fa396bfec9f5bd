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

namespace {

WavView *viewOf(SDL_RWops *rw) { return static_cast<WavView *>(rw->hidden.unknown.data1); }

Sint64 SDLCALL viewSize(SDL_RWops *rw) { return viewOf(rw)->size(); }

Sint64 SDLCALL viewSeek(SDL_RWops *rw, Sint64 offset, int whence)
{
    WavView *v = viewOf(rw);
    Sint64 base = 0;
    switch (whence) {
    case RW_SEEK_SET: base = 0; break;
    case RW_SEEK_CUR: base = v->pos; break;
    case RW_SEEK_END: base = v->size(); break;
    default: return -1;
    }
    if (offset > 0 ? base > INT64_MAX - offset : false)
        return -1;
    if (base + offset < 0)
        return -1;
    v->pos = base + offset;
    return v->pos;
}

size_t SDLCALL viewRead(SDL_RWops *rw, void *ptr, size_t size, size_t maxnum)
{
    WavView *v = viewOf(rw);
    if (size == 0 || maxnum == 0 || v->pos >= v->size())
        return 0;
    Sint64 want = std::min<Sint64>(Sint64(std::min<size_t>(maxnum, SIZE_MAX / size) * size), v->size() - v->pos);
    auto *out = static_cast<Uint8 *>(ptr);
    Sint64 done = 0;
    const Sint64 headerSize = Sint64(v->header.size());
    if (v->pos < headerSize) {
        const Sint64 n = std::min(want, headerSize - v->pos);
        std::memcpy(out, v->header.data() + v->pos, size_t(n));
        done = n;
    }
    if (v->decoded && done < want) {
        std::memcpy(out + done, v->decoded.get() + (v->pos + done - headerSize), size_t(want - done));
        done = want;
    }
    if (v->decodedLength > 0 && done < want) {
        // Short where the decoder runs out: the sound ends there.
        if (v->stream)
            done += Sint64(v->stream->read(v->pos + done - headerSize, out + done, size_t(want - done)));
        want = done;
    }
    while (done < want) {
        const Sint64 at = v->dataOffset + (v->pos + done - headerSize);
        const ssize_t got = ::pread(v->fd, out + done, size_t(want - done), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the file shrank or failed: the sound ends here
        done += got;
    }
    v->pos += done;
    return size_t(done) / size;
}

size_t SDLCALL viewWrite(SDL_RWops *, const void *, size_t, size_t)
{
    return 0;
}

int SDLCALL viewClose(SDL_RWops *rw)
{
    std::unique_ptr<WavView> owned(viewOf(rw));
    static_cast<const SdlMixer *>(rw->hidden.unknown.data2)->SDL_FreeRW(rw);
    return 0;
}

} // namespace

RwPtr viewRw(const SdlMixer &sdl, std::unique_ptr<WavView> view)
{
    SDL_RWops *rw = sdl.SDL_AllocRW();
    if (!rw)
        return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = viewSize;
    rw->seek = viewSeek;
    rw->read = viewRead;
    rw->write = viewWrite;
    rw->close = viewClose;
    rw->hidden.unknown.data1 = view.release();
    rw->hidden.unknown.data2 = const_cast<SdlMixer *>(&sdl);
    return RwPtr(rw);
}

} // namespace winmm
