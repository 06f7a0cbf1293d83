#pragma once

#include "install/ArchiveOpening.h"
#include "install/Shell.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace pallwick {

// Opens archives with the system's tools. The detach algorithm lives here,
// written once: look the image up, five ordinary attempts with growing
// pauses, one forced attempt, look up again, and log what could not be
// undone. Back ends supply the tools: how an attached image is looked up and
// how it is detached and forced, besides attaching and the zip tools.
class SystemArchives : public ArchiveOpening {
public:
    // The result of looking a mount up among the attached images.
    struct Lookup {
        enum Kind : int {
            attached,
            notAttached,
            unreadable,
        };
        Kind kind = unreadable;
        // For `attached`: what the detach tool is given (the whole-disk
        // device with hdiutil, the mount point with fusermount3).
        QString device;

        friend bool operator==(const Lookup&, const Lookup&) = default;
    };

    // The pauses before the five ordinary detach attempts.
    static constexpr std::array<std::chrono::milliseconds, 5> retryDelays{std::chrono::milliseconds(0),
        std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
        std::chrono::milliseconds(2000)};

    struct TimeLimits {
        std::chrono::milliseconds attach = std::chrono::seconds(120);
        std::chrono::milliseconds info = std::chrono::seconds(30);
        std::chrono::milliseconds detach = std::chrono::seconds(30);
        std::chrono::milliseconds listZip = std::chrono::seconds(60);
        std::chrono::milliseconds unzip = std::chrono::seconds(600);
    };

    // What a zip may say it holds before it is expanded, and the bytes it
    // may really write while it is. No app of ours comes near these; a zip
    // bomb passes them.
    static constexpr std::int64_t largestExpansion = std::int64_t(1) << 30;
    static constexpr std::int64_t mostZipEntries = 100'000;

    struct ZipLimits {
        std::int64_t bytes = largestExpansion;
        std::int64_t entries = mostZipEntries;
    };

    // What a zip's central directory states: its entries and their bytes
    // once expanded.
    struct ZipTotals {
        std::int64_t entries = 0;
        std::int64_t bytes = 0;
    };

    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    // `priority` is a syslog(3) priority; `message` is the text without the category.
    using LogSink = std::function<void(int priority, const QString& message)>;

    // Sleeps on the clock that keeps counting while the machine sleeps.
    static void sleepContinuously(std::chrono::milliseconds duration);
    // Through the install layer's logging category, to the system log.
    static void logToSystem(int priority, const QString& message);

    // What the algorithm uses beyond the tools; tests replace the waiting and the log.
    struct Hooks {
        TimeLimits limits;
        ZipLimits zipLimits;
        Sleeper sleep = sleepContinuously;
        LogSink log = logToSystem;
    };

    bool detach(const Mount& mount) noexcept override;

protected:
    explicit SystemArchives(Hooks hooks);

    // What to name on the detach tool's command line; nothing when the image
    // is no longer attached. Never throws for a failed tool or list: it
    // falls back to the mount point.
    virtual std::optional<QString> target(const Mount& mount) = 0;
    // Runs the back end's detach tool once, ordinary or forced.
    virtual Shell::Result detachTarget(const QString& target, bool force) = 0;

    const TimeLimits& limits() const { return m_hooks.limits; }

    // Entry names printed by zipinfo -1: one per line, empty lines dropped.
    static QStringList zipNames(const QByteArray& output);
    // The totals line printed by zipinfo -t; nothing when there is none.
    static std::optional<ZipTotals> zipTotals(const QByteArray& output);
    // Before anything is expanded: a zip stating more than the ceilings fails
    // with EFBIG, one stating more than `available` bytes with ENOSPC.
    void checkZipTotals(const ZipTotals& totals, std::optional<std::int64_t> available) const;
    // Runs the tool that expands a zip into `destination`, an existing
    // folder, as Shell::run does with the unzip time limit. The sizes a zip
    // states are only what its directory claims; its streams may hold far
    // more. So what lands in `destination` is weighed while the tool runs
    // (looks spaced by their own cost, at least every 50 ms): once past the
    // byte ceiling (by at most what the tool writes between two looks) the
    // tool is stopped, everything in `destination` is removed
    // and the call fails with EFBIG, as for a zip that states too much.
    Shell::Result runExpansion(
        const QString& tool, const QStringList& arguments, const std::filesystem::path& destination) const;

private:
    bool detachWithRetries(const Mount& mount);

    Hooks m_hooks;
};

} // namespace pallwick
