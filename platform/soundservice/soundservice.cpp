#include "soundservice.h"

#include "alsaoutput.h"
#include "chime.h"
#include "pcmreader.h"
#include "pulseoutput.h"
#include "sdloutput.h"
#include "streamdecoders.h"
#include "wavfile.h"
#include "winapi.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <mutex>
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
// does all the rest: stopping what plays, opening an output, starting the
// sound, idling the output when the sound ends and letting it go after
// idleClose. It sleeps on a condition variable in between (no polling), and
// publishes the outcome of each step for the state queries.
//
// Locks, always taken in this order: an output's own (held by its thread
// while it pulls frames, and by the service's thread while it swaps
// sounds), then `mutex` (the mailbox, the flags and what is published).
// `mutex` is never held across a call into an output, so whatever the
// device does, a caller waits for nothing but a few memory writes.

namespace {

// How long a state query waits for the requests before it to be carried out.
constexpr auto kQueryWait = 5s;
// How long destruction waits for the service's thread to close the device.
constexpr auto kShutdownWait = 1s;
// After a failed open, an output is tried again at the first request after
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
        : options(o), idleClose(o.idleClose), decoders(o.gsmLibrary, o.mpg123Library), converter(o.soxrLibrary)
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
    bool finished = false;        // the service's thread has let the output go and ends
    bool outputChanged = false;   // an output told of a sound's end or of its device's loss
    struct State {
        bool deviceOpen = false;
        bool devicePaused = false;
        bool playing = false;
        SoundService::DeviceFormat format;
    } published;

