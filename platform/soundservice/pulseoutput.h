#pragma once

// The output to a PulseAudio-protocol sound server (PulseAudio itself, or
// PipeWire's pipewire-pulse), over libpulse's stream API, loaded at run time
// (RTLD_LOCAL, kept to the process's end) on the service's thread, so that
// neither start-up nor anything else in the process sees it.
//
// One stream, made once and kept: corked while nothing plays, so that the
// server's sink may suspend and the program costs nothing, and uncorked
// when a sound starts, which opens nothing. A sound is written far ahead
// into the server's buffer (a second), so that no late wake-up of ours can
// leave the sink without sound; a new sound first flushes what is queued,
// so that it starts at once and nothing of the old one follows it.
//
// Thread safety: its members are called from the service's thread; the
// stream is fed, and `changed` is called, from libpulse's own thread.

#include "soundoutput.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace winmm {

#define PRATLUX_PULSE_FUNCTIONS(X)                                                                                     \
    X(pa_threaded_mainloop_new)                                                                                        \
    X(pa_threaded_mainloop_free)                                                                                       \
    X(pa_threaded_mainloop_start)                                                                                      \
    X(pa_threaded_mainloop_stop)                                                                                       \
    X(pa_threaded_mainloop_lock)                                                                                       \
    X(pa_threaded_mainloop_unlock)                                                                                     \
    X(pa_threaded_mainloop_signal)                                                                                     \
    X(pa_threaded_mainloop_wait)                                                                                       \
    X(pa_threaded_mainloop_get_api)                                                                                    \
    X(pa_context_new)                                                                                                  \
    X(pa_context_unref)                                                                                                \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_set_state_callback)                                                                                   \
    X(pa_context_errno)                                                                                                \
    X(pa_strerror)                                                                                                     \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_unref)                                                                                                 \
    X(pa_stream_connect_playback)                                                                                      \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_set_state_callback)                                                                                    \
    X(pa_stream_set_write_callback)                                                                                    \
    X(pa_stream_writable_size)                                                                                         \
    X(pa_stream_write)                                                                                                 \
    X(pa_stream_flush)                                                                                                 \
    X(pa_stream_cork)                                                                                                  \
    X(pa_stream_drain)                                                                                                 \
    X(pa_operation_unref)

struct PulseFunctions {
#define PRATLUX_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    PRATLUX_PULSE_FUNCTIONS(PRATLUX_PULSE_MEMBER)
#undef PRATLUX_PULSE_MEMBER
};

class PulseOutput final : public SoundOutput {
public:
    struct Settings {
        int rate = 48000;
        std::chrono::milliseconds ahead{1000};   // how far ahead a sound is written
        std::chrono::milliseconds connectWait{2000};  // for a server that does not answer
    };

    // Loads `library` (libpulse); empty when it cannot be loaded. `changed`
    // is called when a sound has played out or the server has gone.
    static std::unique_ptr<PulseOutput> load(const char *library, const Settings &settings,
                                             std::function<void()> changed);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    enum class Ready {
        Yes,           // connected, the stream made (corked, if it was new)
        NoServer,      // none where the client looks (no socket, refused)
        NotAnswering,  // connected, but no answer within connectWait
    };
    // Connects and makes the stream, unless they are there.
    Ready ready();
    // Why the last ready() failed.
    const std::string &error() const { return m_error; }

    // Drops what the stream holds and plays `reader` from its start.
    void play(std::unique_ptr<PcmReader> reader);
    // Drops what the stream holds and corks it.
    void stop() override;
    // Corks the stream, whose sound has played out.
    void cork();
    bool isCorked() const;

    // The sound that play() started has played out to its end; asked once.
    bool takeEnded() override;
    // The server has gone (or the stream failed); the next ready() starts
    // afresh.
    bool isLost() const override;
    // Drops the stream and the connection.
    void disconnect();

    // The output seam: ready() for open(). A sound that has played out
    // leaves the stream running for the service's idle delay, so that a
    // click soon after finds the sink awake; close() then corks it and
    // keeps it, so that the next sound opens nothing, or drops it if it is
    // lost.
    Opened open() override;
    std::string failure() const override;
    int rate() const override { return m_settings.rate; }
    int channels() const override { return 2; }
    void start(std::unique_ptr<PcmReader> reader) override { play(std::move(reader)); }
    void idle() override {}
    void close() override;

private:
    PulseOutput() = default;
    // Writes up to `bytes` of the sound; returns how many it wrote.
    std::size_t fill(std::size_t bytes);
    void drained(bool success);
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    // A context or stream state has come; `gone` when it failed or ended.
    void stateChanged(bool gone);
    static void onWrite(pa_stream *stream, std::size_t bytes, void *self);
    static void onDrained(pa_stream *stream, int success, void *self);

    PulseFunctions pa;
    Settings m_settings;
    std::function<void()> m_changed;
    pa_threaded_mainloop *m_loop = nullptr;
    // Under the loop's lock:
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::unique_ptr<PcmReader> m_reader;
    bool m_corked = true;
    std::uint64_t m_generation = 0;         // of the sound play() started last
    std::deque<std::uint64_t> m_drains;     // the sounds whose drains are asked, oldest first
    bool m_ended = false;
    bool m_fromReadIndex = false;  // the next write starts a new sound
    // play() is between its first write and the rest of its write-ahead:
    // the server's requests meanwhile read nothing (see play()).
    bool m_starting = false;
    bool m_lost = false;
    std::vector<std::int16_t> m_scratch;
    std::string m_error;
};

} // namespace winmm
