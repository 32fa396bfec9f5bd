#pragma once

// The sound service behind winmm::sndPlaySoundA: one engine, whatever the
// output. A request names a WAV file by path (narrow text in the file-name
// encoding; a backslash is read as a path separator when the name as given
// names nothing, as the system's file API reads it). The file is checked on
// the caller's thread without ever blocking on it (a regular file, opened
// without blocking, a RIFF/WAVE header whose chunks are walked with bounded
// reads); everything else happens on the service's own thread, so the caller
// never waits for a library or a device, which can take any time to open or
// close (a sound server that is stopped answers nothing).
//
// There one reader (pcmreader.h) reads every sound: the file's canonical
// view (one "fmt " chunk, one "data" chunk clamped to the bytes that exist),
// decoded as it plays (PCM of every width, float, A-law, mu-law, MS and IMA
// ADPCM, GSM 6.10, MPEG Layer-3) and converted to the output's format and
// rate, so that a request costs the same for a 1 second clip and a 200 MB
// file and a recording plays the same whatever the output. Every output
// pulls its frames from that reader (soundoutput.h):
//  - where a PulseAudio-protocol server answers (PulseAudio, or PipeWire's
//    pipewire-pulse) and SDL_AUDIODRIVER names no driver, libpulse
//    (pulseoutput.h): one stream, made corked when the service starts and
//    kept; a sound is written far ahead, a new one flushes what is queued,
//    and the stream is corked soon after the last sound has ended, so that
//    a click after a pause opens nothing and the sink may suspend. A server
//    that goes away is connected to afresh at the next request.
//  - otherwise ALSA's "default" device, over libasound (alsaoutput.h),
//    written by a thread of its own: the device is opened on the first
//    request that has something to play, what it holds is dropped at every
//    new sound and when nothing plays, and it is closed soon after the last
//    sound has ended.
//  - where SDL_AUDIODRIVER names a driver, the user's choice: SDL2's audio
//    (sdloutput.h) on that driver, opened, paused and closed the same way.
// A new sound takes over from the old one at once. The "device" of the
// state queries is the open output.
//
// While no output can be had, requests are taken and play nothing, and an
// output is tried again at the next request once a growing pause has passed,
// so a missing sound card costs little; the service says so on stderr once
// (ALSA's own reports are silenced). A device that hangs holds up only the
// service's thread: requests made meanwhile replace one another, and the
// latest is carried out once the device answers again. At destruction the
// service waits a moment for its thread to close the device, and leaves it
// behind if the device hangs.
//
// Thread safety: every member may be called from any thread. The service
// uses no Qt; it works with or without a QCoreApplication.

#include "chime.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace winmm {

class SoundService {
public:
    struct Options {
        int frequency = 48000;       // device sample rate asked for
        int bufferFrames = 512;      // device buffer: 512 frames at 48 kHz = 10.7 ms
        // How long the device stays open, paused, after the last sound. A
        // paused SDL2 device still runs its thread (silence, every period),
        // and an open ALSA device keeps the card from others that do not
        // share it; a closed one costs nothing, and opening it again takes
        // about as long as waiting for a running device's next period.
        std::chrono::milliseconds idleClose{500};
        // libasound, the output where no sound server answers, loaded by the
        // service's thread when that output is first tried (see
        // alsaoutput.h). Without it requests that would go through it are
        // taken and play nothing.
        const char *alsaLibrary = "libasound.so.2";
        // SDL2, loaded the same way, only where SDL_AUDIODRIVER names a
        // driver of its (see sdloutput.h).
        const char *sdlLibrary = "libSDL2-2.0.so.0";
        // The decoders of GSM 6.10 and MPEG Layer-3 files, loaded by the
        // service's thread when such a file first plays. Without them those
        // files are not playable.
        const char *gsmLibrary = "libgsm.so.1";
        // libpulse, the way to a PulseAudio-protocol server (PulseAudio,
        // PipeWire), which is used where one answers and SDL_AUDIODRIVER
        // names no driver of SDL's; null for ALSA (or SDL2) always.
        const char *pulseLibrary = "libpulse.so.0";
        // How far ahead of the server a sound is written (through libpulse).
        std::chrono::milliseconds writeAhead{1000};
        const char *mpg123Library = "libmpg123.so.0";
        // The rate converter, loaded by the service's thread when a sound
        // first plays at a rate other than the output's. Without it such
        // sounds are not playable.
        const char *soxrLibrary = "libsoxr.so.0";
    };

