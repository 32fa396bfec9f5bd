#include "soundservice.h"

#include "sdlmixer.h"
#include "winmm.h"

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
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// WAV files: a bounded look at the header on the caller's thread, and the
// canonical view of the file that SDL_mixer reads on the service's thread and
// streams from on the audio thread.

constexpr Uint16 kPcm = 0x0001;
constexpr Uint16 kMsAdpcm = 0x0002;
constexpr Uint16 kFloat = 0x0003;
constexpr Uint16 kALaw = 0x0006;
constexpr Uint16 kMuLaw = 0x0007;
constexpr Uint16 kImaAdpcm = 0x0011;
constexpr Uint16 kExtensible = 0xFFFE;

// Chunks looked at before "fmt " and "data" must both have turned up.
constexpr int kMaxChunks = 64;
// The most of a "fmt " chunk that is read: an MS ADPCM one carries its
// coefficient table after the common fields.
constexpr Sint64 kMaxFmtBytes = 1024;
// ADPCM is decoded whole before it plays: at most this many bytes of 16-bit
// samples (three minutes of CD sound), so that neither the memory nor the
// time the service's thread spends decoding can grow without bound.
constexpr Sint64 kMaxDecodedBytes = 32 * 1024 * 1024;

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

struct SdlWavFree {
    const SdlMixer *sdl = nullptr;
    void operator()(Uint8 *samples) const { sdl->SDL_FreeWAV(samples); }
};

// A WAV file as SDL_mixer is shown it: a canonical header held in memory,
// followed by the sample bytes, either the file's [dataOffset, dataOffset +
// dataLength) or samples decoded into memory.
struct WavView {
    std::vector<Uint8> header;
    int fd = -1;
    std::unique_ptr<Uint8, SdlWavFree> decoded;
    Sint64 dataOffset = 0;
    Sint64 dataLength = 0;
    Sint64 pos = 0;

    WavView() = default;
    WavView(const WavView &) = delete;
    WavView &operator=(const WavView &) = delete;
    ~WavView()
    {
        if (fd >= 0)
            ::close(fd);
    }

    Sint64 size() const { return Sint64(header.size()) + dataLength; }
};

// The canonical header: RIFF, one fmt chunk, one data chunk.
std::vector<Uint8> canonicalHeader(const std::vector<Uint8> &fmt, Sint64 dataLength)
{
    const Sint64 fmtChunk = Sint64(fmt.size()) + Sint64(fmt.size() & 1);
    std::vector<Uint8> h;
    putTag(h, "RIFF");
    put32(h, Uint32(std::min<Sint64>(4 + 8 + fmtChunk + 8 + dataLength, 0xFFFFFFFF)));
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, Uint32(fmt.size()));
    h.insert(h.end(), fmt.begin(), fmt.end());
    if (fmt.size() & 1)
        h.push_back(0);
    putTag(h, "data");
    put32(h, Uint32(dataLength));
    return h;
}

// What the data chunk holds, by the fmt chunk's fields.
struct DataLayout {
    Sint64 unit = 0;             // the data is cut to whole units (0: not playable)
    bool needsDecoding = false;  // ADPCM: decoded whole before it plays
    int samplesPerBlock = 0;     // ADPCM: sample frames in one unit
};

