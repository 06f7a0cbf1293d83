#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace pallwick::test {

// Root may write whatever the mode bits say, so tests deny writing with
// read-only mounts, and fill disks with small ones. They live in a mount
// namespace of the test process (made on first use) and vanish with it,
// even when a test dies halfway. Every call answers false or nothing when
// the system does not allow that (no CAP_SYS_ADMIN).
bool privateMounts();

// A mount made here, detached when the object goes.
class Mounted {
public:
    explicit Mounted(std::filesystem::path point);
    ~Mounted();
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    const std::filesystem::path& point() const { return m_point; }

private:
    std::filesystem::path m_point;
};

// A tmpfs of `size` ("64k", "1m") at `point`, made when missing.
std::unique_ptr<Mounted> mountTmpfs(
    const std::filesystem::path& point, const std::string& size, const std::string& mode = "0755");

// `source` seen again at `point` (made when missing), read-only if asked.
std::unique_ptr<Mounted> bindMount(
    const std::filesystem::path& source, const std::filesystem::path& point, bool readOnly);

} // namespace pallwick::test
