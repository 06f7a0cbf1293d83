#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

namespace pallwick::test {

// Guards a test against code that opens the FIFO at `path` and waits for a
// writer that never comes. Once `limit` has passed it opens the FIFO for
// writing and closes it again, which lets a stuck reader go (with nothing to
// read), so the test fails instead of hanging. `tripped()` tells whether it
// had to.
class FifoWatch {
public:
    explicit FifoWatch(std::filesystem::path path, std::chrono::seconds limit = std::chrono::seconds(30))
        : m_thread([this, path = std::move(path), limit](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, stop, limit, [] { return false; }) || stop.stop_requested())
                return;
            m_tripped = true;
            lock.unlock();
            // Without a reader waiting this fails with ENXIO: nothing to let go.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        })
    {
    }
    ~FifoWatch()
    {
        m_thread.request_stop();
        m_thread.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool tripped()
    {
        std::lock_guard lock(m_mutex);
        return m_tripped;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_tripped = false;
    std::jthread m_thread;
};

} // namespace pallwick::test