// Checks the fmt chunk's fields against what SDL_mixer's WAV stream decodes,
// or, for ADPCM, what SDL's WAV loader decodes.
DataLayout dataLayout(const std::vector<Uint8> &fmt)
{
    if (fmt.size() < 16)
        return {};
    Uint16 encoding = le16(&fmt[0]);
    const Uint16 channels = le16(&fmt[2]);
    const Uint32 frequency = le32(&fmt[4]);
    const Uint16 blockAlign = le16(&fmt[12]);
    const Uint16 bits = le16(&fmt[14]);
    if (frequency < 1000 || frequency > 384000)
        return {};
    if (encoding == kMsAdpcm || encoding == kImaAdpcm) {
        // A 4-bit code a sample after a block header of 7 (MS) or 4 (IMA)
        // bytes a channel; the samples a block holds come in the extra fields.
        const int headerBytes = (encoding == kMsAdpcm ? 7 : 4) * channels;
        if (bits != 4 || channels < 1 || channels > 2 || blockAlign <= headerBytes || fmt.size() < 20)
            return {};
        const int samplesPerBlock = le16(&fmt[18]);
        const int most = (blockAlign - headerBytes) * 2 / channels + (encoding == kMsAdpcm ? 2 : 1);
        if (samplesPerBlock < 1 || samplesPerBlock > most)
            return {};
        if (encoding == kMsAdpcm && (fmt.size() < 22 || le16(&fmt[20]) < 7))
            return {};  // SDL wants at least the seven standard coefficient pairs
        return {blockAlign, true, samplesPerBlock};
    }
    if (encoding == kExtensible) {
        if (fmt.size() < 40 || le16(&fmt[16]) < 22)
            return {};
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
    if (!known || channels < 1 || channels > 8)
        return {};
    return {Sint64(channels) * (bits / 8), false, 0};
}

// Walks the RIFF chunks of the open regular file `fd` with a bounded number of
// small reads. Fills `view` and returns the data's layout if the file is a
// WAV file with a decodable format and at least one whole unit of data.
DataLayout inspectWav(int fd, Sint64 fileSize, WavView &view)
{
    Uint8 riff[12];
    if (fileSize < 12 + 8 + 16 + 8 || !readAt(fd, riff, sizeof riff, 0))
        return {};
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return {};

    std::vector<Uint8> fmt;
    Sint64 dataOffset = -1;
    Sint64 dataLength = 0;
    Sint64 pos = 12;
    for (int i = 0; i < kMaxChunks && pos + 8 <= fileSize; ++i) {
        Uint8 head[8];
        if (!readAt(fd, head, sizeof head, pos))
            return {};
        const Sint64 length = le32(head + 4);
        const Sint64 body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && fmt.empty()) {
            if (length < 16)
                return {};
            const Sint64 take = std::min(length, kMaxFmtBytes);
            if (body + take > fileSize)
                return {};
            fmt.resize(size_t(take));
            if (!readAt(fd, fmt.data(), fmt.size(), body))
                return {};
        } else if (std::memcmp(head, "data", 4) == 0 && dataOffset < 0) {
            dataOffset = body;
            dataLength = std::min(length, fileSize - body);  // a lying length meets the file's end
        }
        if (!fmt.empty() && dataOffset >= 0)
            break;
        pos = body + length + (length & 1);
    }
    if (fmt.empty() || dataOffset < 0)
        return {};
    const DataLayout layout = dataLayout(fmt);
    if (layout.unit == 0)
        return {};
    dataLength -= dataLength % layout.unit;
    if (dataLength <= 0)
        return {};
    if (layout.needsDecoding) {
        const Sint64 frames = dataLength / layout.unit * layout.samplesPerBlock;
        if (frames * le16(&fmt[2]) * 2 > kMaxDecodedBytes)
            return {};
    } else {
        // The size SDL_mixer reads: 16 bytes, or 40 for the extensible format.
        fmt.resize(le16(&fmt[0]) == kExtensible ? 40 : 16);
    }
    view.header = canonicalHeader(fmt, dataLength);
    view.dataOffset = dataOffset;
    view.dataLength = dataLength;
    view.pos = 0;
    return layout;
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
    const Sint64 want = std::min<Sint64>(Sint64(std::min<size_t>(maxnum, SIZE_MAX / size) * size), v->size() - v->pos);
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

struct RwCloser {
    void operator()(SDL_RWops *rw) const { rw->close(rw); }
};
using RwPtr = std::unique_ptr<SDL_RWops, RwCloser>;

// Hands `view` over to a new SDL_RWops, which deletes it when closed.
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

// A sound found under a name, ready for the service's thread.
struct Sound {
    std::unique_ptr<WavView> view;
    bool needsDecoding = false;
};

// Opens the WAV file at `path` for streaming; empty if it is not a regular
// file holding a playable WAV sound. Never blocks on what stands under the
// name (a FIFO, a device): those are turned away by stat() before opening,
// and the open itself does not block (O_NONBLOCK) should the name change
// kind between the two.
Sound openWavFile(const char *path)
{
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    auto view = std::make_unique<WavView>();
    view->fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (view->fd < 0 || ::fstat(view->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const DataLayout layout = inspectWav(view->fd, Sint64(st.st_size), *view);
    if (layout.unit == 0)
        return {};
    // A regular file after all: the audio thread's reads may wait for it.
    ::fcntl(view->fd, F_SETFL, ::fcntl(view->fd, F_GETFL) & ~O_NONBLOCK);
    // Start reading the first samples in ahead of the audio thread.
    ::posix_fadvise(view->fd, off_t(view->dataOffset), off_t(std::min<Sint64>(view->dataLength, 256 * 1024)),
                    POSIX_FADV_WILLNEED);
    return {std::move(view), layout.needsDecoding};
}

Sound openNamedSound(const char *name)
{
    const std::string given(name);
    if (given.empty() || given == " ")
        return {};
    if (Sound sound = openWavFile(given.c_str()); sound.view)
        return sound;
    if (given.find('\\') == std::string::npos)
        return {};
    std::string posix = given;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    return openWavFile(posix.c_str());
}

// The fmt chunk of 16-bit PCM.
std::vector<Uint8> pcm16Fmt(Uint16 channels, Uint32 rate)
{
    std::vector<Uint8> fmt;
    put16(fmt, kPcm);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, rate * channels * 2);
    put16(fmt, Uint16(channels * 2));
    put16(fmt, 16);
    return fmt;
}

// Decodes the ADPCM file behind `adpcm` with SDL's WAV loader, and returns a
// view of the 16-bit samples as a PCM WAV file in memory.
RwPtr decodeToPcm(const SdlMixer &sdl, RwPtr adpcm)
{
    SDL_AudioSpec decoded;
    Uint8 *samples = nullptr;
    Uint32 length = 0;
    if (!sdl.SDL_LoadWAV_RW(adpcm.release(), 1, &decoded, &samples, &length))
        return nullptr;
    auto view = std::make_unique<WavView>();
    view->decoded = {samples, SdlWavFree{&sdl}};
    const Sint64 frame = Sint64(decoded.channels) * 2;
    if (decoded.format != AUDIO_S16LSB || decoded.channels < 1 || length < frame)
        return nullptr;
    view->dataLength = Sint64(length) - Sint64(length) % frame;
    view->header = canonicalHeader(pcm16Fmt(decoded.channels, Uint32(decoded.freq)), view->dataLength);
    return viewRw(sdl, std::move(view));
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
        std::vector<Uint8> w = canonicalHeader(pcm16Fmt(1, rate), frames * 2);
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

RwPtr openDefaultSound(const SdlMixer &sdl)
{
    const std::vector<Uint8> &wav = defaultSoundWav();
    return RwPtr(sdl.SDL_RWFromConstMem(wav.data(), int(wav.size())));
}

} // namespace

// ---------------------------------------------------------------------------
// The service.
//
// Callers check the name and leave a request in a one-place mailbox, where a
// newer request replaces one not yet taken: only the latest matters, since
// each stops what came before. The service's thread takes the request and
// does all the rest: stopping what plays, opening the device, starting the
// sound, pausing the device when the sound ends and closing it after
// idleClose. It sleeps on a condition variable in between (no polling), and
// publishes the outcome of each step for the state queries.
//
// Locks, always taken in this order: SDL's device lock (inside SDL calls;
// held by the audio thread while it mixes, and by the service's thread while
// it swaps streams), then `mutex` (the mailbox, the flags and what is
// published). `mutex` is never held across an SDL call, so whatever the
// device does, a caller waits for nothing but a few memory writes.

namespace {

// How long a state query waits for the requests before it to be carried out.
constexpr auto kQueryWait = 5s;
// How long destruction waits for the service's thread to close the device.
constexpr auto kShutdownWait = 1s;
// After a failed open, the device is tried again at the first request after
// this pause, which doubles with each failure up to the longest.
constexpr std::chrono::milliseconds kFirstRetryPause{500};
constexpr std::chrono::milliseconds kLongestRetryPause{4000};

// What a SND_SYNC caller waits for.
struct Completion {
    bool started = false;
    bool over = false;  // ended, cut off, or never started
};

struct Request {
    std::uint64_t id = 0;
    std::unique_ptr<WavView> file;  // the file to play, checked
    bool needsDecoding = false;
    bool isDefault = false;         // the default sound plays (no file)
    bool defaultAllowed = false;
    int loops = 1;  // -1: until the next request
    std::int64_t requestNs = 0;
    std::shared_ptr<Completion> completion;  // SND_SYNC only

    // Neither: the request only stops what plays.
    bool playsSomething() const { return file || isDefault; }
};

} // namespace

struct SoundService::Impl {
    explicit Impl(const Options &o) : options(o), idleClose(o.idleClose) {}

    const Options options;

    // -- under `mutex`
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::chrono::milliseconds idleClose;
    std::optional<Request> pending;
    std::uint64_t submitted = 0;  // the latest request's id
    std::uint64_t handled = 0;    // the latest request carried out; those before it are done with
    bool quit = false;
    bool finished = false;        // the service's thread has closed the device and ends
    bool musicEnded = false;      // the mixer reported the end of a sound
    bool deviceLost = false;      // the audio thread found its device gone
    struct State {
        bool deviceOpen = false;
        bool devicePaused = false;
        bool playing = false;
        SoundService::DeviceFormat format;
    } published;

    // -- the service's thread's own (the audio thread's too, once the device
    // is open): empty when the libraries could not be loaded
    std::unique_ptr<const SdlMixer> sdl;
    bool deviceOpen = false;
    bool devicePaused = false;
    SDL_AudioDeviceID device = 0;  // 0: open but its id is unknown (never paused)
    SoundService::DeviceFormat format;
    Mix_Music *current = nullptr;
    std::shared_ptr<Completion> currentCompletion;
    std::vector<std::shared_ptr<Completion>> overCompletions;  // marked at the next publish
    std::optional<Clock::time_point> idleSince;
    Clock::time_point nextOpenAttempt;
    Clock::duration retryPause{};
    std::thread worker;

    // -- read by the audio thread
    std::atomic<SDL_AudioDeviceID> watchedDevice{0};
    std::atomic<bool> lossReported{false};

    // -- diagnostics: the latest request, the one whose first audible buffer
    // is awaited (0: none), its start and that buffer's time
    std::atomic<std::uint64_t> diagLatestId{0};
    std::atomic<std::uint64_t> diagArmedId{0};
    std::atomic<std::int64_t> diagRequestNs{0};
    std::atomic<std::int64_t> diagFirstAudibleNs{0};

    // Callers.
    qint32 play(const char *name, quint32 flags);
    template <typename Read>
    auto afterRequests(Read read) const;

    // The service's thread.
    void run();
    void publish();
    void carryOut(Request &request);
    Mix_Music *load(Request &request);
    void start(Mix_Music *music, Request &request);
    bool ensureDevice();
    bool openDevice();
    void closeDevice();
    void stopSound();
    void freeCurrent();  // the current sound, stopped or ended
    void goIdle();
    void afterEnd();
    void closeIfLost();
    void drop(Request &request);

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
        std::lock_guard lk(mutex);
        musicEnded = true;
    }
    changed.notify_all();
}

void SoundService::Impl::onPostMix(const Uint8 *stream, int len)
{
    // A device that went away (unplugged, sound server gone) is disabled by
    // SDL, which goes on calling the mixer as if it played: the sound would
    // end in silence, in its own time. Tell the service's thread at once.
    const SDL_AudioDeviceID watched = watchedDevice.load(std::memory_order_relaxed);
    if (watched != 0 && sdl->SDL_GetAudioDeviceStatus(watched) == SDL_AUDIO_STOPPED
        && !lossReported.exchange(true)) {
        {
            std::lock_guard lk(mutex);
            deviceLost = true;
        }
        changed.notify_all();
    }

    if (diagArmedId.load(std::memory_order_acquire) == 0 || diagFirstAudibleNs.load(std::memory_order_relaxed) != 0)
        return;
    // The mixer's format is signed 16-bit: silence is all zero bytes.
    for (int i = 0; i < len; ++i) {
        if (stream[i] != 0) {
            diagFirstAudibleNs.store(nowNs(), std::memory_order_release);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Callers

qint32 SoundService::Impl::play(const char *name, quint32 flags)
{
    Request request;
    request.requestNs = nowNs();
    request.defaultAllowed = name && !(flags & SND_NODEFAULT);
    if (name) {
        Sound sound = openNamedSound(name);
        request.file = std::move(sound.view);
        request.needsDecoding = sound.needsDecoding;
    }
    request.isDefault = !request.file && request.defaultAllowed;
    const bool async = flags & SND_ASYNC;
    request.loops = async && (flags & SND_LOOP) && !request.isDefault ? -1 : 1;
    const bool accepted = request.playsSomething();
    std::shared_ptr<Completion> completion;
    if (!async)
        completion = request.completion = std::make_shared<Completion>();

    std::optional<Request> replaced;
    {
        std::lock_guard lk(mutex);
        request.id = ++submitted;
        diagLatestId.store(request.id);
        if (pending) {
            if (pending->completion)
                pending->completion->over = true;
            replaced = std::move(pending);
        }
        pending = std::move(request);
    }
    changed.notify_all();
    replaced.reset();  // closes the replaced request's file, outside the lock

    if (async)
        return accepted ? 1 : 0;
    std::unique_lock lk(mutex);
    changed.wait(lk, [&] { return completion->over || finished; });
    return completion->started ? 1 : 0;
}

template <typename Read>
auto SoundService::Impl::afterRequests(Read read) const
{
    std::unique_lock lk(mutex);
    const std::uint64_t target = submitted;
    changed.wait_for(lk, kQueryWait, [&] { return handled >= target || finished; });
    return read(published);
}

// ---------------------------------------------------------------------------
// The service's thread

void SoundService::Impl::run()
{
    sdl = SdlMixer::load(options.mixerLibrary);
    std::unique_lock lk(mutex);
    while (!quit) {
        if (pending) {
            Request request = std::move(*pending);
            pending.reset();
            lk.unlock();
            carryOut(request);
            const std::uint64_t id = request.id;
            request = {};
            lk.lock();
            handled = id;
        } else if (deviceLost) {
            deviceLost = false;
            lk.unlock();
            closeIfLost();
            lk.lock();
        } else if (musicEnded) {
            musicEnded = false;
            lk.unlock();
            afterEnd();
            lk.lock();
        } else if (idleSince && Clock::now() >= *idleSince + idleClose) {
            lk.unlock();
            closeDevice();
            lk.lock();
        } else {
            if (idleSince)
                changed.wait_until(lk, *idleSince + idleClose);
            else
                changed.wait(lk);
            continue;
        }
        publish();
        changed.notify_all();
    }
    Request left;
    if (pending) {
        left = std::move(*pending);
        pending.reset();
    }
    lk.unlock();
    drop(left);
    left = {};
    closeDevice();
    // SDL frees what it keeps for a thread (its error text) only for its own
    // threads, at their end; this one is not.
    if (sdl)
        sdl->SDL_TLSCleanup();
    lk.lock();
    publish();
    finished = true;
    changed.notify_all();
}

// Under `mutex`.
void SoundService::Impl::publish()
{
    published = {deviceOpen, deviceOpen && devicePaused && device != 0, current != nullptr, format};
    if (currentCompletion)
        currentCompletion->started = true;
    for (const auto &c : overCompletions)
        c->over = true;
    overCompletions.clear();
}

void SoundService::Impl::drop(Request &request)
{
    if (request.completion)
        overCompletions.push_back(std::move(request.completion));
}

void SoundService::Impl::carryOut(Request &request)
{
    if (!request.playsSomething()) {
        stopSound();
        goIdle();
        drop(request);
        return;
    }
    if (!ensureDevice()) {
        drop(request);
        return;
    }
    // The new sound is made ready while the old one plays on, and the two
    // are swapped in one step of the mixer, so no silent buffer falls
    // between them.
    Mix_Music *music = load(request);
    if (!music) {
        stopSound();
        goIdle();
        drop(request);
        return;
    }
    bool newer;
    {
        std::lock_guard lk(mutex);
        newer = pending.has_value();
    }
    if (newer) {
        // Decoding took long enough for the next request to come: it stops
        // this sound before it is heard.
        sdl->Mix_FreeMusic(music);
        drop(request);
        return;
    }
    start(music, request);
}

Mix_Music *SoundService::Impl::load(Request &request)
{
    RwPtr source = request.isDefault ? openDefaultSound(*sdl) : viewRw(*sdl, std::move(request.file));
    if (source && request.needsDecoding)
        source = decodeToPcm(*sdl, std::move(source));
    Mix_Music *music = source ? sdl->Mix_LoadMUSType_RW(source.release(), MUS_WAV, 1) : nullptr;
    if (!music && !request.isDefault && request.defaultAllowed) {
        request.isDefault = true;
        request.loops = 1;
        if (RwPtr chime = openDefaultSound(*sdl))
            music = sdl->Mix_LoadMUSType_RW(chime.release(), MUS_WAV, 1);
    }
    return music;
}

void SoundService::Impl::start(Mix_Music *music, Request &request)
{
    if (device != 0)
        sdl->SDL_LockAudioDevice(device);  // the audio thread mixes nothing until the swap is done
    stopSound();
    diagArmedId.store(0);
    diagRequestNs.store(request.requestNs);
    diagFirstAudibleNs.store(0);
    diagArmedId.store(request.id);
    const bool started = sdl->Mix_PlayMusic(music, request.loops) == 0;
    if (device != 0)
        sdl->SDL_UnlockAudioDevice(device);
    if (!started) {
        diagArmedId.store(0);
        sdl->Mix_FreeMusic(music);
        goIdle();
        drop(request);
        return;
    }
    current = music;
    currentCompletion = std::move(request.completion);
    if (device != 0)
        sdl->SDL_PauseAudioDevice(device, 0);
    devicePaused = false;
    idleSince.reset();
}

bool SoundService::Impl::ensureDevice()
{
    // A device that went away (unplugged, sound server gone) is stopped for
    // good: close it and open the default device afresh.
    closeIfLost();
    if (deviceOpen)
        return true;
    if (!sdl || Clock::now() < nextOpenAttempt)
        return false;
    if (openDevice()) {
        retryPause = {};
        return true;
    }
    retryPause = retryPause == Clock::duration{} ? Clock::duration(kFirstRetryPause)
                                                 : std::min<Clock::duration>(retryPause * 2, kLongestRetryPause);
    nextOpenAttempt = Clock::now() + retryPause;
    return false;
}

bool SoundService::Impl::openDevice()
{
    SoundService::Impl *none = nullptr;
    if (!mixerOwner.compare_exchange_strong(none, this))
        return false;  // another service holds SDL_mixer
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pratlux");
    if (sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        mixerOwner.store(nullptr);
        return false;
    }
    bool inUseBefore[kLastDeviceId + 1] = {};
    for (SDL_AudioDeviceID id = kFirstDeviceId; id <= kLastDeviceId; ++id)
        inUseBefore[id] = sdl->SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
    if (sdl->Mix_OpenAudioDevice(options.frequency, AUDIO_S16SYS, 2, options.bufferFrames, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE)
        != 0) {
        sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mixerOwner.store(nullptr);
        return false;
    }
    device = 0;
    for (SDL_AudioDeviceID id = kFirstDeviceId; id <= kLastDeviceId && device == 0; ++id) {
        if (!inUseBefore[id] && sdl->SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            device = id;
    }
    int frequency = 0;
    Uint16 sampleFormat = 0;
    int channels = 0;
    sdl->Mix_QuerySpec(&frequency, &sampleFormat, &channels);
    format = {frequency, channels, int(SDL_AUDIO_BITSIZE(sampleFormat))};
    sdl->Mix_AllocateChannels(0);  // only the music stream is used
    lossReported.store(false);
    watchedDevice.store(device);
    sdl->Mix_HookMusicFinished(musicFinished);
    sdl->Mix_SetPostMix(postMix, this);
    if (device != 0)
        sdl->SDL_PauseAudioDevice(device, 1);
    deviceOpen = true;
    devicePaused = true;
    return true;
}

void SoundService::Impl::closeDevice()
{
    if (!deviceOpen)
        return;
    stopSound();
    watchedDevice.store(0);
    diagArmedId.store(0);
    sdl->Mix_HookMusicFinished(nullptr);
    sdl->Mix_SetPostMix(nullptr, nullptr);
    deviceOpen = false;
    devicePaused = false;
    device = 0;
    format = {};
    idleSince.reset();
    // Told before the close, which waits for a sound server that has
    // stopped answering for as long as it stays stopped.
    {
        std::lock_guard lk(mutex);
        publish();
    }
    changed.notify_all();
    sdl->Mix_CloseAudio();
    sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mixerOwner.store(nullptr, std::memory_order_release);
}

void SoundService::Impl::closeIfLost()
{
    if (deviceOpen && device != 0 && sdl->SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED)
        closeDevice();
}

void SoundService::Impl::stopSound()
{
    if (!current)
        return;
    sdl->Mix_HaltMusic();
    freeCurrent();
}

void SoundService::Impl::freeCurrent()
{
    sdl->Mix_FreeMusic(current);
    current = nullptr;
    if (currentCompletion)
        overCompletions.push_back(std::move(currentCompletion));
    currentCompletion.reset();
}

void SoundService::Impl::goIdle()
{
    if (!deviceOpen)
        return;
    if (device != 0 && !devicePaused)
        sdl->SDL_PauseAudioDevice(device, 1);
    devicePaused = true;
    idleSince = Clock::now();
}

void SoundService::Impl::afterEnd()
{
    if (deviceOpen && current && !sdl->Mix_PlayingMusic()) {
        freeCurrent();
        goIdle();
    }
}

// ---------------------------------------------------------------------------

SoundService::SoundService() : SoundService(Options{}) {}

SoundService::SoundService(const Options &options) : d(std::make_shared<Impl>(options))
{
    // The thread holds the service's state too, so that it can be left
    // behind at destruction.
    d->worker = std::thread([impl = d] { impl->run(); });
}

SoundService::~SoundService()
{
    std::unique_lock lk(d->mutex);
    d->quit = true;
    d->changed.notify_all();
    // A device whose sound server has stopped answering can hold the thread
    // in SDL for as long as the server stays stopped; the process must still
    // end. Such a thread is left to the process's end, which stops it.
    const bool done = d->changed.wait_for(lk, kShutdownWait, [this] { return d->finished; });
    lk.unlock();
    if (done)
        d->worker.join();
    else
        d->worker.detach();
}

qint32 SoundService::play(const char *name, quint32 flags) { return d->play(name, flags); }

bool SoundService::isDeviceOpen() const
{
    return d->afterRequests([](const Impl::State &s) { return s.deviceOpen; });
}

bool SoundService::isDevicePaused() const
{
    return d->afterRequests([](const Impl::State &s) { return s.devicePaused; });
}

bool SoundService::isPlaying() const
{
    return d->afterRequests([](const Impl::State &s) { return s.playing; });
}

std::optional<SoundService::DeviceFormat> SoundService::deviceFormat() const
{
    return d->afterRequests([](const Impl::State &s) {
        return s.deviceOpen ? std::optional<DeviceFormat>(s.format) : std::nullopt;
    });
}

void SoundService::setIdleClose(std::chrono::milliseconds delay)
{
    {
        std::lock_guard lk(d->mutex);
        d->idleClose = delay;
    }
    d->changed.notify_all();
}

std::optional<std::chrono::nanoseconds> SoundService::diagnosticFirstAudibleLatency() const
{
    const std::uint64_t armed = d->diagArmedId.load();
    if (armed == 0 || armed != d->diagLatestId.load())
        return std::nullopt;
    const std::int64_t first = d->diagFirstAudibleNs.load(std::memory_order_acquire);
    const std::int64_t request = d->diagRequestNs.load();
    if (first == 0 || d->diagArmedId.load() != armed)
        return std::nullopt;
    return std::chrono::nanoseconds(first - request);
}

SoundService &systemSoundService()
{
    // Stands for the system's own service: made at first use, and closed
    // (device, SDL audio) by static destruction at process end.
    static SoundService service;
    return service;
}

} // namespace winmm
