#include "library/JobRow.h"

#include "ui/components/Format.h"

#include <algorithm>

namespace pallwick::JobRow {

QString text(const AppJob& job, const QString& name)
{
    switch (job.phase.kind()) {
    case InstallPhase::Kind::downloading:
        return QStringLiteral("Downloading ") + Format::progress(job.phase.received(), job.phase.total());
    case InstallPhase::Kind::waiting:
        return QStringLiteral("Waiting for the one before it");
    case InstallPhase::Kind::opening:
        return QStringLiteral("Opening the download");
    case InstallPhase::Kind::checking:
        return QStringLiteral("Checking it's the real ") + name;
    case InstallPhase::Kind::waitingToQuit:
        return QStringLiteral("Waiting for your OK to quit ") + name;
    case InstallPhase::Kind::installing:
        return job.isUpdate ? QStringLiteral("Swapping in the new version")
                            : QStringLiteral("Copying into Applications");
    }
    return {};
}

std::optional<double> fraction(const AppJob& job)
{
    switch (job.phase.kind()) {
    case InstallPhase::Kind::downloading: {
        const std::optional<qint64> total = job.phase.total();
        if (!total || *total <= 0)
            return std::nullopt;
        // A server may send more than it announced; the bar stops at full.
        return std::clamp(double(job.phase.received()) / double(*total), 0.0, 1.0);
    }
    case InstallPhase::Kind::waiting:
        return std::nullopt;
    default:
        return 1.0;
    }
}

} // namespace pallwick::JobRow
