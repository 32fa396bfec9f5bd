#include "sdloutput.h"

#include <dlfcn.h>

#include <cstring>

namespace winmm {

namespace {

// While a sound plays, the audio thread asks for frames every few
// milliseconds. A device whose server has gone without SDL noticing (SDL's
// PipeWire driver) is never asked again, and counts as lost once it has not
// been for this long: well beyond the slowest scheduling seen, the sanitizer
// build on busy cores included, and short enough that the next click finds
// the device already given up.
constexpr std::chrono::milliseconds kStall{2000};
// A running device asks for the first frames of a sound within a period or
// two of start(); one whose server has gone never does, however long it has
// been paused in between (SDL's PipeWire driver keeps a device that lost its
// server paused and quiet). Not asked for within this, the sound counts its
// device lost and starts again on one opened afresh: on a device that is
// only slow, that costs a reopen, and the sound still plays from its start.
constexpr std::chrono::milliseconds kFirstAsk{300};

// SDL's audio subsystem is the process's: the output that holds it.
std::atomic<const SdlOutput *> audioHolder{nullptr};

// ALSA's error handler (snd_lib_error_handler_t).
using AlsaErrorHandler = void (*)(const char *file, int line, const char *function, int error, const char *format, ...);

void alsaErrorIgnored(const char *, int, const char *, int, const char *, ...) {}

void quietAlsa()
{
    // Only an ALSA already in the process (loaded by SDL, or by the ALSA
    // output): this does not load it.
    void *alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!alsa)
        return;
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(alsaErrorIgnored);
    ::dlclose(alsa);
}

} // namespace

