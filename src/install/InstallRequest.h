#pragma once

#include "catalog/InstalledApp.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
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
    // The SHA-256 of the archive (32 bytes) when the catalog pins it.
    std::optional<QByteArray> sha256 = {};
    // The catalog's icon for the app, for the desktop's entry when the
    // bundle has no icon of its own.
    std::optional<QUrl> icon = {};
    // Run on the downloaded archive before it is opened; throws to refuse it,
    // and what it throws ends the run unchanged.
    std::function<void(const std::filesystem::path& archive)> checkArchive = {};
    // For an update: where the replaced copy is kept instead of removed, a
    // free path in its folder. The caller removes it or puts it back.
    std::optional<std::filesystem::path> keepReplacedAt = {};
};

} // namespace pallwick
