#pragma once

#include "selfupdate/UpdateRelease.h"

#include <QString>

#include <optional>
#include <vector>

namespace pallwick {

// Which release of a feed to offer on this computer.
struct ReleaseChoice {
    // The launcher's own version, as its Info.plist writes it.
    QString runningVersion;
    // This computer's system version, as the settings give it.
    QString systemVersion;
    // The version the user chose to skip, if any.
    std::optional<QString> skippedVersion;
    // A check the user asked for offers a skipped version again.
    bool userInitiated = false;

    // The newest release strictly newer than the running version that this
    // system meets the minimum of; the first in the feed among equals.
    // Scheduled checks also pass over the skipped version and anything older.
    // Nothing when the running version cannot be read: that can never prove
    // a release newer.
    std::optional<UpdateRelease> choose(const std::vector<UpdateRelease>& releases) const;

    bool operator==(const ReleaseChoice&) const = default;
};

} // namespace pallwick
