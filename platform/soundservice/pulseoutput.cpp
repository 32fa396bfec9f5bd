#include "pulseoutput.h"

#include <dlfcn.h>
#include <sys/time.h>

namespace winmm {

namespace {

constexpr std::size_t kFrameBytes = 4;  // signed 16-bit stereo
// What play() writes before the stream runs, so that it reaches the server
// first; the rest of the write-ahead follows at once.
constexpr std::chrono::milliseconds kFirstWrite{100};
// The server is asked for more a period at a time, and its sink to run at
// that period while the stream plays: 512 frames at 48 kHz (10.7 ms). A
// start or a cut-off waits for the sink's next period, so this is what
// keeps a click within 20 ms of its sound; PulseAudio's and PipeWire's
// default of 1024 frames let one in ten wait longer. Measured, the servers
// keep the sound whole at it on a busy machine, since the stream still
// holds the whole write-ahead; it costs a wake-up of libpulse's thread a
// period while a sound plays, and nothing while the stream is corked.
constexpr std::int64_t kPeriodFrames48k = 512;

// Locks libpulse's loop for a scope.
class LoopLock {
public:
    LoopLock(const PulseFunctions &pa, pa_threaded_mainloop *loop) : m_pa(pa), m_loop(loop)
    {
        m_pa.pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { m_pa.pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    const PulseFunctions &m_pa;
    pa_threaded_mainloop *m_loop;
};

void dropOperation(const PulseFunctions &pa, pa_operation *operation)
{
    if (operation)
        pa.pa_operation_unref(operation);
}

} // namespace

std::unique_ptr<PulseOutput> PulseOutput::load(const char *library, const Settings &settings,
                                               std::function<void()> changed)
{
    // Kept loaded to the process's end, like SDL: its thread may outlive us
    // when the process ends with a server that does not answer.
    void *handle = library ? ::dlopen(library, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle)
        return nullptr;
    std::unique_ptr<PulseOutput> output(new PulseOutput);
    bool complete = true;
#define PRATLUX_PULSE_LOOKUP(name)                                                                                     \
    output->pa.name = reinterpret_cast<decltype(output->pa.name)>(::dlsym(handle, #name));                            \
    complete = complete && output->pa.name;
    PRATLUX_PULSE_FUNCTIONS(PRATLUX_PULSE_LOOKUP)
#undef PRATLUX_PULSE_LOOKUP
    if (!complete)
        return nullptr;
    output->m_settings = settings;
    output->m_changed = std::move(changed);
    output->m_loop = output->pa.pa_threaded_mainloop_new();
    if (!output->m_loop)
        return nullptr;
    if (output->pa.pa_threaded_mainloop_start(output->m_loop) < 0) {
        output->pa.pa_threaded_mainloop_free(output->m_loop);
        output->m_loop = nullptr;
        return nullptr;
    }
    return output;
}

PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    disconnect();
    pa.pa_threaded_mainloop_stop(m_loop);
    pa.pa_threaded_mainloop_free(m_loop);
}

void PulseOutput::stateChanged(bool gone)
{
    if (gone) {
        m_lost = true;
        if (m_changed)
            m_changed();
    }
    pa.pa_threaded_mainloop_signal(m_loop, 0);
}

void PulseOutput::onContextState(pa_context *context, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    const pa_context_state_t state = out->pa.pa_context_get_state(context);
    out->stateChanged(state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED);
}

void PulseOutput::onStreamState(pa_stream *stream, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    const pa_stream_state_t state = out->pa.pa_stream_get_state(stream);
    out->stateChanged(state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED);
}

void PulseOutput::onWrite(pa_stream *, std::size_t bytes, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    if (!out->m_starting)
        out->fill(bytes);
}

void PulseOutput::onDrained(pa_stream *, int success, void *self)
{
    static_cast<PulseOutput *>(self)->drained(success != 0);
}

void PulseOutput::drained(bool success)
{
    if (m_drains.empty())
        return;
    const std::uint64_t generation = m_drains.front();
    m_drains.pop_front();
    // A drain that a newer sound's flush cut short, or an older sound's.
    if (!success || generation != m_generation || m_reader)
        return;
    m_ended = true;
    if (m_changed)
        m_changed();
}

// Under the loop's lock.
std::size_t PulseOutput::fill(std::size_t bytes)
{
    std::size_t written = 0;
    while (m_reader && m_stream && bytes >= kFrameBytes) {
        const std::size_t frames = std::min<std::size_t>(bytes / kFrameBytes, 4096);
        m_scratch.resize(frames * 2);
        const std::size_t got = m_reader->read(m_scratch.data(), frames);
        if (got > 0) {
            // A new sound's first frames go where the server reads now: the
            // sink goes on reading between the flush and this write, and
            // frames written behind it would be skipped.
            const pa_seek_mode_t seek = m_fromReadIndex ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
            m_fromReadIndex = false;
            pa.pa_stream_write(m_stream, m_scratch.data(), got * kFrameBytes, nullptr, 0, seek);
            written += got * kFrameBytes;
        }
        bytes -= got * kFrameBytes;
        if (got < frames) {
            // All of it is written: told when the server has played it.
            m_reader.reset();
            m_drains.push_back(m_generation);
            dropOperation(pa, pa.pa_stream_drain(m_stream, onDrained, this));
        }
    }
    return written;
}

PulseOutput::Ready PulseOutput::ready()
{
    LoopLock lock(pa, m_loop);
    if (m_lost)
        disconnect();
    if (m_stream)
        return Ready::Yes;

    // A timer that wakes the wait below when the server takes too long.
    pa_mainloop_api *api = pa.pa_threaded_mainloop_get_api(m_loop);
    bool late = false;
    struct Deadline {
        PulseOutput *out;
        bool *late;
    } deadline{this, &late};
    timeval when;
    ::gettimeofday(&when, nullptr);
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(m_settings.connectWait).count();
    when.tv_sec += time_t((when.tv_usec + wait) / 1'000'000);
    when.tv_usec = suseconds_t((when.tv_usec + wait) % 1'000'000);
    pa_time_event *timer = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *d = static_cast<Deadline *>(userdata);
            *d->late = true;
            d->out->pa.pa_threaded_mainloop_signal(d->out->m_loop, 0);
        },
        &deadline);
    const auto fail = [&](Ready why, std::string text) {
        api->time_free(timer);
        m_error = std::move(text);
        disconnect();
        return why;
    };

