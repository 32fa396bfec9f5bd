#include "soundservice.h"

#include "winmm.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace winmm {

using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------------------
// WAV files: a bounded look at the header on the caller's thread, and the
// canonical view of the file that SDL_mixer streams from on the audio thread.

constexpr Uint16 kPcm = 0x0001;
constexpr Uint16 kFloat = 0x0003;
constexpr Uint16 kALaw = 0x0006;
constexpr Uint16 kMuLaw = 0x0007;
constexpr Uint16 kExtensible = 0xFFFE;

// Chunks looked at before "fmt " and "data" must both have turned up.
constexpr int kMaxChunks = 64;

Uint16 le16(const Uint8 *p) { return Uint16(p[0] | p[1] << 8); }
Uint32 le32(const Uint8 *p) { return Uint32(p[0]) | Uint32(p[1]) << 8 | Uint32(p[2]) << 16 | Uint32(p[3]) << 24; }

void put16(std::vector<Uint8> &v, Uint16 x)
{
    v.push_back(Uint8(x));
    v.push_back(Uint8(x >> 8));
}

void put32(std::vector<Uint8> &v, Uint32 x)
{
    put16(v, Uint16(x));
    put16(v, Uint16(x >> 16));
}

void putTag(std::vector<Uint8> &v, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(Uint8(tag[i]));
}

// Reads exactly n bytes at offset off; false on a short read or an error.
bool readAt(int fd, void *buf, size_t n, Sint64 off)
{
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off_t(off));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
        off += got;
    }
    return true;
}

// A WAV file as SDL_mixer is shown it: a canonical header held in memory,
// followed by the file's sample bytes [dataOffset, dataOffset + dataLength).
struct WavView {
    int fd = -1;
    std::vector<Uint8> header;
    Sint64 dataOffset = 0;
    Sint64 dataLength = 0;
    Sint64 pos = 0;

    Sint64 size() const { return Sint64(header.size()) + dataLength; }
};

// Checks the fmt chunk's fields against what SDL_mixer's WAV stream decodes,
// and returns the size of one sample frame in the data chunk (0: not playable).
Sint64 frameBytes(const std::vector<Uint8> &fmt)
{
    if (fmt.size() < 16)
        return 0;
    Uint16 encoding = le16(&fmt[0]);
    const Uint16 channels = le16(&fmt[2]);
    const Uint32 frequency = le32(&fmt[4]);
    const Uint16 bits = le16(&fmt[14]);
    if (encoding == kExtensible) {
        if (fmt.size() < 40 || le16(&fmt[16]) < 22)
            return 0;
        encoding = le16(&fmt[24]);  // the sub-format GUID's first two bytes
    }
    bool known = false;
    switch (encoding) {
    case kPcm: known = bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case kFloat: known = bits == 32 || bits == 64; break;
    case kALaw:
    case kMuLaw: known = bits == 8; break;
    default: break;
    }
    if (!known || channels < 1 || channels > 8 || frequency < 1000 || frequency > 384000)
        return 0;
    return Sint64(channels) * (bits / 8);
}

// Walks the RIFF chunks of the open regular file `fd` with a bounded number of
// small reads. Fills `view` and returns true if the file is a WAV file with a
// decodable format and at least one whole sample frame of data.
bool inspectWav(int fd, Sint64 fileSize, WavView &view)
{
    Uint8 riff[12];
    if (fileSize < 12 + 8 + 16 + 8 || !readAt(fd, riff, sizeof riff, 0))
        return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;

    std::vector<Uint8> fmt;
    Sint64 dataOffset = -1;
    Sint64 dataLength = 0;
    Sint64 pos = 12;
    for (int i = 0; i < kMaxChunks && pos + 8 <= fileSize; ++i) {
        Uint8 head[8];
        if (!readAt(fd, head, sizeof head, pos))
            return false;
        const Sint64 length = le32(head + 4);
        const Sint64 body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && fmt.empty()) {
            if (length < 16)
                return false;
            const Sint64 take = std::min<Sint64>(length, 40);
            if (body + take > fileSize)
                return false;
            fmt.resize(size_t(take));
            if (!readAt(fd, fmt.data(), fmt.size(), body))
                return false;
        } else if (std::memcmp(head, "data", 4) == 0 && dataOffset < 0) {
            dataOffset = body;
            dataLength = std::min(length, fileSize - body);  // a lying length meets the file's end
        }
        if (!fmt.empty() && dataOffset >= 0)
            break;
        pos = body + length + (length & 1);
    }
    if (fmt.empty() || dataOffset < 0)
        return false;
    const Sint64 frame = frameBytes(fmt);
    if (frame == 0)
        return false;
    dataLength -= dataLength % frame;
    if (dataLength <= 0)
        return false;

    // The canonical header: RIFF, one fmt chunk of the size SDL_mixer reads
    // (16 bytes, or 40 for the extensible format), one data chunk.
    fmt.resize(le16(&fmt[0]) == kExtensible ? 40 : 16);
    std::vector<Uint8> &h = view.header;
    h.clear();
    putTag(h, "RIFF");
    put32(h, Uint32(std::min<Sint64>(4 + 8 + Sint64(fmt.size()) + 8 + dataLength, 0xFFFFFFFF)));
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, Uint32(fmt.size()));
    h.insert(h.end(), fmt.begin(), fmt.end());
    putTag(h, "data");
    put32(h, Uint32(dataLength));
    view.dataOffset = dataOffset;
    view.dataLength = dataLength;
    view.pos = 0;
    return true;
}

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
    default: return SDL_SetError("bad whence");
    }
    if (offset > 0 ? base > INT64_MAX - offset : false)
        return SDL_SetError("seek out of range");
    if (base + offset < 0)
        return SDL_SetError("seek before start");
    v->pos = base + offset;
    return v->pos;
}

