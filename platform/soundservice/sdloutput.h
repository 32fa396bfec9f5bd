#pragma once

// The output where SDL_AUDIODRIVER names a driver, the user's choice:
// SDL2's audio subsystem, whose audio thread pulls frames from the reader.
// Unless a driver is named, it plays through ALSA. Its "disk" and "dummy"
// drivers, named the same way, stand in for a sound card in the tests and
// benchmarks.
//
// SDL2 is loaded at run time on the service's thread (RTLD_LOCAL, kept to
// the process's end, since SDL's threads may outlive any one user of it),
// and only when this output is first tried: a program that plays through a
// sound server never maps it. Its audio subsystem is started when the
// device opens and quit when it closes, so that its threads go away and the
// next open starts afresh.
//
// One output holds SDL's audio at a time: the audio subsystem and the
// hints it reads are the process's.

#include "soundoutput.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace winmm {

#define PRATLUX_SDL_FUNCTIONS(X)                                                                                       \
    X(SDL_SetHint)                                                                                                     \
    X(SDL_GetError)                                                                                                    \
    X(SDL_InitSubSystem)                                                                                               \
    X(SDL_QuitSubSystem)                                                                                               \
    X(SDL_OpenAudioDevice)                                                                                             \
    X(SDL_CloseAudioDevice)                                                                                            \
    X(SDL_GetAudioDeviceStatus)                                                                                        \
    X(SDL_LockAudioDevice)                                                                                             \
    X(SDL_UnlockAudioDevice)                                                                                           \
    X(SDL_PauseAudioDevice)                                                                                            \
    X(SDL_TLSCleanup)

struct SdlFunctions {
#define PRATLUX_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    PRATLUX_SDL_FUNCTIONS(PRATLUX_SDL_MEMBER)
#undef PRATLUX_SDL_MEMBER
};

class SdlOutput final : public SoundOutput {
public:
    struct Settings {
        int rate = 48000;         // asked for; the device may take another
        int bufferFrames = 512;   // a device buffer
    };
    struct Hooks {
        std::function<void()> changed;  // a sound has played out, or the device has gone
        // Each device buffer as it goes out (the service's probe).
        std::function<void(const std::uint8_t *buffer, int length)> mixed;
    };

    // Loads `library` (SDL2); empty when it cannot be loaded or lacks a
    // function. ALSA, when SDL brings it, is told to keep its error reports
    // to itself: it prints one on stderr at every failed attempt to open a
    // device, which with no sound card at all is every request.
    static std::unique_ptr<SdlOutput> load(const char *library, const Settings &settings, Hooks hooks);
    ~SdlOutput() override;
    SdlOutput(const SdlOutput &) = delete;
    SdlOutput &operator=(const SdlOutput &) = delete;

    Opened open() override;
    std::string failure() const override { return m_failure; }
    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    void start(std::unique_ptr<PcmReader> reader) override;
    void stop() override;
    void idle() override;
    void close() override;
    bool takeEnded() override;
    bool isLost() const override;
    std::optional<Clock::time_point> lossCheckAt() const override;
    std::unique_ptr<PcmReader> takeUnheard() override;

    // SDL keeps what it holds for a thread (its error text) until that
    // thread ends, and only for its own: the service's thread lets go here.
    void releaseThread() const { m_sdl.SDL_TLSCleanup(); }

private:
    SdlOutput() = default;
    static void SDLCALL onAudio(void *self, Uint8 *stream, int length);
    void mix(Uint8 *stream, int length);
    void pause(bool paused);

    SdlFunctions m_sdl;
    Settings m_settings;
    Hooks m_hooks;
    SDL_AudioDeviceID m_device = 0;
    bool m_holdsAudio = false;  // this output holds SDL's audio (see above)
    bool m_paused = true;
    int m_rate = 0;
    int m_channels = 0;
    std::string m_failure;

    // Under SDL's device lock: the audio thread's.
    std::unique_ptr<PcmReader> m_reader;
    bool m_readerDone = false;

    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_lossTold{false};
    std::atomic<Clock::rep> m_lastMixed{0};  // when the audio thread last asked for frames
    std::atomic<bool> m_askedSinceStart{false};  // for frames of the sound start() began
    Clock::time_point m_startedAt;
};

} // namespace winmm
