#include "soundservice.h"

#include "adpcm.h"
#include "chime.h"
#include "pcmreader.h"
#include "pulseoutput.h"
#include "sdlmixer.h"
#include "streamdecoders.h"
#include "wavfile.h"
#include "winapi.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace winmm {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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
// While a sound plays through an SDL device, the mixer is called every few
// milliseconds. A device whose server has gone without SDL noticing (SDL's
// PipeWire driver) is never called again, and counts as lost once it has not
// been for this long: well beyond the slowest scheduling seen, the sanitizer
// build on busy cores included, and short enough that the next click finds
// the device already given up.
constexpr std::chrono::milliseconds kMixerStall{2000};

// What a SND_SYNC caller waits for.
struct Completion {
    bool started = false;
    bool over = false;  // ended, cut off, or never started
};

struct Request {
    std::uint64_t id = 0;
    std::unique_ptr<WavView> file;  // the file to play, checked
    WavCodec codec = WavCodec::None;  // what decodes it first, if anything
    bool isDefault = false;         // the default sound plays (no file)
    bool defaultAllowed = false;
    int loops = 1;  // -1: until the next request
    Clock::time_point madeAt;
    std::shared_ptr<Completion> completion;  // SND_SYNC only

    // Neither: the request only stops what plays.
    bool playsSomething() const { return file || isDefault; }
};

} // namespace

struct SoundService::Impl {
    explicit Impl(const Options &o)
        : options(o), idleClose(o.idleClose), decoders(o.gsmLibrary, o.mpg123Library)
    {
    }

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
    // The way to a PulseAudio-protocol server, when one was tried; which way
    // the open device is; whether a sound plays through the server.
    std::unique_ptr<PulseOutput> pulse;
    bool pulseLoaded = false;
    bool throughPulse = false;
    bool pulseCurrent = false;
    bool pulseSilent = false;  // the server did not answer the last attempt
    StreamDecoders decoders;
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
    bool noDeviceReported = false;
    std::thread worker;

    // -- read by the audio thread
    std::atomic<SDL_AudioDeviceID> watchedDevice{0};
    std::atomic<bool> lossReported{false};
    // -- written by the audio thread: when the mixer was last called
    std::atomic<Clock::rep> lastMixed{0};

    // -- the probe, if one is installed (setProbe); the ones installed are
    // kept, under `mutex`, for as long as the service lives
    std::atomic<Probe *> probe{nullptr};
    std::vector<std::shared_ptr<Probe>> probes;

    // Callers.
    std::int32_t play(const char *name, std::uint32_t flags);
    template <typename Read>
    auto afterRequests(Read read) const;

    // The service's thread.
    void run();
    void publish();
    void carryOut(Request &request);
    RwPtr openSource(Request &request);
    Mix_Music *load(Request &request);
    std::unique_ptr<PcmReader> loadReader(Request &request);
    void startThroughPulse(std::unique_ptr<PcmReader> reader, Request &request);
    bool serverWanted();
    std::optional<bool> openThroughPulse();
    void loadPulse();
    void prepareStream();
    RwPtr decode(WavCodec codec, RwPtr source);
    void start(Mix_Music *music, Request &request);
    bool ensureDevice();
    bool openDevice();
    void reportNoDevice();
    void closeDevice();
    void stopSound();
    void freeCurrent();  // the current sound, stopped or ended
    void goIdle();
    void afterEnd();
    void closeIfLost();
    // When the mixer of a sound that plays counts as stalled, if it does.
    std::optional<Clock::time_point> stallDeadline() const;
    void drop(Request &request);
    // Whether a request came while this one was made ready: it supersedes it.
    bool newerRequestWaits();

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
    lastMixed.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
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

    if (Probe *p = probe.load(std::memory_order_acquire))
        p->mixed(stream, len);
}

// ---------------------------------------------------------------------------
// Callers

