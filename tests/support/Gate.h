#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pallwick::test {

// Holds a server handler until the test lets it go, so a "slow server" never
// makes a test wait for real time and the test knows the request arrived.
class Gate {
public:
    // Called by the handler: announces the arrival, then waits to be let go.
    void arrive()
    {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
    }
    void waitForArrival()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

} // namespace pallwick::test
