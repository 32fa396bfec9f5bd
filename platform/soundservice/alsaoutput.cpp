/*
 * Plays interleaved 16-bit stereo to an ALSA device through a libasound that is loaded at run
 * time, with a writer thread doing all the writing. load resolves the library's functions, and
 * open configures the device and starts the thread. Callers then pass orders (play a reader, go
 * quiet, quit) through m_order and m_next under m_mutex and wake the thread with m_wake. The
 * thread reads a period at a time, pads the end of each sound with silence, and reports an ended
 * sound or a lost device through m_ended, m_lost and the changed hook. close must run before the
 * device or the library goes away, since it joins the thread.
 */
#include "alsaoutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace winmm {

namespace {

// Installed as libasound's error handler so that the library's own error messages are swallowed.
void alsaErrorIgnored(const char *, int, const char *, int, const char *, ...) {}

// Owns a parameter block of libasound's for a scope.
template <typename Params>
class ParamsBlock {
public:
    using Free = void (*)(Params *);
    // If make fails, get() returns null and the destructor frees nothing, so the caller must check
    // get().
    ParamsBlock(int (*make)(Params **), Free free) : m_free(free)
    {
        if (make(&m_params) < 0)
            m_params = nullptr;
    }
    ~ParamsBlock()
    {
        if (m_params)
            m_free(m_params);
    }
    ParamsBlock(const ParamsBlock &) = delete;
    ParamsBlock &operator=(const ParamsBlock &) = delete;
    Params *get() const { return m_params; }

private:
    Params *m_params = nullptr;
    Free m_free;
};

} // namespace