std::unique_ptr<SdlOutput> SdlOutput::load(const char *library, const Settings &settings, Hooks hooks)
{
    void *handle = library ? ::dlopen(library, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle)
        return nullptr;
    std::unique_ptr<SdlOutput> output(new SdlOutput);
    bool complete = true;
#define PRATLUX_SDL_LOOKUP(name)                                                                                       \
    output->m_sdl.name = reinterpret_cast<decltype(output->m_sdl.name)>(::dlsym(handle, #name));                      \
    complete = complete && output->m_sdl.name;
    PRATLUX_SDL_FUNCTIONS(PRATLUX_SDL_LOOKUP)
#undef PRATLUX_SDL_LOOKUP
    if (!complete)
        return nullptr;
    quietAlsa();
    output->m_settings = settings;
    output->m_hooks = std::move(hooks);
    return output;
}

SdlOutput::~SdlOutput()
{
    close();
}

SoundOutput::Opened SdlOutput::open()
{
    if (m_device != 0)
        return Opened::Yes;
    const SdlOutput *none = nullptr;
    if (!audioHolder.compare_exchange_strong(none, this)) {
        m_failure.clear();  // another service plays: nothing to tell
        return Opened::Silent;
    }
    m_holdsAudio = true;
    const auto fail = [this] {
        m_failure = std::string("no sound device found (") + m_sdl.SDL_GetError()
            + "); sounds stay silent until one can be opened";
        m_holdsAudio = false;
        audioHolder.store(nullptr, std::memory_order_release);
        return Opened::Silent;
    };
    m_sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    m_sdl.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Pratlux");
    // ALSA unless the user names a driver (SDL_AUDIODRIVER, which wins
    // over a hint set this way): SDL's own order would try a sound server's
    // client first, which the service has just found not there.
    m_sdl.SDL_SetHint(SDL_HINT_AUDIODRIVER, "alsa");
    if (m_sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return fail();
    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.freq = m_settings.rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = Uint16(m_settings.bufferFrames);
    wanted.callback = onAudio;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    std::memset(&obtained, 0, sizeof obtained);
    m_ended = false;
    m_lossTold = false;
    m_device = m_sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_device == 0) {
        m_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return fail();
    }
    m_rate = obtained.freq;
    m_channels = obtained.channels;
    m_paused = true;
    m_failure.clear();
    return Opened::Yes;
}

void SdlOutput::start(std::unique_ptr<PcmReader> reader)
{
    if (m_device == 0)
        return;
    // The audio thread mixes nothing while the sounds are swapped: the new
    // one follows the old in the next device buffer, with nothing between.
    m_sdl.SDL_LockAudioDevice(m_device);
    m_reader.swap(reader);
    m_readerDone = false;
    m_ended = false;
    m_askedSinceStart = false;
    m_sdl.SDL_UnlockAudioDevice(m_device);
    reader.reset();  // the old sound's file, closed here rather than under the lock
    // The device has not been asked for frames while it was paused: the
    // watch for a stall starts now.
    m_startedAt = Clock::now();
    m_lastMixed.store(m_startedAt.time_since_epoch().count(), std::memory_order_relaxed);
    pause(false);
}

void SdlOutput::stop()
{
    idle();
}

void SdlOutput::idle()
{
    if (m_device == 0)
        return;
    std::unique_ptr<PcmReader> old;
    m_sdl.SDL_LockAudioDevice(m_device);
    m_reader.swap(old);
    m_ended = false;
    m_sdl.SDL_UnlockAudioDevice(m_device);
    pause(true);
}

void SdlOutput::pause(bool paused)
{
    if (m_paused == paused)
        return;
    m_sdl.SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    m_paused = paused;
}

void SdlOutput::close()
{
    if (m_device != 0) {
        // Waits for the audio thread, however long the device holds it.
        m_sdl.SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_reader.reset();
        m_sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    m_paused = true;
    m_rate = 0;
    m_channels = 0;
    if (m_holdsAudio) {
        m_holdsAudio = false;
        audioHolder.store(nullptr, std::memory_order_release);
    }
}

bool SdlOutput::takeEnded()
{
    return m_ended.exchange(false);
}

bool SdlOutput::isLost() const
{
    if (m_device == 0)
        return false;
    // A device that went away (unplugged, sound server gone) is stopped by
    // SDL for good.
    if (m_sdl.SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED)
        return true;
    const std::optional<Clock::time_point> check = lossCheckAt();
    return check && Clock::now() >= *check;
}

std::optional<SoundOutput::Clock::time_point> SdlOutput::lossCheckAt() const
{
    if (m_device == 0 || m_paused)
        return std::nullopt;
    if (!m_askedSinceStart)
        return m_startedAt + kFirstAsk;
    return Clock::time_point(Clock::duration(m_lastMixed.load(std::memory_order_relaxed))) + kStall;
}

std::unique_ptr<PcmReader> SdlOutput::takeUnheard()
{
    if (m_device == 0)
        return nullptr;
    std::unique_ptr<PcmReader> unheard;
    m_sdl.SDL_LockAudioDevice(m_device);
    if (!m_askedSinceStart)
        unheard.swap(m_reader);
    m_sdl.SDL_UnlockAudioDevice(m_device);
    return unheard;
}

void SDLCALL SdlOutput::onAudio(void *self, Uint8 *stream, int length)
{
    static_cast<SdlOutput *>(self)->mix(stream, length);
}

// The audio thread, under SDL's device lock.
void SdlOutput::mix(Uint8 *stream, int length)
{
    m_lastMixed.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    m_askedSinceStart = true;
    const std::size_t frames = std::size_t(length) / (2 * sizeof(std::int16_t));
    std::size_t got = 0;
    bool endedNow = false;
    if (m_reader && !m_readerDone) {
        got = m_reader->read(reinterpret_cast<std::int16_t *>(stream), frames);
        if (got < frames) {
            m_readerDone = true;
            m_ended = true;
            endedNow = true;
        }
    }
    std::memset(stream + got * 2 * sizeof(std::int16_t), 0, std::size_t(length) - got * 2 * sizeof(std::int16_t));
    // A device that went away is disabled by SDL, which goes on asking for
    // frames as if it played: the sound would end in silence, in its own
    // time. Tell the service's thread at once.
    const bool lost = m_sdl.SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED && !m_lossTold.exchange(true);
    if ((endedNow || lost) && m_hooks.changed)
        m_hooks.changed();
    if (m_hooks.mixed)
        m_hooks.mixed(stream, length);
}

} // namespace winmm