    // -- the service's thread's own
    // The outputs, each loaded when first wanted (empty if its library
    // cannot be), and the one that is open, if any.
    std::optional<std::unique_ptr<PulseOutput>> pulse;
    std::optional<std::unique_ptr<AlsaOutput>> alsa;
    std::optional<std::unique_ptr<SdlOutput>> sdl;
    SoundOutput *output = nullptr;
    bool devicePaused = false;
    bool playing = false;
    StreamDecoders decoders;
    ConverterLibrary converter;
    std::shared_ptr<Completion> currentCompletion;
    std::vector<std::shared_ptr<Completion>> overCompletions;  // marked at the next publish
    std::optional<Clock::time_point> idleSince;
    Clock::time_point nextOpenAttempt;
    Clock::duration retryPause{};
    bool serverSilent = false;  // the sound server did not answer the last attempt
    bool noDeviceReported = false;
    std::thread worker;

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
    std::unique_ptr<PcmReader> readerFor(Request &request);
    void start(std::unique_ptr<PcmReader> reader, Request &request);
    bool ensureOutput();
    SoundOutput::Opened openOutput(SoundOutput *&tried);
    bool sdlWanted() const;
    bool serverWanted() const;
    PulseOutput *serverOutput();
    AlsaOutput *alsaOutput();
    SdlOutput *sdlOutput();
    void tellChanged();
    std::function<void(const std::uint8_t *, int)> probeMixed();
    void closeOutput();
    // A sound its lost device never asked for, kept to start again.
    struct Unheard {
        std::unique_ptr<PcmReader> reader;
        int rate = 0;
        std::shared_ptr<Completion> completion;
    };
    // Closes the output if its device is gone; with `unheard`, keeps there
    // the sound that had not begun on it.
    void closeIfLost(Unheard *unheard = nullptr);
    // Closes a lost output, and starts the sound it never played on the
    // output opened afresh, unless a newer request waits.
    void reopenIfLost();
    void stopSound();
    void soundOver();
    void goIdle();
    void afterEnd();
    void drop(Request &request);
    // Whether a request came while this one was made ready: it supersedes it.
    bool newerRequestWaits();
};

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
    // The stream to a sound server is made, corked, before the first
    // request, so that the first click after the start waits for no
    // connection either. A server that is not there, or does not answer, is
    // told of only when a sound needs it.
    if (PulseOutput *server = serverOutput())
        server->ready();
    std::unique_lock lk(mutex);
    while (!quit) {
        const std::optional<Clock::time_point> lossCheck = output ? output->lossCheckAt() : std::nullopt;
        if (pending) {
            Request request = std::move(*pending);
            pending.reset();
            lk.unlock();
            carryOut(request);
            const std::uint64_t id = request.id;
            request = {};
            lk.lock();
            handled = id;
        } else if (outputChanged) {
            outputChanged = false;
            lk.unlock();
            reopenIfLost();
            afterEnd();
            lk.lock();
        } else if (idleSince && Clock::now() >= *idleSince + idleClose) {
            lk.unlock();
            closeOutput();
            lk.lock();
        } else if (lossCheck && Clock::now() >= *lossCheck) {
            lk.unlock();
            reopenIfLost();
            lk.lock();
        } else {
            std::optional<Clock::time_point> wake = lossCheck;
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
    closeOutput();
    if (pulse)
        pulse->reset();
    if (sdl && *sdl)
        (*sdl)->releaseThread();
    lk.lock();
    publish();
    finished = true;
    changed.notify_all();
}

// Under `mutex`.
void SoundService::Impl::publish()
{
    SoundService::DeviceFormat format;
    if (output)
        format = {output->rate(), output->channels(), 16};
    published = {output != nullptr, output && devicePaused, playing, format};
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
    if (!ensureOutput()) {
        drop(request);
        return;
    }
    // The new sound is made ready while the old one plays on, and the
    // output swaps them, so nothing silent falls between the two.
    std::unique_ptr<PcmReader> reader = readerFor(request);
    if (!reader) {
        stopSound();
        goIdle();
        drop(request);
        return;
    }
    if (newerRequestWaits()) {
        // Made ready slowly enough for the next request to come: that one
        // stops this sound before it is heard.
        drop(request);
        return;
    }
    start(std::move(reader), request);
}

// The request's sound as the output takes it; the default sound in place of
// a file that turns out not to play, unless the request says otherwise.
std::unique_ptr<PcmReader> SoundService::Impl::readerFor(Request &request)
{
    // A compressed file has its first samples decoded here (a few
    // milliseconds of sound), the rest as the output reads them.
    if (request.file && request.codec != WavCodec::None && !decoders.attach(*request.file, request.codec))
        request.file.reset();
    const int rate = output->rate();
    std::unique_ptr<PcmReader> reader;
    if (request.isDefault)
        reader = PcmReader::open(openDefaultSound(), 1, rate, converter);
    else if (request.file)
        reader = PcmReader::open(std::move(request.file), request.loops, rate, converter);
    if (!reader && !request.isDefault && request.defaultAllowed) {
        request.isDefault = true;
        request.loops = 1;
        reader = PcmReader::open(openDefaultSound(), 1, rate, converter);
    }
    return reader;
}

void SoundService::Impl::start(std::unique_ptr<PcmReader> reader, Request &request)
{
    if (Probe *p = probe.load(std::memory_order_relaxed))
        p->starting(request.id, request.madeAt);
    soundOver();
    output->start(std::move(reader));
    playing = true;
    currentCompletion = std::move(request.completion);
    devicePaused = false;
    idleSince.reset();
}

bool SoundService::Impl::ensureOutput()
{
    closeIfLost();
    if (output)
        return true;
    SoundOutput *tried = nullptr;
    const SoundOutput::Opened opened = openOutput(tried);
    if (opened == SoundOutput::Opened::Yes) {
        output = tried;
        devicePaused = true;
        noDeviceReported = false;
        // A way out again: the next outage is tried and told at once, not
        // after a pause left over from the last one.
        retryPause = {};
        nextOpenAttempt = {};
        return true;
    }
    if (tried) {
        // The libraries' own reports of a failed open are silenced; the
        // service says it once, until an output opens again, so that a
        // missing sound card is told but not at every click.
        const std::string failure = tried->failure();
        if (!noDeviceReported && !failure.empty()) {
            noDeviceReported = true;
            std::fprintf(stderr, "Pratlux: %s\n", failure.c_str());
        }
        retryPause = retryPause == Clock::duration{}
            ? Clock::duration(kFirstRetryPause)
            : std::min<Clock::duration>(retryPause * 2, kLongestRetryPause);
        nextOpenAttempt = Clock::now() + retryPause;
    }
    return false;
}

// Which output plays, the one place that says: libpulse where a
// PulseAudio-protocol server answers (PulseAudio, PipeWire) and the user
// names no driver of SDL's; otherwise ALSA, or SDL2's audio where the user
// names a driver of its in SDL_AUDIODRIVER. A server that is not there is
// found so at once, so it is looked for at every request: the first click
// after it is back plays. One that does not answer, and an output that
// could not be opened, are asked again only once the retry pause has
// passed, since each attempt waits for them.
SoundOutput::Opened SoundService::Impl::openOutput(SoundOutput *&tried)
{
    const bool pausing = Clock::now() < nextOpenAttempt;
    if (PulseOutput *server = serverOutput()) {
        if (serverSilent && pausing) {
            tried = nullptr;
            return SoundOutput::Opened::Silent;
        }
        tried = server;
        const SoundOutput::Opened opened = server->open();
        serverSilent = opened == SoundOutput::Opened::Silent;
        if (opened != SoundOutput::Opened::Absent)
            return opened;
    }
    if (pausing) {
        tried = nullptr;
        return SoundOutput::Opened::Silent;
    }
    SoundOutput *device = nullptr;
    if (sdlWanted())
        device = sdlOutput();
    else
        device = alsaOutput();
    tried = device;
    return device ? device->open() : SoundOutput::Opened::Absent;
}

// SDL_AUDIODRIVER names the driver SDL is to use: when it is set (and not
// empty), SDL is.
bool SoundService::Impl::sdlWanted() const
{
    const char *driver = std::getenv("SDL_AUDIODRIVER");
    return driver && *driver;
}

bool SoundService::Impl::serverWanted() const
{
    return options.pulseLibrary && !sdlWanted();
}

void SoundService::Impl::tellChanged()
{
    {
        std::lock_guard lk(mutex);
        outputChanged = true;
    }
    changed.notify_all();
}

PulseOutput *SoundService::Impl::serverOutput()
{
    if (!serverWanted())
        return nullptr;
    if (!pulse) {
        PulseOutput::Settings settings;
        settings.rate = options.frequency;
        settings.ahead = options.writeAhead;
        pulse = PulseOutput::load(options.pulseLibrary, settings, [this] { tellChanged(); });
    }
    return pulse->get();
}

// What an output calls with each device buffer it writes: the probe's, if
// one is installed.
std::function<void(const std::uint8_t *, int)> SoundService::Impl::probeMixed()
{
    return [this](const std::uint8_t *buffer, int length) {
        if (Probe *p = probe.load(std::memory_order_acquire))
            p->mixed(buffer, length);
    };
}

AlsaOutput *SoundService::Impl::alsaOutput()
{
    if (!alsa) {
        AlsaOutput::Settings settings;
        settings.rate = options.frequency;
        settings.periodFrames = options.bufferFrames;
        alsa = AlsaOutput::load(options.alsaLibrary, settings, {[this] { tellChanged(); }, probeMixed()});
    }
    return alsa->get();
}

SdlOutput *SoundService::Impl::sdlOutput()
{
    if (!sdl) {
        SdlOutput::Settings settings;
        settings.rate = options.frequency;
        settings.bufferFrames = options.bufferFrames;
        sdl = SdlOutput::load(options.sdlLibrary, settings, {[this] { tellChanged(); }, probeMixed()});
    }
    return sdl->get();
}

void SoundService::Impl::closeOutput()
{
    if (!output)
        return;
    stopSound();
    if (Probe *p = probe.load(std::memory_order_relaxed))
        p->idle();
    SoundOutput *closing = output;
    output = nullptr;
    devicePaused = false;
    idleSince.reset();
    // Told before the close, which waits for a device that has stopped
    // answering for as long as it stays stopped.
    {
        std::lock_guard lk(mutex);
        publish();
    }
    changed.notify_all();
    closing->close();
}

void SoundService::Impl::closeIfLost(Unheard *unheard)
{
    // The open output, or the server's stream made ahead of the first
    // sound, whose server may go while nothing plays.
    SoundOutput *watched = output ? output : pulse && *pulse ? pulse->get() : nullptr;
    if (!watched || !watched->isLost())
        return;
    if (!output) {
        watched->close();
        return;
    }
    // A sound the device had begun goes with it; one it never asked for
    // (a device whose server went while it was paused, and came back) is
    // kept, with its caller's wait, so that the click is not lost too.
    if (unheard && playing) {
        unheard->reader = output->takeUnheard();
        unheard->rate = output->rate();
        if (unheard->reader)
            unheard->completion = std::move(currentCompletion);
    }
    closeOutput();
}

void SoundService::Impl::reopenIfLost()
{
    Unheard unheard;
    closeIfLost(&unheard);
    if (!unheard.reader)
        return;
    if (!newerRequestWaits() && ensureOutput() && output->rate() == unheard.rate) {
        output->start(std::move(unheard.reader));
        playing = true;
        currentCompletion = std::move(unheard.completion);
        devicePaused = false;
        idleSince.reset();
        return;
    }
    if (unheard.completion)
        overCompletions.push_back(std::move(unheard.completion));
    // The reader's file is closed here, and the output, if one opened, idles.
    unheard.reader.reset();
    goIdle();
}

// The one place a sound is over: ended, cut off, stopped or lost.
void SoundService::Impl::soundOver()
{
    playing = false;
    if (currentCompletion)
        overCompletions.push_back(std::move(currentCompletion));
    currentCompletion.reset();
}

void SoundService::Impl::stopSound()
{
    if (!playing)
        return;
    output->stop();
    soundOver();
}

void SoundService::Impl::goIdle()
{
    if (!output)
        return;
    if (!devicePaused)
        output->idle();
    devicePaused = true;
    idleSince = Clock::now();
}

void SoundService::Impl::afterEnd()
{
    if (playing && output && output->takeEnded()) {
        soundOver();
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
    // (the device, SDL's audio if it was used) by static destruction at
    // process end.
    static SoundService service;
    return service;
}

} // namespace winmm