    SoundService();
    explicit SoundService(const Options &options);
    ~SoundService();
    SoundService(const SoundService &) = delete;
    SoundService &operator=(const SoundService &) = delete;

    // sndPlaySoundA: stops what plays, then plays `name` (see winmm.h for the
    // flags). With SND_ASYNC it hands the request to the service's thread and
    // returns at once: 1 when it found a sound to start (the file, or the
    // default sound), 0 when the request only stops what plays. The sound
    // may still go unheard if no audio device can be had.
    //  - null name: stops, plays nothing (not even the default sound).
    //  - "" and " ": name no sound.
    //  - a name that names no playable WAV file: the default sound plays in
    //    its place, unless SND_NODEFAULT.
    //  - SND_LOOP (with SND_ASYNC): the file repeats until the next request.
    //    The default sound never repeats, SND_LOOP or not.
    //  - without SND_ASYNC (SND_SYNC): returns when the sound has ended or
    //    was cut off by a request from another thread, 1 if it played;
    //    SND_LOOP is then ignored (it would never return).
    // Only one SoundService can hold SDL's audio at a time (its audio
    // subsystem is the process's): through SDL2, a second one's requests
    // play nothing while the first holds it.
    std::int32_t play(const char *name, std::uint32_t flags);

    // State, for tests and diagnostics. Each first lets the service's thread
    // carry out the requests made before it (waiting a few seconds at most,
    // should the device hang), so that it tells what they came to.
    bool isDeviceOpen() const;
    bool isDevicePaused() const;  // open and paused (nothing plays)
    bool isPlaying() const;

    struct DeviceFormat {
        int frequency = 0;
        int channels = 0;
        int bitsPerSample = 0;  // signed integer samples, native byte order
    };
    // The format the output takes; empty while it is closed.
    std::optional<DeviceFormat> deviceFormat() const;

    // Changes Options::idleClose for what follows (a test hook; the program
    // keeps the default).
    void setIdleClose(std::chrono::milliseconds delay);

    // Watches the service at work, for the benchmarks. The program installs
    // none, and without one the audio thread does nothing for it.
    class Probe {
    public:
        virtual ~Probe() = default;
        // A caller's thread: request `id` has been handed over.
        virtual void requested(std::uint64_t id) = 0;
        // The service's thread, while the audio thread mixes nothing: the
        // sound of request `id`, made at `madeAt`, starts now.
        virtual void starting(std::uint64_t id, std::chrono::steady_clock::time_point madeAt) = 0;
        // The service's thread: the sound that was starting did not start,
        // or the device closes; what is mixed from now on is nobody's.
        virtual void idle() = 0;
        // The audio thread: a device buffer as mixed, in the device format.
        virtual void mixed(const std::uint8_t *buffer, int length) = 0;
    };
    // Installs `probe` for the rest of the service's life, in place of the
    // one before; meant to be called before the first request.
    void setProbe(std::shared_ptr<Probe> probe);

    // The default sound: a soft two-partial chime, ~0.3 s, made in code.
    static constexpr const double (&DefaultSoundPartialHz)[2] = kChimePartialHz;
    static constexpr int DefaultSoundMilliseconds = kChimeMilliseconds;

    struct Impl;

private:
    // Shared with the service's thread, which outlives the service when the
    // device hangs at destruction.
    std::shared_ptr<Impl> d;
};

// The process's sound service, the one sndPlaySoundA uses: made at its first
// use (the device opens later, at the first request that plays), closed at
// process end.
SoundService &systemSoundService();

} // namespace winmm
