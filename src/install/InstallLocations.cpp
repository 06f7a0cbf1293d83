/*
 * Picks the folder for new apps by testing writability through FileSystem, creating the fallback
 * folder only once the primary has been ruled out.
 */
#include "install/InstallLocations.h"

#include "install/FileSystem.h"
#include "install/InstallError.h"

#include <QDir>

namespace pallwick {

InstallLocations InstallLocations::forHome(const std::filesystem::path& home)
{
    return { "/Applications", home / "Applications" };
}

const InstallLocations& InstallLocations::standard()
{
    static const InstallLocations locations = forHome(QDir::homePath().toStdString());
    return locations;
}

std::filesystem::path InstallLocations::directory(FileSystem& files) const
{
    if (files.isWritable(primary))
        return primary;
    // A file or dangling link of that name counts as existing, so nothing is created and the test
    // below refuses it.
    if (!files.exists(fallback)) {
        try {
            files.createDirectory(fallback);
        } catch (const std::exception&) {
            // Answered by the writability test below.
        }
    }
    if (files.isWritable(fallback))
        return fallback;
    throw InstallError(InstallError::notWritable);
}

} // namespace pallwick