std::int32_t SoundService::Impl::play(const char *name, std::uint32_t flags)
{
    Request request;
    request.madeAt = Clock::now();
    request.defaultAllowed = name && !(flags & SND_NODEFAULT);
    if (name) {
        NamedSound sound = openNamedSound(name);
        request.file = std::move(sound.view);
        request.codec = sound.codec;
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
        if (Probe *p = probe.load(std::memory_order_relaxed))
            p->requested(request.id);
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
    prepareStream();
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
        } else if (const auto stall = stallDeadline(); stall && Clock::now() >= *stall) {
            // The device is lost: the sound ends, and the next request opens
            // a device afresh.
            lk.unlock();
            closeDevice();
            lk.lock();
        } else {
            std::optional<Clock::time_point> wake = stall;
            if (idleSince)
                wake = std::min(wake.value_or(Clock::time_point::max()), *idleSince + idleClose);
            if (wake)
                changed.wait_until(lk, *wake);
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
    pulse.reset();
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
    published = {deviceOpen, deviceOpen && devicePaused && (throughPulse || device != 0),
                 current != nullptr || pulseCurrent, format};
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

bool SoundService::Impl::newerRequestWaits()
{
    std::lock_guard lk(mutex);
    return pending.has_value();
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
    if (throughPulse) {
        std::unique_ptr<PcmReader> reader = loadReader(request);
        if (!reader) {
            stopSound();
            goIdle();
            drop(request);
            return;
        }
        if (newerRequestWaits()) {
            drop(request);
            return;
        }
        startThroughPulse(std::move(reader), request);
        return;
    }
    // The new sound is made ready while the old one plays on, and the two
    // are swapped in one step of the mixer, so no silent buffer falls
    // between them; unless the new one takes longer than a device buffer to
    // make ready (see decode()).
    Mix_Music *music = load(request);
    if (!music) {
        stopSound();
        goIdle();
        drop(request);
        return;
    }
    if (newerRequestWaits()) {
        // Decoding took long enough for the next request to come: it stops
        // this sound before it is heard.
        sdl->Mix_FreeMusic(music);
        drop(request);
        return;
    }
    start(music, request);
}

RwPtr SoundService::Impl::openSource(Request &request)
{
    // An encoding decoded as it plays has its first samples decoded here (a
    // few milliseconds of sound), the rest by the audio thread as the mixer
    // reads them.
    const bool asItPlays = request.codec == WavCodec::Gsm610 || request.codec == WavCodec::MpegLayer3;
    if (request.file && asItPlays && !decoders.attach(*request.file, request.codec))
        request.file.reset();
    RwPtr source = request.isDefault ? openDefaultSound(*sdl)
        : request.file               ? viewRw(*sdl, std::move(request.file))
                                     : nullptr;
    if (source && !request.isDefault && !asItPlays && request.codec != WavCodec::None)
        source = decode(request.codec, std::move(source));
    return source;
}

std::unique_ptr<PcmReader> SoundService::Impl::loadReader(Request &request)
{
    std::unique_ptr<PcmReader> reader = PcmReader::open(openSource(request), request.loops, format.frequency);
    if (!reader && !request.isDefault && request.defaultAllowed) {
        request.isDefault = true;
        request.loops = 1;
        reader = PcmReader::open(openDefaultSound(*sdl), 1, format.frequency);
    }
    return reader;
}

void SoundService::Impl::startThroughPulse(std::unique_ptr<PcmReader> reader, Request &request)
{
    if (pulseCurrent) {
        pulseCurrent = false;
        if (currentCompletion)
            overCompletions.push_back(std::move(currentCompletion));
        currentCompletion.reset();
    }
    if (Probe *p = probe.load(std::memory_order_relaxed))
        p->starting(request.id, request.madeAt);
    pulse->play(std::move(reader));
    pulseCurrent = true;
    currentCompletion = std::move(request.completion);
    devicePaused = false;
    idleSince.reset();
}

Mix_Music *SoundService::Impl::load(Request &request)
{
    RwPtr source = openSource(request);
    Mix_Music *music = source ? sdl->Mix_LoadMUSType_RW(source.release(), MUS_WAV, 1) : nullptr;
    if (!music && !request.isDefault && request.defaultAllowed) {
        request.isDefault = true;
        request.loops = 1;
        if (RwPtr chime = openDefaultSound(*sdl))
            music = sdl->Mix_LoadMUSType_RW(chime.release(), MUS_WAV, 1);
    }
    return music;
}

namespace {

RwPtr decodeToPcm(const SdlMixer &sdl, WavCodec codec, RwPtr source)
{
    switch (codec) {
    case WavCodec::None:
    case WavCodec::Gsm610:
    case WavCodec::MpegLayer3: break;
    case WavCodec::MsAdpcm:
    case WavCodec::ImaAdpcm: return decodeAdpcm(sdl, std::move(source));
    }
    return source;
}

} // namespace

// A file decoded whole before it plays can take a good part of a second,
// and a request stops what plays at once: the decoding runs on a thread of
// its own, and if it is not done within about a device buffer the old sound
// stops without waiting for it.
RwPtr SoundService::Impl::decode(WavCodec codec, RwPtr source)
{
    const SdlMixer &functions = *sdl;
    auto input = std::make_shared<RwPtr>(std::move(source));
    std::future<RwPtr> decoded;
    try {
        decoded = std::async(std::launch::async, [&functions, codec, input] {
            RwPtr pcm = decodeToPcm(functions, codec, std::move(*input));
            // What SDL keeps for this thread (the error text of a file that
            // did not decode) is freed only for SDL's own threads.
            functions.SDL_TLSCleanup();
            return pcm;
        });
    } catch (const std::system_error &) {
        // No thread to be had: decoded here, after the old sound has stopped.
        stopSound();
        return decodeToPcm(functions, codec, std::move(*input));
    }
    const auto buffer = std::chrono::microseconds(1'000'000LL * options.bufferFrames / std::max(format.frequency, 1));
    if (decoded.wait_for(buffer) != std::future_status::ready)
        stopSound();
    return decoded.get();
}

void SoundService::Impl::start(Mix_Music *music, Request &request)
{
    if (device != 0)
        sdl->SDL_LockAudioDevice(device);  // the audio thread mixes nothing until the swap is done
    stopSound();
    Probe *p = probe.load(std::memory_order_relaxed);
    if (p)
        p->starting(request.id, request.madeAt);
    const bool started = sdl->Mix_PlayMusic(music, request.loops) == 0;
    if (device != 0)
        sdl->SDL_UnlockAudioDevice(device);
    if (!started) {
        if (p)
            p->idle();
        sdl->Mix_FreeMusic(music);
        goIdle();
        drop(request);
        return;
    }
    current = music;
    currentCompletion = std::move(request.completion);
    // The device has not been called while it was paused: the watch starts
    // now.
    lastMixed.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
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
    if (!sdl)
        return false;
    // A server that is not there is found so at once, so it is looked for
    // at every request: the first click after it is back plays.
    std::optional<bool> opened = openThroughPulse();
    if (opened && *opened) {
        // A way out again: the next outage is tried and told at once, not
        // after a pause left over from the last one.
        retryPause = {};
        nextOpenAttempt = {};
        return true;
    }
    if (Clock::now() < nextOpenAttempt)
        return false;
    if (!opened)
        opened = openDevice();
    if (*opened) {
        retryPause = {};
        return true;
    }
    retryPause = retryPause == Clock::duration{} ? Clock::duration(kFirstRetryPause)
                                                 : std::min<Clock::duration>(retryPause * 2, kLongestRetryPause);
    nextOpenAttempt = Clock::now() + retryPause;
    return false;
}

// SDL_AUDIODRIVER names the driver SDL is to use: when it is set, SDL is.
bool SoundService::Impl::serverWanted()
{
    const char *driver = std::getenv("SDL_AUDIODRIVER");
    return options.pulseLibrary && (!driver || !*driver);
}

void SoundService::Impl::loadPulse()
{
    if (pulseLoaded)
        return;
    pulseLoaded = true;
    PulseOutput::Settings settings;
    settings.rate = options.frequency;
    settings.ahead = options.writeAhead;
    pulse = PulseOutput::load(options.pulseLibrary, settings, [this] {
        {
            std::lock_guard lk(mutex);
            musicEnded = true;
            deviceLost = true;
        }
        changed.notify_all();
    });
}

// The stream is made, corked, before the first request, so that the first
// click after the start waits for no connection to the server either. A
// server that is not there, or does not answer, is told of only when a
// sound needs it.
void SoundService::Impl::prepareStream()
{
    if (!sdl || !serverWanted())
        return;
    loadPulse();
    if (pulse)
        pulse->ready();
}

// Through a PulseAudio-protocol server where one answers: true when the
// stream is ready, false when the server is there but does not answer (SDL
// would wait for it as long), empty when there is none, for SDL to try its
// drivers.
std::optional<bool> SoundService::Impl::openThroughPulse()
{
    if (!serverWanted())
        return std::nullopt;
    loadPulse();
    if (!pulse)
        return std::nullopt;
    // One that did not answer is asked again only once the retry pause has
    // passed: each attempt waits for it.
    if (pulseSilent && Clock::now() < nextOpenAttempt)
        return false;
    const PulseOutput::Ready ready = pulse->ready();
    pulseSilent = ready == PulseOutput::Ready::NotAnswering;
    switch (ready) {
    case PulseOutput::Ready::Yes: break;
    case PulseOutput::Ready::NoServer: return std::nullopt;
    case PulseOutput::Ready::NotAnswering: {
        if (!noDeviceReported) {
            noDeviceReported = true;
            std::fprintf(stderr, "Pratlux: the sound server does not answer (%s); sounds stay silent until it does\n",
                         pulse->error().c_str());
        }
        return false;
    }
    }
    noDeviceReported = false;
    throughPulse = true;
    deviceOpen = true;
    devicePaused = true;
    device = 0;
    format = {options.frequency, 2, 16};
    return true;
}

// The libraries' own reports of a failed open are silenced (see
// SdlMixer::load); the service says it once, until a device opens again, so
// that a missing sound card is told but not at every click.
void SoundService::Impl::reportNoDevice()
{
    if (noDeviceReported)
        return;
    noDeviceReported = true;
    std::fprintf(stderr, "Pratlux: no sound device found (%s); sounds stay silent until one can be opened\n",
                 sdl->SDL_GetError());
}

bool SoundService::Impl::openDevice()
{
    SoundService::Impl *none = nullptr;
    if (!mixerOwner.compare_exchange_strong(none, this))
        return false;  // another service holds SDL_mixer
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pratlux");
    if (sdl->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reportNoDevice();
        mixerOwner.store(nullptr);
        return false;
    }
    bool inUseBefore[kLastDeviceId + 1] = {};
    for (SDL_AudioDeviceID id = kFirstDeviceId; id <= kLastDeviceId; ++id)
        inUseBefore[id] = sdl->SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED;
    if (sdl->Mix_OpenAudioDevice(options.frequency, AUDIO_S16SYS, 2, options.bufferFrames, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE)
        != 0) {
        reportNoDevice();
        sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        mixerOwner.store(nullptr);
        return false;
    }
    noDeviceReported = false;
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
    if (throughPulse) {
        // The stream is kept, corked: the next sound needs no device opened.
        pulse->cork();
        if (Probe *p = probe.load(std::memory_order_relaxed))
            p->idle();
        throughPulse = false;
        deviceOpen = false;
        devicePaused = false;
        format = {};
        idleSince.reset();
        return;
    }
    watchedDevice.store(0);
    if (Probe *p = probe.load(std::memory_order_relaxed))
        p->idle();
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
    if (pulse && pulse->isLost()) {
        // The server has gone: the sound with it. The next sound connects
        // afresh.
        if (throughPulse) {
            pulseCurrent = false;
            if (currentCompletion)
                overCompletions.push_back(std::move(currentCompletion));
            currentCompletion.reset();
            closeDevice();
        }
        pulse->disconnect();
        return;
    }
    if (deviceOpen && !throughPulse && device != 0 && sdl->SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED)
        closeDevice();
}

std::optional<Clock::time_point> SoundService::Impl::stallDeadline() const
{
    if (!deviceOpen || throughPulse || !current)
        return std::nullopt;
    return Clock::time_point(Clock::duration(lastMixed.load(std::memory_order_relaxed))) + kMixerStall;
}

void SoundService::Impl::stopSound()
{
    if (pulseCurrent) {
        pulse->stop();
        pulseCurrent = false;
        if (currentCompletion)
            overCompletions.push_back(std::move(currentCompletion));
        currentCompletion.reset();
        return;
    }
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
    if (!throughPulse && device != 0 && !devicePaused)
        sdl->SDL_PauseAudioDevice(device, 1);
    devicePaused = true;
    idleSince = Clock::now();
}

void SoundService::Impl::afterEnd()
{
    if (throughPulse && pulseCurrent && pulse->takeEnded()) {
        pulseCurrent = false;
        if (currentCompletion)
            overCompletions.push_back(std::move(currentCompletion));
        currentCompletion.reset();
        goIdle();
        return;
    }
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

std::int32_t SoundService::play(const char *name, std::uint32_t flags) { return d->play(name, flags); }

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

void SoundService::setProbe(std::shared_ptr<Probe> probe)
{
    std::lock_guard lk(d->mutex);
    d->probe.store(probe.get(), std::memory_order_release);
    d->probes.push_back(std::move(probe));
}

SoundService &systemSoundService()
{
    // Stands for the system's own service: made at first use, and closed
    // (device, SDL audio) by static destruction at process end.
    static SoundService service;
    return service;
}

} // namespace winmm
