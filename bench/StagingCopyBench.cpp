// Copying an app bundle into a staging folder against `cp -a` of the same
// bundle: the staging copy may take at most a tenth longer.
#include "AppShapedBundle.h"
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

// POSIX leaves it to the program to declare environ; copyWithCp passes it on so that cp runs in
// the benchmark's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using pallwick::bench::syncAll;
using Clock = std::chrono::steady_clock;

constexpr int fileCount = 5'000;
constexpr std::int64_t totalBytes = 500LL * 1000 * 1000;
constexpr int runs = 3;

// Only what happens inside work is timed, so callers keep making and removing folders outside the
// callable.
double seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The destination must not exist yet: cp -a would otherwise place the bundle inside it instead of
// creating it under that name. Starting the process and waiting for it count towards the time.
void copyWithCp(const fs::path& source, const fs::path& destination)
{
    const std::string from = source.native();
    const std::string to = destination.native();
    char* arguments[] = { const_cast<char*>("cp"), const_cast<char*>("-a"), const_cast<char*>(from.c_str()),
        const_cast<char*>(to.c_str()), nullptr };
    pid_t child = 0;
    int status = 0;
    // The order of the tests matters: status holds a result only once waitpid has returned this
    // child.
    if (::posix_spawnp(&child, "cp", nullptr, nullptr, arguments, environ) != 0
        || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        std::exit(1);
    }
}

} // namespace

int main()
{
    // mkdtemp overwrites the six X characters in place, so the string must be writable and holds
    // the real path afterwards.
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
    pallwick::bench::makeAppShapedBundle(app, fileCount, totalBytes, "com.pallwick.bench.staging");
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
        // The folder has the same name in each run, so the removal below is what lets the next run
        // start without an old Demo.app.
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
    // The two copies alternate, so a slow spell of the machine tends to weigh on both.
    for (int run = 0; run < runs; ++run) {
        const double mine = ours();
        const double cp = theirs();
        std::printf("run %d: LocalFileSystem::copy %.3f s, cp -a %.3f s\n", run + 1, mine, cp);
        best = std::min(best, mine);
        bestCp = std::min(bestCp, cp);
    }

    files.remove(work);
    std::printf("best: LocalFileSystem::copy %.3f s, cp -a %.3f s\n", best, bestCp);
    // Below 1 the staging copy is the faster one; 1.05 s against 1.00 s prints 1.05 and meets the
    // goal.
    std::printf("staging-copy: ratio %.2f (goal 1.1)\n", best / bestCp);
    return 0;
}
