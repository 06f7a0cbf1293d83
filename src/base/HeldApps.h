#pragma once

#include <QString>

#include <filesystem>
#include <set>

namespace pallwick {

// The apps the user keeps at the version they have, by bundle identifier,
// in the launcher's settings file, which the window and the command line
// share. Each call reads or writes the file, so what another process changed
// is seen at the next read. Main thread only.
class HeldApps {
public:
    explicit HeldApps(std::filesystem::path settingsFile);

    std::set<QString> identifiers() const;
    // False when the settings could not be written.
    bool setHeld(const QString& bundleID, bool held);

private:
    std::filesystem::path m_file;
};

} // namespace pallwick