size_t SDLCALL viewRead(SDL_RWops *rw, void *ptr, size_t size, size_t maxnum)
{
    WavView *v = viewOf(rw);
    if (size == 0 || maxnum == 0 || v->pos >= v->size())
        return 0;
    const Sint64 want = std::min<Sint64>(Sint64(std::min<size_t>(maxnum, SIZE_MAX / size) * size), v->size() - v->pos);
    auto *out = static_cast<Uint8 *>(ptr);
    Sint64 done = 0;
    const Sint64 headerSize = Sint64(v->header.size());
    if (v->pos < headerSize) {
        const Sint64 n = std::min(want, headerSize - v->pos);
        std::memcpy(out, v->header.data() + v->pos, size_t(n));
        done = n;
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
    SDL_SetError("read-only");
    return 0;
}

int SDLCALL viewClose(SDL_RWops *rw)
{
    WavView *v = viewOf(rw);
    if (v->fd >= 0)
        ::close(v->fd);
    delete v;
    SDL_FreeRW(rw);
    return 0;
}

// Opens the WAV file at `path` for streaming; null if it is not a regular
// file holding a playable WAV sound. Never blocks on what stands under the
// name (a FIFO, a device): those are turned away by stat() before opening,
// and the open itself does not block (O_NONBLOCK) should the name change
// kind between the two.
SDL_RWops *openWavFile(const char *path)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    auto *view = new WavView;
    view->fd = fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !inspectWav(fd, Sint64(st.st_size), *view)) {
        ::close(fd);
        delete view;
        return nullptr;
    }
    // A regular file after all: the audio thread's reads may wait for it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Start reading the first samples in ahead of the audio thread.
    ::posix_fadvise(fd, off_t(view->dataOffset), off_t(std::min<Sint64>(view->dataLength, 256 * 1024)),
                    POSIX_FADV_WILLNEED);
    SDL_RWops *rw = SDL_AllocRW();
    if (!rw) {
        ::close(fd);
        delete view;
        return nullptr;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = viewSize;
    rw->seek = viewSeek;
    rw->read = viewRead;
    rw->write = viewWrite;
    rw->close = viewClose;
    rw->hidden.unknown.data1 = view;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

SDL_RWops *openNamedSound(const char *name)
{
    const std::string given(name);
    if (given.empty() || given == " ")
        return nullptr;
    if (SDL_RWops *rw = openWavFile(given.c_str()))
        return rw;
    if (given.find('\\') == std::string::npos)
        return nullptr;
    std::string posix = given;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    return openWavFile(posix.c_str());
}

// ---------------------------------------------------------------------------
// The default sound: two soft sine partials (C6 and G6) under a 4 ms attack
// and an exponential decay, faded to zero over its last 30 ms. 48 kHz mono
// 16-bit, as a WAV file in memory.

const std::vector<Uint8> &defaultSoundWav()
{
    static const std::vector<Uint8> wav = [] {
        constexpr int rate = 48000;
        constexpr int frames = rate * SoundService::DefaultSoundMilliseconds / 1000;
        constexpr double pi = 3.14159265358979323846;
        std::vector<Uint8> w;
        putTag(w, "RIFF");
        put32(w, 4 + 8 + 16 + 8 + frames * 2);
        putTag(w, "WAVE");
        putTag(w, "fmt ");
        put32(w, 16);
        put16(w, kPcm);
        put16(w, 1);
        put32(w, rate);
        put32(w, rate * 2);
        put16(w, 2);
        put16(w, 16);
        putTag(w, "data");
        put32(w, frames * 2);
        for (int i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const double attack = std::min(1.0, t / 0.004);
            const double release = std::min(1.0, double(frames - i) / (rate * 0.030));
            const double envelope = attack * release * std::exp(-t / 0.09);
            const double s = 0.65 * std::sin(2 * pi * SoundService::DefaultSoundPartialHz[0] * t)
                + 0.35 * std::sin(2 * pi * SoundService::DefaultSoundPartialHz[1] * t);
            put16(w, Uint16(Sint16(std::lround(0.3 * 32767 * envelope * s))));
        }
        return w;
    }();
    return wav;
}

SDL_RWops *openDefaultSound()
{
    const std::vector<Uint8> &wav = defaultSoundWav();
    return SDL_RWFromConstMem(wav.data(), int(wav.size()));
}

} // namespace

