/*
 * Makes tmpfs and bind mounts that stay invisible outside the test process. Both makers first go
 * through privateMounts(), then return an owner whose destructor detaches the mount, or null on
 * failure.
 */
#include "support/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>

namespace pallwick::test {

namespace fs = std::filesystem;

bool privateMounts()
{
    // Evaluated once, so a failure is remembered too. Marking the whole tree private stops later
    // mounts from propagating back to the original namespace.
    static const bool ready
        = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}

Mounted::Mounted(fs::path point)
    : m_point(std::move(point))
{
}

Mounted::~Mounted()
{
    ::umount2(m_point.c_str(), MNT_DETACH);
}

std::unique_ptr<Mounted> mountTmpfs(const fs::path& point, const std::string& size, const std::string& mode)
{
    fs::create_directories(point);
    const std::string options = "size=" + size + ",mode=" + mode;
    if (!privateMounts() || ::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return nullptr;
    return std::make_unique<Mounted>(point);
}

std::unique_ptr<Mounted> bindMount(const fs::path& source, const fs::path& point, bool readOnly)
{
    fs::create_directories(point);
    if (!privateMounts() || ::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return nullptr;
    auto mounted = std::make_unique<Mounted>(point);
    // A bind mount ignores the read-only flag when it is made, so a remount has to set it. If that
    // fails, `mounted` detaches the mount on return.
    if (readOnly && ::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return nullptr;
    return mounted;
}

} // namespace pallwick::test
