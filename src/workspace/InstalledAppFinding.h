#pragma once

#include "catalog/InstalledApp.h"

#include <QString>

#include <optional>

namespace pallwick {

// Where, and at which version, an app is installed on this machine.
class InstalledAppFinding {
public:
    virtual ~InstalledAppFinding() = default;

    // The installed copy of the app with this bundle identifier; nothing when
    // there is none. Never fails.
    virtual std::optional<InstalledApp> find(const QString& bundleID) const = 0;
};

} // namespace pallwick