    m_context = pa.pa_context_new(api, "Pratlux");
    if (!m_context)
        return fail(Ready::NoServer, "no PulseAudio client context");
    pa.pa_context_set_state_callback(m_context, onContextState, this);
    if (pa.pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail(Ready::NoServer, pa.pa_strerror(pa.pa_context_errno(m_context)));
    for (;;) {
        const pa_context_state_t state = pa.pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return fail(Ready::NoServer, pa.pa_strerror(pa.pa_context_errno(m_context)));
        if (late)
            return fail(Ready::NotAnswering, "the sound server does not answer");
        pa.pa_threaded_mainloop_wait(m_loop);
    }
    m_lost = false;

    const pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(m_settings.rate), 2};
    m_stream = pa.pa_stream_new(m_context, "Pratlux", &format, nullptr);
    if (!m_stream)
        return fail(Ready::NoServer, pa.pa_strerror(pa.pa_context_errno(m_context)));
    pa.pa_stream_set_state_callback(m_stream, onStreamState, this);
    pa.pa_stream_set_write_callback(m_stream, onWrite, this);
    const auto ahead = std::uint32_t(std::int64_t(m_settings.rate) * m_settings.ahead.count() / 1000 * kFrameBytes);
    // Playback starts at the first frame written: a sound is written whole
    // or far ahead in one go, and one shorter than any threshold must play
    // too.
    // Early requests keep the sink's latency at the request step (see
    // kPeriodFrames48k) while the buffer holds the whole write-ahead;
    // without them both servers take the write-ahead for the sink's
    // latency: PulseAudio's pipe sink ran at 1023 frames, and PipeWire its
    // graph at its longest quantum (2048 frames, 42.7 ms), which every
    // start and cut-off waited for.
    const auto step = std::uint32_t(std::int64_t(m_settings.rate) * kPeriodFrames48k / 48000 * kFrameBytes);
    const pa_buffer_attr attr{std::uint32_t(-1), ahead, kFrameBytes, step, std::uint32_t(-1)};
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS);
    if (pa.pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return fail(Ready::NoServer, pa.pa_strerror(pa.pa_context_errno(m_context)));
    for (;;) {
        const pa_stream_state_t state = pa.pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            return fail(Ready::NoServer, pa.pa_strerror(pa.pa_context_errno(m_context)));
        if (late)
            return fail(Ready::NotAnswering, "the sound server does not answer");
        pa.pa_threaded_mainloop_wait(m_loop);
    }
    api->time_free(timer);
    m_corked = true;
    m_lost = false;
    return Ready::Yes;
}

void PulseOutput::play(std::unique_ptr<PcmReader> reader)
{
    std::size_t written = 0;
    {
        LoopLock lock(pa, m_loop);
        if (!m_stream)
            return;
        ++m_generation;
        m_ended = false;
        m_reader = std::move(reader);
        dropOperation(pa, pa.pa_stream_flush(m_stream, nullptr, nullptr));
        m_fromReadIndex = true;
        written = fill(std::size_t(std::int64_t(m_settings.rate) * kFirstWrite.count() / 1000) * kFrameBytes);
        m_starting = true;
        if (m_corked) {
            dropOperation(pa, pa.pa_stream_cork(m_stream, 0, nullptr, nullptr));
            m_corked = false;
        }
    }
    // The rest of the write-ahead at once, once libpulse's thread may send
    // the start. It is what the program knows the stream holds since the
    // flush, its first write, and not libpulse's writable size: libpulse
    // keeps that as it was before the flush until the server's next
    // request, so on a cut-off, the stream full, it is about nothing. The
    // rest then waited for that request (the server's main thread, its IO
    // thread and libpulse's thread each woken in turn); on a busy machine
    // that took longer than the first write lasts, and the sink played
    // silence in the new sound about 100 ms in. libpulse counts what is
    // written now against that request, so nothing more is sent for it.
    // A request that comes between the two writes reads nothing: read on
    // libpulse's thread, under the loop's lock, a slow read (a busy disk)
    // would hold up the rest and leave the sink dry after the first write.
    LoopLock lock(pa, m_loop);
    m_starting = false;
    if (!m_stream || !m_reader)
        return;
    const std::size_t ahead = std::size_t(std::int64_t(m_settings.rate) * m_settings.ahead.count() / 1000) * kFrameBytes;
    if (ahead > written)
        fill(ahead - written);
}

void PulseOutput::stop()
{
    LoopLock lock(pa, m_loop);
    ++m_generation;
    m_reader.reset();
    m_ended = false;
    if (!m_stream)
        return;
    dropOperation(pa, pa.pa_stream_flush(m_stream, nullptr, nullptr));
    if (!m_corked) {
        dropOperation(pa, pa.pa_stream_cork(m_stream, 1, nullptr, nullptr));
        m_corked = true;
    }
}

void PulseOutput::cork()
{
    LoopLock lock(pa, m_loop);
    if (m_stream && !m_corked) {
        dropOperation(pa, pa.pa_stream_cork(m_stream, 1, nullptr, nullptr));
        m_corked = true;
    }
}

bool PulseOutput::isCorked() const
{
    LoopLock lock(pa, m_loop);
    return m_corked;
}

bool PulseOutput::takeEnded()
{
    LoopLock lock(pa, m_loop);
    const bool ended = m_ended;
    m_ended = false;
    return ended;
}

bool PulseOutput::isLost() const
{
    LoopLock lock(pa, m_loop);
    return m_lost;
}

// Under the loop's lock (it is recursive for the thread that holds it).
void PulseOutput::disconnect()
{
    LoopLock lock(pa, m_loop);
    m_reader.reset();
    m_drains.clear();
    m_ended = false;
    m_corked = true;
    if (m_stream) {
        pa.pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa.pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa.pa_stream_disconnect(m_stream);
        pa.pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa.pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa.pa_context_disconnect(m_context);
        pa.pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_lost = false;
}

SoundOutput::Opened PulseOutput::open()
{
    switch (ready()) {
    case Ready::Yes: return Opened::Yes;
    case Ready::NoServer: return Opened::Absent;
    case Ready::NotAnswering: break;
    }
    return Opened::Silent;
}

std::string PulseOutput::failure() const
{
    return "the sound server does not answer (" + m_error + "); sounds stay silent until it does";
}

void PulseOutput::close()
{
    if (isLost())
        disconnect();
    else
        cork();
}

} // namespace winmm