// ---------------------------------------------------------------------------
// The service.
//
// Locks, always taken in this order: `mutex` (the mixer and device state;
// held by requests and by the housekeeper), SDL's device lock (inside SDL
// calls; held by the audio thread while it mixes), `cvMutex` (the
// housekeeper's flags; held only briefly, never around an SDL call). The
// audio thread only ever takes `cvMutex`.

struct SoundService::Impl {
    explicit Impl(const Options &o) : options(o) {}

    // -- under `mutex`
    mutable std::mutex mutex;
    Options options;
    bool deviceOpen = false;
    SDL_AudioDeviceID device = 0;  // 0: open but its id is unknown (never paused)
    Mix_Music *current = nullptr;
    SoundService::DeviceFormat format;

    // -- under `cvMutex`
    std::mutex cvMutex;
    std::condition_variable cv;
    bool quit = false;
    bool ended = false;              // the mixer reported the end of a sound
    std::uint64_t endedCount = 0;
    std::uint64_t requestCount = 0;
    std::optional<Clock::time_point> idleDeadline;
    std::thread housekeeper;         // started with the first open device

    // -- diagnostics, written by the requests and the audio thread
    std::atomic<bool> diagArmed{false};
    std::atomic<std::int64_t> diagRequestNs{0};
    std::atomic<std::int64_t> diagFirstAudibleNs{0};

    qint32 play(const char *name, quint32 flags);
    bool ensureDevice();
    bool openDevice();
    void closeDevice();
    void stopCurrent();
    void goIdle();
    bool stillPlaying() const;
    void housekeep();
    void afterEnd();
    void closeIfIdle();

    // Called by SDL_mixer (audio thread, or inside Mix_HaltMusic).
    void onMusicFinished();
    void onPostMix(const Uint8 *stream, int len);
};

