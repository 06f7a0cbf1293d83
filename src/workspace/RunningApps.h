#pragma once

#include <QString>

#include <chrono>

namespace pallwick {

// Whether an app runs, and asking it to quit. Neither call fails.
class RunningApps {
public:
    virtual ~RunningApps() = default;

    // True when at least one live instance of the app with this bundle
    // identifier runs.
    virtual bool isRunning(const QString& bundleID) const = 0;

    // Asks every instance once, politely, to quit, then waits up to `timeout`
    // for all of them to go. True when none runs any more. Never forces, and
    // the wait is not cut short by anything but the instances and the deadline.
    virtual bool quit(const QString& bundleID, std::chrono::milliseconds timeout) const = 0;
};

} // namespace pallwick
