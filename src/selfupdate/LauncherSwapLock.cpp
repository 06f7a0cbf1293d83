/*
 * Turns a launcher's path into a lock file name in the private runtime folder and takes a
 * non-blocking exclusive flock on it; the returned descriptor carries the lock.
 */
#include "selfupdate/LauncherSwapLock.h"

#include "base/RuntimeFolder.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <optional>

namespace pallwick {

FileDescriptor takeLauncherSwapLock(const std::filesystem::path& bundle)
{
    const std::optional<std::filesystem::path> folder = privateRuntimeFolder();
    if (!folder)
        return {};
    // One lock per launcher path: copies at other paths swap independently.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(bundle.lexically_normal().native()), QCryptographicHash::Sha256);
    const std::filesystem::path file
        = *folder / ("launcher-swap-" + digest.left(12).toHex().toStdString() + ".lock"); // not user text
    // An flock belongs to the open file, so O_CLOEXEC keeps a started program from inheriting it
    // and holding the lock on. O_NONBLOCK keeps the open from hanging on a FIFO.
    FileDescriptor lock(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR));
    struct stat info { };
    if (!lock.valid() || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    return lock;
}

} // namespace pallwick
