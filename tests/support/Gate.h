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
        m_changed.wait_for(lock, bound, [this] { return m_open; });
    }
    // False when nothing arrived within the bound.
    bool waitForArrival()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    static constexpr std::chrono::seconds bound{60};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

} // namespace pallwick::test