// Returns null for a null library name, a library that does not open, or a library that lacks any
// one of the functions in PRATLUX_ALSA_FUNCTIONS.
std::unique_ptr<AlsaOutput> AlsaOutput::load(const char *library, const Settings &settings, Hooks hooks)
{
    void *handle = library ? ::dlopen(library, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!handle)
        return nullptr;
    std::unique_ptr<AlsaOutput> output(new AlsaOutput);
    bool complete = true;
// Resolves each listed function by its own name into m_alsa, and clears complete if any one is
// missing.
#define PRATLUX_ALSA_LOOKUP(name)                                                                                      \
    output->m_alsa.name = reinterpret_cast<decltype(output->m_alsa.name)>(::dlsym(handle, #name));                    \
    complete = complete && output->m_alsa.name;
    PRATLUX_ALSA_FUNCTIONS(PRATLUX_ALSA_LOOKUP)
#undef PRATLUX_ALSA_LOOKUP
    if (!complete)
        return nullptr;
    output->m_alsa.snd_lib_error_set_handler(alsaErrorIgnored);
    output->m_settings = settings;
    output->m_hooks = std::move(hooks);
    return output;
}

AlsaOutput::~AlsaOutput()
{
    close();
}

SoundOutput::Opened AlsaOutput::open()
{
    // Calling open again while it is open does nothing, and calling it after a failure tries the
    // device again.
    if (m_pcm)
        return Opened::Yes;
    // Opened without blocking: a card that another program holds would
    // otherwise keep the open waiting until it lets go. The writes block.
    int error = m_alsa.snd_pcm_open(&m_pcm, m_settings.device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error >= 0)
        error = m_alsa.snd_pcm_nonblock(m_pcm, 0);
    if (error >= 0)
        error = configure();
    // On any failure the device is closed and m_rate reads 0, and Silent is returned with a
    // message kept in m_failure.
    if (error < 0) {
        if (m_pcm)
            m_alsa.snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        m_rate = 0;
        m_failure = std::string("no sound device found (") + m_alsa.snd_strerror(error)
            + "); sounds stay silent until one can be opened";
        return Opened::Silent;
    }
    // The flags are reset before the thread starts, because the thread reads and sets them.
    m_failure.clear();
    m_ended = false;
    m_lost = false;
    m_order = Order::None;
    m_writer = std::thread([this] { run(); });
    return Opened::Yes;
}

int AlsaOutput::configure()
{
    // Returns the error of the first libasound call that fails, or 0 once every setting has been
    // applied.
    ParamsBlock<snd_pcm_hw_params_t> hw(m_alsa.snd_pcm_hw_params_malloc, m_alsa.snd_pcm_hw_params_free);
    ParamsBlock<snd_pcm_sw_params_t> sw(m_alsa.snd_pcm_sw_params_malloc, m_alsa.snd_pcm_sw_params_free);
    if (!hw.get() || !sw.get())
        return -ENOMEM;
    unsigned int rate = unsigned(m_settings.rate);
    // The period is set for 48 kHz and scaled to the rate, so 1024 frames at 44100 Hz asks for
    // 940.
    snd_pcm_uframes_t period = snd_pcm_uframes_t(std::int64_t(m_settings.periodFrames) * m_settings.rate / 48000);
    // The buffer holds ahead milliseconds, so 100 ms at 44100 Hz asks for 4410 frames; the device
    // may round both sizes.
    snd_pcm_uframes_t buffer = snd_pcm_uframes_t(std::int64_t(m_settings.rate) * m_settings.ahead.count() / 1000);
    int error = m_alsa.snd_pcm_hw_params_any(m_pcm, hw.get());
    // Once error is negative it stays at that first error.
    const auto next = [&error](int result) {
        if (error >= 0)
            error = result;
    };
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params_set_access(m_pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED));
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params_set_format(m_pcm, hw.get(), SND_PCM_FORMAT_S16));
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params_set_channels(m_pcm, hw.get(), 2));
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params_set_rate_near(m_pcm, hw.get(), &rate, nullptr));
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params_set_period_size_near(m_pcm, hw.get(), &period, nullptr));
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw.get(), &buffer));
    if (error >= 0)
        next(m_alsa.snd_pcm_hw_params(m_pcm, hw.get()));
    // Playback starts with the first period written, not once the buffer
    // is full; the writer is woken as soon as a period is free.
    if (error >= 0)
        next(m_alsa.snd_pcm_sw_params_current(m_pcm, sw.get()));
    if (error >= 0)
        next(m_alsa.snd_pcm_sw_params_set_start_threshold(m_pcm, sw.get(), period));
    if (error >= 0)
        next(m_alsa.snd_pcm_sw_params_set_avail_min(m_pcm, sw.get(), period));
    if (error >= 0)
        next(m_alsa.snd_pcm_sw_params(m_pcm, sw.get()));
    if (error < 0)
        return error;
    // These values are stored only on success, and are clamped so that period and buffer are never
    // below one frame or below the period.
    m_rate = int(rate);
    m_periodFrames = std::max<snd_pcm_uframes_t>(period, 1);
    m_bufferFrames = std::max(buffer, m_periodFrames);
    return 0;
}

// Does nothing without an open device or once Quit is set. A later order, given before the thread
// takes the current one, replaces that one.
void AlsaOutput::order(Order order, std::unique_ptr<PcmReader> reader)
{
    if (!m_pcm)
        return;
    {
        std::lock_guard lk(m_mutex);
        if (m_order == Order::Quit)
            return;
        m_order = order;
        m_next.swap(reader);
        m_ended = false;
    }
    m_wake.notify_one();
    // The one that was waiting, if any, goes here, outside the lock.
    reader.reset();
}

void AlsaOutput::start(std::unique_ptr<PcmReader> reader)
{
    order(Order::Play, std::move(reader));
}

void AlsaOutput::stop()
{
    order(Order::Quiet, nullptr);
}

// Behaves exactly like stop: the sound is cut and its queued frames are dropped.
void AlsaOutput::idle()
{
    order(Order::Quiet, nullptr);
}

void AlsaOutput::close()
{
    if (!m_pcm)
        return;
    {
        std::lock_guard lk(m_mutex);
        m_order = Order::Quit;
        m_next.reset();
    }
    m_wake.notify_one();
    // Waits for a write under way, however long the device holds it.
    m_writer.join();
    m_alsa.snd_pcm_close(m_pcm);
    m_pcm = nullptr;
    m_rate = 0;
    m_order = Order::None;
    m_ended = false;
    m_lost = false;
}

