/*
 * Keeps a job's phase from moving backwards, using the same ranking that decides whether it can
 * still be cancelled.
 */
#include "library/AppJob.h"

namespace pallwick {

int AppJob::rank(InstallPhase::Kind kind)
{
    switch (kind) {
    case InstallPhase::Kind::waiting:
        return 0;
    case InstallPhase::Kind::downloading:
        return 1;
    case InstallPhase::Kind::opening:
        return 2;
    case InstallPhase::Kind::checking:
        return 3;
    case InstallPhase::Kind::waitingToQuit:
        return 4;
    case InstallPhase::Kind::installing:
        return 5;
    }
    // A kind not listed above ranks with waiting, so it counts as cancellable and cannot replace a
    // later phase.
    return 0;
}

bool AppJob::isCancellable(InstallPhase::Kind kind)
{
    return rank(kind) <= rank(InstallPhase::Kind::checking);
}

AppJob AppJob::advanced(const AppJob& job, const InstallPhase& reported)
{
    if (rank(reported.kind()) < rank(job.phase.kind()))
        return job;
    AppJob next = job;
    next.phase = reported;
    return next;
}

} // namespace pallwick
