#pragma once

#include "workspace/RunningApps.h"

#include <sys/types.h>

#include <vector>

namespace pallwick {

// RunningApps over /proc and signals.
//
// An instance of a bundle is a live (not zombie) process of this user whose
// executable (/proc/PID/exe) lies inside a bundle with that identifier, or
// whose program is the interpreter of a script inside such a bundle: the
// script is the first or second argument (absolute, or relative to the
// process's working folder), starts with "#!", and names the program in
// argv[0] directly or through env. The bundle is the nearest folder above
// the file whose name ends in ".app" (any case); its Contents/Info.plist
// must name the identifier exactly.
//
// The macOS objects behind this live on the main thread; processes and
// signals have no such tie, so every call runs on the calling thread.
// No fields, no state: usable from any thread.
class ProcRunningApps final : public RunningApps {
public:
    bool isRunning(const QString& bundleID) const override;
    // SIGTERM once to every instance, then a look every 0.2 s on the
    // monotonic clock until none is left or the deadline passes; never SIGKILL.
    bool quit(const QString& bundleID, std::chrono::milliseconds timeout) const override;

    // The process IDs of the running instances, in /proc's order.
    std::vector<pid_t> instances(const QString& bundleID) const;
};

} // namespace pallwick
