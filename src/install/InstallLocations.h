#pragma once

#include <filesystem>

namespace pallwick {

class FileSystem;

// The two Applications folders and the choice between them.
struct InstallLocations {
    std::filesystem::path primary;
    std::filesystem::path fallback;

    // "/Applications", then the user's own "Applications" folder. Built once,
    // on first use.
    static const InstallLocations& standard();
    // The standard pair for a given home folder.
    static InstallLocations forHome(const std::filesystem::path& home);

    // The folder to install a new app into: the primary when writable, else
    // the fallback (made first when missing). Throws InstallError::notWritable
    // when neither can be written.
    std::filesystem::path directory(FileSystem& files) const;

    friend bool operator==(const InstallLocations&, const InstallLocations&) = default;
};

} // namespace pallwick
