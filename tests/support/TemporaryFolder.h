#pragma once

#include <filesystem>

namespace pallwick::test {

// A fresh folder under the system's temporary directory, removed with
// everything in it (write bits restored first) when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    // Inside `parent` instead: a test whose copies must not count as being in
    // a temporary folder (the installed-app finder skips those) uses /var/tmp.
    explicit TemporaryFolder(const std::filesystem::path& parent);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

} // namespace pallwick::test
