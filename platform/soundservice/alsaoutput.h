#pragma once

// The output for a machine where no sound server answers: ALSA, the
// system's own sound layer, through its "default" device, which is what
// the system's configuration makes of it (a card through dmix and plug, or
// whatever plug-in the user chose).
//
// libasound is loaded at run time on the service's thread (RTLD_LOCAL, kept
// to the process's end) when this output is first tried, so a program that
// plays through a sound server never maps it. Its error reports are kept
// from stderr: with no card at all it prints one at every attempt to open a
// device, and the service says once what went wrong.
//
// The device is written by a thread of this output's own, a period at a
// time, in blocking writes: a device that stops taking frames holds that
// thread and, at close, the service's, never the caller's. The members only
// leave an order for that thread and wake it, so a new sound waits at most
// for the write under way: the thread then drops what the device holds
// (snd_pcm_drop), which a card stops playing at once, and starts the new
// sound afresh. The buffer is kept far ahead of the card (Settings::ahead),
// so that a late wake-up on a busy machine leaves no gap; since a cut-off
// drops it, its length delays nothing.
//
// A sound has played out once a whole buffer of silence has gone in after
// its last frame: the card has then played that frame. A device that
// fails a write for good (unplugged, its driver gone) is lost.

#include "soundoutput.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace winmm {

#define PRATLUX_ALSA_FUNCTIONS(X)                                                                                      \
    X(snd_lib_error_set_handler)                                                                                       \
    X(snd_strerror)                                                                                                    \
    X(snd_pcm_open)                                                                                                    \
    X(snd_pcm_close)                                                                                                   \
    X(snd_pcm_nonblock)                                                                                                \
    X(snd_pcm_hw_params_malloc)                                                                                        \
    X(snd_pcm_hw_params_free)                                                                                          \
    X(snd_pcm_hw_params_any)                                                                                           \
    X(snd_pcm_hw_params_set_access)                                                                                    \
    X(snd_pcm_hw_params_set_format)                                                                                    \
    X(snd_pcm_hw_params_set_channels)                                                                                  \
    X(snd_pcm_hw_params_set_rate_near)                                                                                 \
    X(snd_pcm_hw_params_set_period_size_near)                                                                          \
    X(snd_pcm_hw_params_set_buffer_size_near)                                                                          \
    X(snd_pcm_hw_params)                                                                                               \
    X(snd_pcm_sw_params_malloc)                                                                                        \
    X(snd_pcm_sw_params_free)                                                                                          \
    X(snd_pcm_sw_params_current)                                                                                       \
    X(snd_pcm_sw_params_set_start_threshold)                                                                           \
    X(snd_pcm_sw_params_set_avail_min)                                                                                 \
    X(snd_pcm_sw_params)                                                                                               \
    X(snd_pcm_prepare)                                                                                                 \
    X(snd_pcm_drop)                                                                                                    \
    X(snd_pcm_writei)                                                                                                  \
    X(snd_pcm_recover)

struct AlsaFunctions {
#define PRATLUX_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
    PRATLUX_ALSA_FUNCTIONS(PRATLUX_ALSA_MEMBER)
#undef PRATLUX_ALSA_MEMBER
};

class AlsaOutput final : public SoundOutput {
public:
    struct Settings {
        const char *device = "default";
        int rate = 48000;                       // asked for; the device may take another
        int periodFrames = 512;                 // written at a time, at 48 kHz
        std::chrono::milliseconds ahead{200};   // the device's buffer, asked for
    };
    struct Hooks {
        std::function<void()> changed;  // a sound has played out, or the device has gone
        // Each period as it goes to the device (the service's probe).
        std::function<void(const std::uint8_t *buffer, int length)> mixed;
    };

    // Loads `library` (libasound); empty when it cannot be loaded or lacks a
    // function.
    static std::unique_ptr<AlsaOutput> load(const char *library, const Settings &settings, Hooks hooks);
    ~AlsaOutput() override;
    AlsaOutput(const AlsaOutput &) = delete;
    AlsaOutput &operator=(const AlsaOutput &) = delete;

    Opened open() override;
    std::string failure() const override { return m_failure; }
    int rate() const override { return m_rate; }
    int channels() const override { return m_pcm ? 2 : 0; }
    void start(std::unique_ptr<PcmReader> reader) override;
    void stop() override;
    void idle() override;
    void close() override;
    bool takeEnded() override { return m_ended.exchange(false); }
    bool isLost() const override { return m_lost.load(); }

private:
    // What the service's thread asks of the writer; a newer order takes the
    // place of one not yet carried out.
    enum class Order { None, Play, Quiet, Quit };

    AlsaOutput() = default;
    // Sets the device up for signed 16-bit stereo; an ALSA error code, or 0.
    int configure();
    void order(Order order, std::unique_ptr<PcmReader> reader);
    // The writer's thread.
    void run();
    // Writes `frames` whole; false if the device has failed for good.
    bool write(const std::int16_t *frames, std::size_t count);

    AlsaFunctions m_alsa;
    Settings m_settings;
    Hooks m_hooks;
    snd_pcm_t *m_pcm = nullptr;
    int m_rate = 0;
    std::size_t m_periodFrames = 0;
    std::size_t m_bufferFrames = 0;
    std::string m_failure;
    std::thread m_writer;

    // Under m_mutex: the order for the writer.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Order m_order = Order::None;
    std::unique_ptr<PcmReader> m_next;

    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_lost{false};
};

} // namespace winmm
