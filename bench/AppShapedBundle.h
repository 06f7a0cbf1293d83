/*
 * Writes a bundle tree whose generated files get their number, sizes and bytes from the arguments
 * alone, so equal arguments give equal files. One generator runs through the whole build: the
 * small files' sizes are drawn first, then the contents in index order. Adding or moving a draw
 * therefore changes the bytes that follow. Flushing to disk is a separate step that the bundle
 * maker leaves to its caller.
 */
#pragma once

// App bundles for the benchmarks, shaped like real ones and made of
// deterministic, incompressible bytes.

#include "fixtures/SigningFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace pallwick::bench {

namespace fs = std::filesystem;

// Deterministic, incompressible bytes, so zip cannot shrink the archive.
struct Random {
    // Must not be zero: the shifts and xors below would then return zero forever. From a nonzero
    // state they never reach it.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// The parent folder must exist and the file must not, since O_EXCL makes a second write to the
// same path throw. The umask can still clear bits of mode.
inline void writeRandomFile(const fs::path& path, std::int64_t size, Random& random, mode_t mode)
{
    std::vector<std::uint64_t> block(8192);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    for (std::int64_t left = size; left > 0;) {
        // The 64 KiB block is refilled whole even for a short last chunk, so a 1-byte file still
        // advances the generator by 8192 words.
        for (auto& word : block)
            word = random.next();
        const auto chunk = std::size_t(std::min<std::int64_t>(left, std::int64_t(block.size() * 8)));
        if (::write(fd, block.data(), chunk) != ssize_t(chunk)) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path.string());
        }
        left -= std::int64_t(chunk);
    }
    ::close(fd);
}

// Shaped like a real bundle: many small resources in folders of a hundred,
// a few large binaries (frameworks with their usual links, and tools), an
// Info.plist naming the executable.
inline void makeAppShapedBundle(
    const fs::path& app, int fileCount, std::int64_t totalBytes, const std::string& bundleID)
{
    Random random;
    // With fileCount 1000 this gives 10 large files, 2 of them tools, and 990 small ones.
    // fileCount must be at least 100, as largeCount is a divisor below.
    const int largeCount = fileCount / 100;
    const int toolCount = std::max(1, largeCount / 5);
    const int smallCount = fileCount - largeCount;
    std::vector<std::int64_t> sizes;
    std::int64_t smallBytes = 0;
    for (int index = 0; index < smallCount; ++index) {
        // From 1024 to 62463 bytes. totalBytes has to exceed the sum of these, as the large files
        // share what is left.
        sizes.push_back(1024 + std::int64_t(random.next() % (60 * 1024)));
        smallBytes += sizes.back();
    }
    const std::int64_t largeSize = (totalBytes - smallBytes) / largeCount;
    // The last large file takes the division's remainder, so the sizes add up to totalBytes
    // exactly: 10 bytes over three files become 3, 3 and 4. Info.plist and the App script come on
    // top.
    for (int index = 0; index < largeCount; ++index)
        sizes.push_back(
            index + 1 < largeCount ? largeSize : totalBytes - smallBytes - largeSize * (largeCount - 1));

    const fs::path contents = app / "Contents";
    pallwick::test::writeFile(contents / "Info.plist", pallwick::test::infoPlist(bundleID));
    // Has to precede the loop, which puts tools in MacOS without creating that folder.
    pallwick::test::writeFile(contents / "MacOS" / "App", "#!/bin/sh\nexit 0\n");
    fs::permissions(contents / "MacOS" / "App", fs::perms::owner_exec, fs::perm_options::add);
    for (int index = 0; index < fileCount; ++index) {
        fs::path file;
        mode_t mode = 0644;
        if (index < smallCount) {
            const fs::path folder = contents / "Resources" / ("Group" + std::to_string(index / 100));
            fs::create_directories(folder);
            file = folder / ("resource" + std::to_string(index) + ".dat");
        } else if (index < fileCount - toolCount) {
            const fs::path version
                = contents / "Frameworks" / ("Kit" + std::to_string(index) + ".framework") / "Versions" / "A";
            fs::create_directories(version);
            file = version / "Kit";
            mode = 0755;
            // Both link targets are relative, so they still resolve when the bundle is moved. They
            // can be made before the binary they lead to, which is written at the end of this
            // pass.
            fs::create_directory_symlink("A", version.parent_path() / "Current");
            fs::create_symlink("Versions/Current/Kit", version.parent_path().parent_path() / "Kit");
        } else {
            file = contents / "MacOS" / ("tool" + std::to_string(index));
            mode = 0755;
        }
        writeRandomFile(file, sizes[std::size_t(index)], random, mode);
    }
}

// Puts everything written so far on the disk, so one run's writes do not
// slow the next.
inline void syncAll(const fs::path& on)
{
    // Any directory on the target file system will do, since syncfs flushes that whole file
    // system. If it cannot be opened, the flush is skipped silently.
    const int fd = ::open(on.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

} // namespace pallwick::bench
