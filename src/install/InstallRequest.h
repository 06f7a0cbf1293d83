#pragma once

#include "catalog/InstalledApp.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pallwick {

// What one install or update asks for.
struct InstallRequest {
    QString name;
    // The identifier the downloaded app must carry.
    QString bundleID;
    QUrl download;
    // The archive size the catalog states, in bytes.
    std::optional<qint64> expectedSize;
    // The copy this run updates; absent for a fresh install.
    std::optional<InstalledApp> replacing;
    // The version the catalog states; absent when it states none.
    std::optional<QString> version;

    friend bool operator==(const InstallRequest&, const InstallRequest&) = default;
};

} // namespace pallwick