// count is in frames of two samples each. Returns false only when snd_pcm_recover cannot recover
// from an error.
bool AlsaOutput::write(const std::int16_t *frames, std::size_t count)
{
    while (count > 0) {
        snd_pcm_sframes_t written = m_alsa.snd_pcm_writei(m_pcm, frames, count);
        if (written < 0) {
            // An underrun or a suspend is recovered from (the sound goes on
            // after a gap); anything else is the device gone.
            if (m_alsa.snd_pcm_recover(m_pcm, int(written), 1) < 0)
                return false;
            continue;
        }
        frames += std::size_t(written) * 2;
        count -= std::size_t(written);
    }
    return true;
}

// The writer's thread.
void AlsaOutput::run()
{
    // One period of stereo samples, refilled on each pass of the loop.
    std::vector<std::int16_t> period(m_periodFrames * 2);
    std::unique_ptr<PcmReader> reader;
    std::size_t silenceLeft = 0;  // to write after the sound's last frame
    bool written = false;         // since the last drop
    bool lost = false;
    // The mutex is held except while readers are released and while reading and writing, so orders
    // can arrive while the device is being written to.
    std::unique_lock lk(m_mutex);
    for (;;) {
        if (m_order == Order::Quit)
            break;
        if (m_order != Order::None) {
            const Order order = std::exchange(m_order, Order::None);
            std::unique_ptr<PcmReader> next = std::move(m_next);
            lk.unlock();
            reader.swap(next);
            next.reset();  // the old sound's file, closed outside the lock
            if (order != Order::Play)
                reader.reset();
            silenceLeft = 0;
            // The drop discards the frames still queued in the device, so the next sound starts at
            // once rather than after them.
            if (!lost && written) {
                m_alsa.snd_pcm_drop(m_pcm);
                written = false;
            }
            lk.lock();
            continue;
        }
        // lost is never cleared, so after a lost device the thread only takes orders and waits
        // until Quit.
        if (lost || (!reader && silenceLeft == 0)) {
            m_wake.wait(lk);
            continue;
        }
        lk.unlock();
        // The device is prepared again after a drop and before the first write.
        if (!written)
            lost = m_alsa.snd_pcm_prepare(m_pcm) < 0;
        std::size_t got = 0;
        bool playedOut = false;
        if (reader) {
            got = reader->read(period.data(), m_periodFrames);
            // A short read ends the sound. A buffer's worth of silence then follows, which pushes
            // the last frames out of the device before the end is reported. With 4410 and 940,
            // that is five periods of silence.
            if (got < m_periodFrames) {
                reader.reset();
                silenceLeft = m_bufferFrames;
            }
        } else {
            const std::size_t silence = std::min(silenceLeft, m_periodFrames);
            silenceLeft -= silence;
            playedOut = silenceLeft == 0;
        }
        // Frames the reader did not fill are zeroed, so every write is a full period.
        std::memset(period.data() + got * 2, 0, (m_periodFrames - got) * 2 * sizeof(std::int16_t));
        if (!lost) {
            if (m_hooks.mixed)
                m_hooks.mixed(reinterpret_cast<const std::uint8_t *>(period.data()),
                              int(period.size() * sizeof(std::int16_t)));
            lost = !write(period.data(), m_periodFrames);
            written = true;
        }
        if (lost)
            reader.reset();
        lk.lock();
        if (lost) {
            m_lost = true;
        } else if (playedOut && m_order == Order::None) {
            m_ended = true;
        }
        // The hook is called with the mutex released, so the hook can itself take the mutex, for
        // example through order.
        if ((lost || playedOut) && m_hooks.changed) {
            lk.unlock();
            m_hooks.changed();
            lk.lock();
        }
    }
}

} // namespace winmm