namespace {

// SDL_mixer is process-wide, and its finished-hook takes no argument: the
// service that holds the device.
std::atomic<SoundService::Impl *> mixerOwner{nullptr};

void SDLCALL musicFinished()
{
    if (SoundService::Impl *d = mixerOwner.load(std::memory_order_acquire))
        d->onMusicFinished();
}

void SDLCALL postMix(void *udata, Uint8 *stream, int len)
{
    static_cast<SoundService::Impl *>(udata)->onPostMix(stream, len);
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// SDL2's device ids are small integers; the legacy id 1 is never handed out
// by SDL_OpenAudioDevice. SDL_mixer 2.6 does not tell which id it opened, so
// the service finds it by what changed: the id that was stopped before and
// is in use after.
constexpr SDL_AudioDeviceID kFirstDeviceId = 2;
constexpr SDL_AudioDeviceID kLastDeviceId = 17;

} // namespace

void SoundService::Impl::onMusicFinished()
{
    {
        std::lock_guard lk(cvMutex);
        ended = true;
        ++endedCount;
    }
    cv.notify_all();
}

void SoundService::Impl::onPostMix(const Uint8 *stream, int len)
{
    if (!diagArmed.load(std::memory_order_acquire))
        return;
    // The mixer's format is signed 16-bit: silence is all zero bytes.
    for (int i = 0; i < len; ++i) {
        if (stream[i] != 0) {
            diagFirstAudibleNs.store(nowNs(), std::memory_order_relaxed);
            diagArmed.store(false, std::memory_order_release);
            return;
        }
    }
}

bool SoundService::Impl::openDevice()
{
    SoundService::Impl *none = nullptr;
    if (!mixerOwner.compare_exchange_strong(none, this))
        return false;  // another service holds SDL_mixer
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pratlux");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        mixerOwner.store(nullptr);
        return false;
    }
    bool inUseBefore[kLastDeviceId + 1] = {};
    for (SDL_AudioDeviceID id = kFirstDeviceId; id <= kLastDeviceId; ++id)
        inUseBefore[id] = SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
    if (Mix_OpenAudioDevice(options.frequency, AUDIO_S16SYS, 2, options.bufferFrames, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE)
        != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mixerOwner.store(nullptr);
        return false;
    }
    device = 0;
    for (SDL_AudioDeviceID id = kFirstDeviceId; id <= kLastDeviceId && device == 0; ++id) {
        if (!inUseBefore[id] && SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            device = id;
    }
    int frequency = 0;
    Uint16 sampleFormat = 0;
    int channels = 0;
    Mix_QuerySpec(&frequency, &sampleFormat, &channels);
    format = {frequency, channels, int(SDL_AUDIO_BITSIZE(sampleFormat))};
    Mix_AllocateChannels(0);  // only the music stream is used
    Mix_HookMusicFinished(musicFinished);
    Mix_SetPostMix(postMix, this);
    if (device != 0)
        SDL_PauseAudioDevice(device, 1);
    deviceOpen = true;
    if (!housekeeper.joinable())
        housekeeper = std::thread([this] { housekeep(); });
    return true;
}

void SoundService::Impl::closeDevice()
{
    if (!deviceOpen)
        return;
    stopCurrent();
    Mix_HookMusicFinished(nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceOpen = false;
    device = 0;
    format = {};
    diagArmed.store(false);
    mixerOwner.store(nullptr, std::memory_order_release);
}

bool SoundService::Impl::ensureDevice()
{
    // A device that went away (unplugged, sound server gone) is stopped for
    // good: close it and open the default device afresh.
    if (deviceOpen && device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED)
        closeDevice();
    return deviceOpen || openDevice();
}

void SoundService::Impl::stopCurrent()
{
    if (!current)
        return;
    Mix_HaltMusic();
    Mix_FreeMusic(current);
    current = nullptr;
}

void SoundService::Impl::goIdle()
{
    if (!deviceOpen)
        return;
    if (device != 0)
        SDL_PauseAudioDevice(device, 1);
    {
        std::lock_guard lk(cvMutex);
        idleDeadline = Clock::now() + options.idleClose;
    }
    cv.notify_all();
}

bool SoundService::Impl::stillPlaying() const
{
    return deviceOpen && current && Mix_PlayingMusic()
        && (device == 0 || SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED);
}

qint32 SoundService::Impl::play(const char *name, quint32 flags)
{
    const std::int64_t requestNs = nowNs();
    std::unique_lock lock(mutex);
    std::uint64_t request;
    {
        std::lock_guard lk(cvMutex);
        request = ++requestCount;
        idleDeadline.reset();
    }
    cv.notify_all();  // a SND_SYNC request waiting on another thread ends here

    // Make the new sound ready while the old one plays on, then swap them in
    // one step of the mixer, so no silent buffer falls between them.
    SDL_RWops *source = name ? openNamedSound(name) : nullptr;
    const bool defaultAllowed = name && !(flags & SND_NODEFAULT);
    bool isDefault = false;
    if (!source && defaultAllowed) {
        source = openDefaultSound();
        isDefault = true;
    }
    Mix_Music *music = nullptr;
    if (source && ensureDevice()) {
        music = Mix_LoadMUSType_RW(source, MUS_WAV, 1);
        if (!music && !isDefault && defaultAllowed) {
            music = Mix_LoadMUSType_RW(openDefaultSound(), MUS_WAV, 1);
            isDefault = true;
        }
    } else if (source) {
        SDL_RWclose(source);
    }
    if (!music) {
        stopCurrent();
        goIdle();
        return 0;
    }

    const bool async = flags & SND_ASYNC;
    const int loops = async && (flags & SND_LOOP) && !isDefault ? -1 : 1;
    if (device != 0)
        SDL_LockAudioDevice(device);  // the audio thread mixes nothing until the swap is done
    stopCurrent();
    std::uint64_t endedBefore;
    {
        std::lock_guard lk(cvMutex);
        endedBefore = endedCount;
    }
    diagRequestNs.store(requestNs, std::memory_order_relaxed);
    diagFirstAudibleNs.store(0, std::memory_order_relaxed);
    diagArmed.store(true, std::memory_order_release);
    const bool started = Mix_PlayMusic(music, loops) == 0;
    if (device != 0)
        SDL_UnlockAudioDevice(device);
    if (!started) {
        diagArmed.store(false);
        Mix_FreeMusic(music);
        goIdle();
        return 0;
    }
    current = music;
    if (device != 0)
        SDL_PauseAudioDevice(device, 0);
    lock.unlock();

    if (!async) {
        std::unique_lock lk(cvMutex);
        for (;;) {
            const auto over = [&] { return quit || endedCount != endedBefore || requestCount != request; };
            if (cv.wait_for(lk, std::chrono::milliseconds(100), over))
                break;
            // A device lost while playing never reports the end: look.
            lk.unlock();
            bool playing;
            {
                std::lock_guard l(mutex);
                playing = stillPlaying();
            }
            lk.lock();
            if (!playing)
                break;
        }
    }
    return 1;
}

// The housekeeper thread: pauses the device when a sound has ended by itself,
// and closes it when nothing has played for options.idleClose. It sleeps on
// the condition variable in between (no polling).
void SoundService::Impl::housekeep()
{
    std::unique_lock lk(cvMutex);
    while (!quit) {
        if (ended) {
            ended = false;
            lk.unlock();
            afterEnd();
            lk.lock();
            continue;
        }
        if (idleDeadline && Clock::now() >= *idleDeadline) {
            idleDeadline.reset();
            lk.unlock();
            closeIfIdle();
            lk.lock();
            continue;
        }
        if (idleDeadline) {
            const Clock::time_point deadline = *idleDeadline;
            cv.wait_until(lk, deadline);
        } else {
            cv.wait(lk);
        }
    }
}

void SoundService::Impl::afterEnd()
{
    std::lock_guard lock(mutex);
    if (deviceOpen && current && !Mix_PlayingMusic()) {
        Mix_FreeMusic(current);
        current = nullptr;
        goIdle();
    }
}

void SoundService::Impl::closeIfIdle()
{
    std::lock_guard lock(mutex);
    if (deviceOpen && !stillPlaying())
        closeDevice();
}

// ---------------------------------------------------------------------------

SoundService::SoundService() : SoundService(Options{}) {}

SoundService::SoundService(const Options &options) : d(std::make_unique<Impl>(options)) {}

SoundService::~SoundService()
{
    {
        std::lock_guard lk(d->cvMutex);
        d->quit = true;
    }
    d->cv.notify_all();
    if (d->housekeeper.joinable())
        d->housekeeper.join();
    std::lock_guard lock(d->mutex);
    d->closeDevice();
}

qint32 SoundService::play(const char *name, quint32 flags) { return d->play(name, flags); }

bool SoundService::isDeviceOpen() const
{
    std::lock_guard lock(d->mutex);
    return d->deviceOpen;
}

bool SoundService::isDevicePaused() const
{
    std::lock_guard lock(d->mutex);
    return d->deviceOpen && d->device != 0 && SDL_GetAudioDeviceStatus(d->device) == SDL_AUDIO_PAUSED;
}

bool SoundService::isPlaying() const
{
    std::lock_guard lock(d->mutex);
    return d->stillPlaying();
}

std::optional<SoundService::DeviceFormat> SoundService::deviceFormat() const
{
    std::lock_guard lock(d->mutex);
    if (!d->deviceOpen)
        return std::nullopt;
    return d->format;
}

void SoundService::setIdleClose(std::chrono::milliseconds delay)
{
    std::lock_guard lock(d->mutex);
    d->options.idleClose = delay;
    {
        std::lock_guard lk(d->cvMutex);
        if (d->idleDeadline)
            d->idleDeadline = Clock::now() + delay;
    }
    d->cv.notify_all();
}

std::optional<std::chrono::nanoseconds> SoundService::diagnosticFirstAudibleLatency() const
{
    if (d->diagArmed.load(std::memory_order_acquire))
        return std::nullopt;
    const std::int64_t first = d->diagFirstAudibleNs.load(std::memory_order_relaxed);
    if (first == 0)
        return std::nullopt;
    return std::chrono::nanoseconds(first - d->diagRequestNs.load(std::memory_order_relaxed));
}

SoundService &systemSoundService()
{
    // Stands for the system's own service: made at first use, and closed
    // (device, SDL audio) by static destruction at process end.
    static SoundService service;
    return service;
}

} // namespace winmm
