#pragma once

#include "install/FileSystem.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace pallwick::BundleChecks {

// The one app bundle with this identifier in an opened archive (the expanded
// zip or the mount point), looking at the top level and one folder down,
// never inside a bundle. Throws InstallError: appNotFound, wrongApp (only
// bundles of other apps), moreThanOneApp, unsafeContents (a link named like a
// bundle and no real match).
std::filesystem::path findApp(
    const QString& bundleID, const std::filesystem::path& root, const FileSystem& files);

// Refuses a bundle that is a link or not a folder, or that holds a device,
// pipe or socket, a ".." path component, or a link whose text is empty,
// absolute, starts with "~" or climbs with "..": InstallError::unsafeContents.
// A bundle that cannot be walked: InstallError::couldNotOpen.
void scan(const std::filesystem::path& app, const FileSystem& files);

// CFBundleIdentifier of the bundle's Info.plist (XML or binary) when it is
// text; absent when Contents or Info.plist is a link or anything cannot be read.
std::optional<QString> bundleID(const std::filesystem::path& bundle, const FileSystem& files);

// CFBundleShortVersionString of the bundle's Info.plist when it is text,
// read as bundleID() reads the identifier.
std::optional<QString> version(const std::filesystem::path& bundle, const FileSystem& files);

} // namespace pallwick::BundleChecks
