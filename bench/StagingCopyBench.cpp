// Copying an app bundle into a staging folder against `cp -a` of the same
// bundle: the staging copy may take at most a tenth longer.
#include "install/LocalFileSystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int fileCount = 5'000;
constexpr std::int64_t totalBytes = 500LL * 1000 * 1000;
constexpr int runs = 3;

// Deterministic, incompressible-looking bytes.
struct Random {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

void writeFile(const fs::path& path, std::int64_t size, Random& random, mode_t mode)
{
    std::vector<std::uint64_t> block(8192);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    for (std::int64_t left = size; left > 0;) {
        for (auto& word : block)
            word = random.next();
        const auto chunk = std::size_t(std::min<std::int64_t>(left, std::int64_t(block.size() * 8)));
        if (::write(fd, block.data(), chunk) != ssize_t(chunk)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        left -= std::int64_t(chunk);
    }
    ::close(fd);
}

// Shaped like a real bundle: many small resources in folders of a hundred,
// a few large binaries and frameworks, executables and framework links.
void makeBundle(const fs::path& app)
{
    Random random;
    constexpr int largeCount = 50;
    constexpr int smallCount = fileCount - largeCount;
    std::vector<std::int64_t> sizes;
    std::int64_t smallBytes = 0;
    for (int index = 0; index < smallCount; ++index) {
        sizes.push_back(1024 + std::int64_t(random.next() % (60 * 1024)));
        smallBytes += sizes.back();
    }
    const std::int64_t largeSize = (totalBytes - smallBytes) / largeCount;
    for (int index = 0; index < largeCount; ++index)
        sizes.push_back(
            index + 1 < largeCount ? largeSize : totalBytes - smallBytes - largeSize * (largeCount - 1));

    const fs::path contents = app / "Contents";
    fs::create_directories(contents / "MacOS");
    for (int index = 0; index < fileCount; ++index) {
        fs::path file;
        mode_t mode = 0644;
        if (index < smallCount) {
            const fs::path folder = contents / "Resources" / ("Group" + std::to_string(index / 100));
            fs::create_directories(folder);
            file = folder / ("resource" + std::to_string(index) + ".dat");
        } else if (index < fileCount - 10) {
            const fs::path version
                = contents / "Frameworks" / ("Kit" + std::to_string(index) + ".framework") / "Versions" / "A";
            fs::create_directories(version);
            file = version / "Kit";
            mode = 0755;
            fs::create_directory_symlink("A", version.parent_path() / "Current");
            fs::create_symlink("Versions/Current/Kit", version.parent_path().parent_path() / "Kit");
        } else {
            file = contents / "MacOS" / ("tool" + std::to_string(index));
            mode = 0755;
        }
        writeFile(file, sizes[std::size_t(index)], random, mode);
    }
}

void syncAll(const fs::path& on)
{
    const int fd = ::open(on.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

double seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void copyWithCp(const fs::path& source, const fs::path& destination)
{
    const std::string from = source.native();
    const std::string to = destination.native();
    char* arguments[] = { const_cast<char*>("cp"), const_cast<char*>("-a"), const_cast<char*>(from.c_str()),
        const_cast<char*>(to.c_str()), nullptr };
    pid_t child = 0;
    int status = 0;
    if (::posix_spawnp(&child, "cp", nullptr, nullptr, arguments, environ) != 0
        || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        std::exit(1);
    }
}

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "pallwick-staging-bench-XXXXXX").native();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    const fs::path app = work / "source" / "Demo.app";
    const fs::path applications = work / "Applications";
    fs::create_directories(applications);
    pallwick::LocalFileSystem files(work / "user" / "com.pallwick.launcher");

    std::printf("making %d files, %lld MB, in %s\n", fileCount,
        static_cast<long long>(totalBytes / 1'000'000), work.c_str());
    makeBundle(app);
    syncAll(work);

    // Each run copies into a fresh folder; the copy is removed and flushed
    // untimed, so neither side pays for the other's write-back.
    auto ours = [&] {
        const fs::path staging = files.stagingDirectory(applications);
        const double time = seconds([&] { files.copy(app, staging / "Demo.app"); });
        files.remove(staging);
        syncAll(work);
        return time;
    };
    auto theirs = [&] {
        const fs::path staging = work / "cp-staging";
        fs::create_directory(staging);
        const double time = seconds([&] { copyWithCp(app, staging / "Demo.app"); });
        files.remove(staging);
        syncAll(work);
        return time;
    };

    // One untimed run of each warms the page cache and the directory caches.
    ours();
    theirs();
    double best = std::numeric_limits<double>::max();
    double bestCp = std::numeric_limits<double>::max();
    for (int run = 0; run < runs; ++run) {
        const double mine = ours();
        const double cp = theirs();
        std::printf("run %d: LocalFileSystem::copy %.3f s, cp -a %.3f s\n", run + 1, mine, cp);
        best = std::min(best, mine);
        bestCp = std::min(bestCp, cp);
    }

    files.remove(work);
    std::printf("best: LocalFileSystem::copy %.3f s, cp -a %.3f s\n", best, bestCp);
    std::printf("staging-copy: ratio %.2f (goal 1.1)\n", best / bestCp);
    return 0;
}
