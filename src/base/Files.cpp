/*
 * Reads a file through one descriptor, so the type check and the bytes concern the same file even
 * if the path is replaced meanwhile. Failures throw, and FileDescriptor closes the file on the way
 * out.
 */
#include "base/Files.h"

#include "base/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pallwick {
namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

std::string readWholeFile(const std::filesystem::path& path, std::size_t limit)
{
    // O_NONBLOCK: opening a FIFO put where a file is expected must not hang.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        fail(errno, "cannot open " + path.string());
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        fail(errno, "cannot examine " + path.string());
    if (!S_ISREG(info.st_mode))
        fail(EINVAL, "not a regular file: " + path.string());

    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            fail(errno, "cannot read " + path.string());
        }
        if (count == 0)
            return bytes;
        // Counts the bytes really read, not the size reported earlier, so a growing file is caught
        // too. Exactly `limit` bytes still pass.
        if (bytes.size() + std::size_t(count) > limit)
            fail(EFBIG, "too large: " + path.string());
        bytes.append(buffer, std::size_t(count));
    }
}

} // namespace pallwick
