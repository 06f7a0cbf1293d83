/*
 * Creates a uniquely named folder and deletes it with its contents when the object goes. Owner
 * rights are restored before removal, because a folder without write permission would keep its
 * entries from being deleted.
 */
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace pallwick::test {

TemporaryFolder::TemporaryFolder()
    : TemporaryFolder(std::filesystem::temp_directory_path())
{
}

TemporaryFolder::TemporaryFolder(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "pallwick-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

namespace {

// Tests make folders read-only on purpose; give the owner its rights back,
// each folder before its contents are listed.
void restoreOwnerRights(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // is_directory() follows links; skipping them keeps the change of rights inside this tree.
        if (entry.is_directory(error) && !entry.is_symlink(error))
            restoreOwnerRights(entry.path());
    }
}

} // namespace

TemporaryFolder::~TemporaryFolder()
{
    restoreOwnerRights(m_path);
    // The error is dropped, since a destructor must not throw.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

} // namespace pallwick::test
