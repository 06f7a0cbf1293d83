#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace pallwick {

// A copy of a catalog app found on disk.
struct InstalledApp {
    std::filesystem::path url;
    QString bundleID;
    // As read from the bundle; absent when the bundle names none.
    std::optional<QString> version;

    bool operator==(const InstalledApp&) const = default;
};

} // namespace pallwick
