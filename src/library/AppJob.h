#pragma once

#include "install/InstallPhase.h"

namespace pallwick {

// The published record of one queued or running install or update.
struct AppJob {
    InstallPhase phase = InstallPhase::waiting();
    // True when the job replaces an installed copy.
    bool isUpdate = false;
    // True when the job puts the kept copy of the version before back.
    bool isGoingBack = false;

    // Progress order: waiting < downloading < opening < checking <
    // waitingToQuit < installing. Every downloading value has one rank.
    static int rank(InstallPhase::Kind kind);

    // Up to and including checking; from waitingToQuit on a job runs to its end.
    static bool isCancellable(InstallPhase::Kind kind);
    bool isCancellable() const { return isCancellable(phase.kind()); }

    // The job after a phase report. A report of a lower rank (late, or out of
    // order) leaves it as it is; an equal rank replaces, so byte counts move.
    static AppJob advanced(const AppJob& job, const InstallPhase& reported);

    friend bool operator==(const AppJob&, const AppJob&) = default;
};

} // namespace pallwick
