#pragma once

// The time from a request to the first mixed device buffer holding a
// non-silent sample of its sound, watched through the sound service's probe.

#include "soundservice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace bench {

class FirstAudibleProbe final : public winmm::SoundService::Probe {
public:
    // Installs a probe on `service` and returns it.
    static std::shared_ptr<FirstAudibleProbe> install(winmm::SoundService &service)
    {
        auto probe = std::make_shared<FirstAudibleProbe>();
        service.setProbe(probe);
        return probe;
    }

    // For the latest request, if it started a sound; empty until the buffer
    // has been mixed.
    std::optional<std::chrono::nanoseconds> latency() const
    {
        const std::uint64_t armed = m_armedId.load();
        if (armed == 0 || armed != m_latestId.load())
            return std::nullopt;
        const std::int64_t first = m_firstAudibleNs.load(std::memory_order_acquire);
        const std::int64_t request = m_requestNs.load();
        if (first == 0 || m_armedId.load() != armed)
            return std::nullopt;
        return std::chrono::nanoseconds(first - request);
    }

    // Waits up to `timeout` for the latest request's latency, polling often
    // enough that the wait adds nothing measurable to it.
    std::optional<std::chrono::nanoseconds> waitForLatency(std::chrono::steady_clock::duration timeout) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (auto measured = latency())
                return measured;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return std::nullopt;
    }

    void requested(std::uint64_t id) override { m_latestId.store(id); }

    void starting(std::uint64_t id, std::chrono::steady_clock::time_point madeAt) override
    {
        m_armedId.store(0);
        m_requestNs.store(ns(madeAt));
        m_firstAudibleNs.store(0);
        m_armedId.store(id);
    }

    void idle() override { m_armedId.store(0); }

    void mixed(const std::uint8_t *buffer, int length) override
    {
        if (m_armedId.load(std::memory_order_acquire) == 0 || m_firstAudibleNs.load(std::memory_order_relaxed) != 0)
            return;
        // The mixer's format is signed 16-bit: silence is all zero bytes.
        for (int i = 0; i < length; ++i) {
            if (buffer[i] != 0) {
                m_firstAudibleNs.store(ns(std::chrono::steady_clock::now()), std::memory_order_release);
                return;
            }
        }
    }

private:
    static std::int64_t ns(std::chrono::steady_clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }

    // The latest request, the one whose first audible buffer is awaited (0:
    // none), its start and that buffer's time.
    std::atomic<std::uint64_t> m_latestId{0};
    std::atomic<std::uint64_t> m_armedId{0};
    std::atomic<std::int64_t> m_requestNs{0};
    std::atomic<std::int64_t> m_firstAudibleNs{0};
};

} // namespace bench
