#pragma once

#include "library/AppJob.h"

#include <QString>

#include <optional>

// What an app card's progress row shows for a job. Pure.
namespace pallwick::JobRow {

// "Downloading 1.2 MB of 4.5 MB", "Checking it's the real Tally", …
QString text(const AppJob& job, const QString& name);

// The filled part of the progress bar, 0 to 1; absent while it runs
// indeterminate (waiting, or downloading without a known total).
std::optional<double> fraction(const AppJob& job);

// Whether the row offers "Cancel".
inline bool showsCancel(const AppJob& job)
{
    return job.isCancellable();
}

} // namespace pallwick::JobRow
