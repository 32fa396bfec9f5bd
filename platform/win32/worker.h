#pragma once

// A piece of work run on a thread of its own while the caller goes on.

#include <windows.h>

#include <exception>
#include <functional>
#include <utility>

namespace win32 {

// Starts `work` on a new thread; wait() returns once it has finished and
// throws what it threw. The object waits for the thread before it goes. Where
// no thread can be made, the work is done in the constructor.
class Worker {
public:
    explicit Worker(std::function<void()> work) : m_work(std::move(work))
    {
        m_thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        if (!m_thread)
            run(this);
    }
    ~Worker() { join(); }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    void wait()
    {
        join();
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    static DWORD WINAPI run(void *self)
    {
        auto *worker = static_cast<Worker *>(self);
        try {
            worker->m_work();
        } catch (...) {
            worker->m_failure = std::current_exception();
        }
        return 0;
    }

    void join()
    {
        if (!m_thread)
            return;
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(std::exchange(m_thread, nullptr));
    }

    std::function<void()> m_work;
    std::exception_ptr m_failure;
    HANDLE m_thread = nullptr;
};

} // namespace win32
