/*
 * Turns a job's phase into what a progress row needs: a sentence for the user and a filled
 * fraction for the bar. Both functions switch on the phase kind and keep no state between calls.
 * The sentences share one lookup helper, so they are found under a single translation context.
 */
#include "library/JobRow.h"

#include "base/Format.h"

#include <QCoreApplication>

#include <algorithm>

namespace pallwick::JobRow {

namespace {

// The context must equal the one in the QT_TRANSLATE_NOOP calls below: the macro only marks a
// literal for extraction, and the lookup happens here at run time.
QString translated(const char* text)
{
    return QCoreApplication::translate("JobRow", text);
}

} // namespace

QString text(const AppJob& job, const QString& name)
{
    switch (job.phase.kind()) {
    case InstallPhase::Kind::downloading:
        return translated(QT_TRANSLATE_NOOP("JobRow", "Downloading %1"))
            .arg(Format::progress(job.phase.received(), job.phase.total()));
    case InstallPhase::Kind::waiting:
        return translated(QT_TRANSLATE_NOOP("JobRow", "Waiting for the one before it"));
    case InstallPhase::Kind::opening:
        return translated(QT_TRANSLATE_NOOP("JobRow", "Opening the download"));
    case InstallPhase::Kind::checking:
        return translated(QT_TRANSLATE_NOOP("JobRow", "Checking it's the real %1")).arg(name);
    case InstallPhase::Kind::waitingToQuit:
        return translated(QT_TRANSLATE_NOOP("JobRow", "Waiting for your OK to quit %1")).arg(name);
    case InstallPhase::Kind::installing:
        // Tested before isUpdate, because a job that goes back is queued as an update too and
        // would otherwise get the wrong sentence.
        if (job.isGoingBack)
            return translated(QT_TRANSLATE_NOOP("JobRow", "Putting the version before back"));
        return job.isUpdate ? translated(QT_TRANSLATE_NOOP("JobRow", "Swapping in the new version"))
                            : translated(QT_TRANSLATE_NOOP("JobRow", "Copying into Applications"));
    }
    return {};
}

std::optional<double> fraction(const AppJob& job)
{
    switch (job.phase.kind()) {
    case InstallPhase::Kind::downloading: {
        const std::optional<qint64> total = job.phase.total();
        // An unknown, zero or negative total leaves the bar indeterminate and keeps zero out of
        // the division. With 3 of 4 bytes received the result is 0.75.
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
