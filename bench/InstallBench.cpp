// Installing a signed 500 MB, 5,000-file app from a loopback server with the
// real install pipeline, from a zip file and from a squashfs image, against
// the same work done by the standard tools in one shell script: curl, unzip
// or squashfuse, cp -a into a staging folder, sha256sum over the staged copy
// (standing in for the signature check), sync, mv, unmount and clean up.
// The install should take at most nine tenths as long: a zip is expanded
// straight into the staging folder and never copied again. Also measures the pipeline's
// peak memory for a small app and the big one: the archive is streamed, never
// held, so its size should not show.
#include "AppShapedBundle.h"
#include "fixtures/InstallFixtures.h"

#include "install/InstallError.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pallwick::bench::makeAppShapedBundle;
using pallwick::bench::syncAll;
using pallwick::test::mountsInside;
using pallwick::test::Packing;
using Clock = std::chrono::steady_clock;

constexpr int runs = 3;
constexpr const char* bundleName = "Demo.app";
constexpr const char* bundleID = "com.pallwick.bench.demo";

struct AppSize {
    const char* name;
    const char* label;
    int fileCount;
    std::int64_t totalBytes;
};

constexpr AppSize smallApp { "small", "50 MB app", 500, 50LL * 1000 * 1000 };
// As large as the big app in as few files as the small one: tells growth
// with the bytes of an archive from growth with its number of files.
constexpr AppSize fewFilesApp { "few-files", "500 MB app of 500 files", 500, 500LL * 1000 * 1000 };
constexpr AppSize bigApp { "big", "500 MB app", 5'000, 500LL * 1000 * 1000 };

// The tools' side: one script, its paths as arguments. Each step leaves a
// time stamp so a miss can be traced to a step.
constexpr const char* toolScript = R"script(set -eu
work=$1 url=$2 packing=$3 applications=$4 name=$5 stamps=$6
stamp() { echo "$1 $(date +%s%N)" >> "$stamps"; }
stamp start
mkdir "$work"
curl --silent --fail --output "$work/download" "$url"
stamp download
if [ "$packing" = zip ]; then
    mkdir "$work/unzipped"
    unzip -q "$work/download" -d "$work/unzipped"
    source="$work/unzipped/$name"
else
    mkdir "$work/mnt"
    squashfuse "$work/download" "$work/mnt"
    source="$work/mnt/$name"
fi
stamp open
mkdir "$work/staging"
cp -a "$source" "$work/staging/"
stamp copy
find "$work/staging/$name" -type f -exec sha256sum {} + > /dev/null
stamp hash
sync
stamp sync
mv "$work/staging/$name" "$applications/$name"
stamp move
if [ "$packing" = squashfs ]; then
    fusermount3 -u "$work/mnt"
fi
rm -rf "$work"
stamp clean
)script";

// What a placed copy must hold: the signed bundle's files, links and bytes.
struct TreeSummary {
    std::int64_t files = 0;
    std::int64_t links = 0;
    std::int64_t bytes = 0;
    bool operator==(const TreeSummary&) const = default;
};

TreeSummary summarize(const fs::path& root)
{
    TreeSummary summary;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink())
            ++summary.links;
        else if (entry.is_regular_file()) {
            ++summary.files;
            summary.bytes += std::int64_t(entry.file_size());
        }
    }
    return summary;
}

// Set when a signal asks the benchmark to stop: the pipeline honours it at
// its check points, the tools' script is ended, and the run unwinds through
// the normal clean-up.
std::stop_source stopping;
std::atomic<int> stopSignal { 0 };
std::atomic<pid_t> scriptGroup { 0 };

void throwIfStopping()
{
    if (stopping.stop_requested())
        throw std::runtime_error("stopped by signal " + std::to_string(stopSignal.load()));
}

// A script runs in a process group of its own, so that a stop ends every
// tool it started.
int spawnAndWait(const std::vector<std::string>& arguments, bool script = false)
{
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (script) {
        ::posix_spawnattr_setpgroup(&attributes, 0);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;
    if (script) {
        scriptGroup = child;
        if (stopping.stop_requested())
            ::kill(-child, SIGTERM);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (script)
        scriptGroup = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Best effort: nothing of the benchmark stays mounted or on disk.
void removeScratch(const fs::path& scratch)
{
    std::vector<fs::path> mounts = mountsInside(scratch);
    std::reverse(mounts.begin(), mounts.end());
    for (const fs::path& point : mounts)
        spawnAndWait({ "/usr/bin/fusermount3", "-u", "-z", point.string() });
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// A signal stops the run through a pipe read by a thread of its own, which
// can do what a handler may not. Handlers, unlike a blocked signal mask, are
// not inherited by the tools that the benchmark and the pipeline start.
int signalPipe[2] = { -1, -1 };

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void stopOnSignal(const fs::path& scratch)
{
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    std::thread([scratch] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) != 1)
            return;
        std::fprintf(stderr, "stopping on signal %d\n", int(number));
        stopSignal = number;
        stopping.request_stop();
        if (const pid_t group = scriptGroup; group > 0)
            ::kill(-group, SIGTERM);
        // A run unwinds within seconds; one stuck in a tool gets this long
        // before its scratch is taken from under it.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::fprintf(stderr, "the benchmark did not stop; cleaning up %s\n", scratch.c_str());
        removeScratch(scratch);
        ::_exit(128 + number);
    }).detach();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    for (int number : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(number, &action, nullptr);
}

// Serves files streamed from disk, so the benchmark's memory holds none of
// them. One worker thread, one request per connection: each new worker would
// keep its buffer in a malloc arena of its own, and the process's resident
// memory would creep from run to run for reasons that are not the pipeline's.
class ArchiveServer {
public:
    explicit ArchiveServer(std::map<std::string, fs::path> files)
        : m_files(std::move(files))
    {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(1); };
        m_server.set_keep_alive_max_count(1);
        m_server.Get(R"(/archives/([A-Za-z0-9.-]+))",
            [this](const httplib::Request& request, httplib::Response& response) {
                const auto found = m_files.find(request.matches[1]);
                const int fd
                    = found == m_files.end() ? -1 : ::open(found->second.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    response.status = 404;
                    return;
                }
                const auto size = std::size_t(fs::file_size(found->second));
                auto buffer = std::make_shared<std::vector<char>>(256 << 10);
                response.set_content_provider(
                    size, "application/octet-stream",
                    [fd, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        const ssize_t got
                            = ::pread(fd, buffer->data(), std::min(length, buffer->size()), off_t(offset));
                        return got > 0 && sink.write(buffer->data(), std::size_t(got));
                    },
                    [fd](bool) { ::close(fd); });
            });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("the loopback server could not bind");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~ArchiveServer()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& name) const { return base() + "/archives/" + name; }

private:
    std::map<std::string, fs::path> m_files;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// The high-water mark of this process's resident memory, in KiB; writing 5
// to clear_refs resets it to the current resident size.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::int64_t peakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stoll(line.substr(6));
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

double mebibytes(std::int64_t kibibytes)
{
    return double(kibibytes) / 1024.0;
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One timed run with the time of each of its steps, in order.
struct Timing {
    double total = 0;
    struct Step {
        std::string name;
        double seconds = 0;
        // The high-water mark of resident memory at the step's end, when known.
        std::int64_t peakKiB = 0;
    };
    std::vector<Step> steps;
    std::int64_t peakKiB = 0;
    // Resident memory when the run started.
    std::int64_t startKiB = 0;
};

std::string describeSteps(const Timing& timing)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    for (const Timing::Step& step : timing.steps) {
        text << (text.tellp() > 0 ? ", " : "") << step.name << ' ' << step.seconds;
        if (step.peakKiB > 0)
            text << " (" << mebibytes(step.peakKiB) << " MiB)";
    }
    return text.str();
}

struct Served {
    std::string url;
    std::int64_t size;
};

pallwick::test::ShelfIdentity makeIdentity(const fs::path& folder)
{
    fs::create_directories(folder);
    return pallwick::test::ShelfIdentity::make(folder);
}

class Bench {
public:
    explicit Bench(const fs::path& scratch)
        : m_scratch(scratch)
        , m_applications(scratch / "Applications")
        , m_identity(makeIdentity(scratch / "identity"))
    {
        fs::create_directories(m_applications);
        fs::create_directories(scratch / "registry");
        pallwick::test::writeFile(scratch / "install.sh", toolScript);
    }

    // Makes, signs and packs an app of the given size both ways.
    void prepare(const AppSize& size)
    {
        const fs::path bundle = m_scratch / "source" / size.name / bundleName;
        makeAppShapedBundle(bundle, size.fileCount, size.totalBytes, bundleID);
        throwIfStopping();
        pallwick::test::signBundle(PALLWICK_CODESIGN, bundle, m_identity.team, m_scratch);
        m_expected[size.name] = summarize(bundle);
        m_sealBytes[size.name]
            = std::int64_t(fs::file_size(bundle / "Contents" / "_CodeSignature" / "CodeResources"));
        fs::create_directories(m_scratch / "archives");
        for (Packing packing : { Packing::zip, Packing::squashfs }) {
            throwIfStopping();
            const std::string name = std::string(size.name) + "." + pallwick::test::packingName(packing);
            pallwick::test::pack(bundle, packing, m_scratch / "archives" / name, m_scratch);
            m_archiveFiles[name] = m_scratch / "archives" / name;
        }
        fs::remove_all(bundle.parent_path());
    }

    void serve()
    {
        m_server.emplace(m_archiveFiles);
        m_parts
            = std::make_unique<pallwick::test::RealInstallParts>(pallwick::test::RealInstallParts::Options {
                .temporaryRoot = pallwick::test::makeTemporaryRoot(m_scratch),
                .anchors = m_identity.anchors(),
                .locations = { m_scratch / "no-system-apps", m_applications },
                .registry = m_scratch / "registry",
                .catalog = QUrl(QString::fromStdString(m_server->base() + "/catalog.json")),
            });
    }

    const std::map<std::string, fs::path>& archives() const { return m_archiveFiles; }
    std::int64_t sealBytes(const AppSize& size) const { return m_sealBytes.at(size.name); }

    Timing ours(const AppSize& size, Packing packing)
    {
        const Served archive = served(size, packing);
        const pallwick::InstallRequest request { QStringLiteral("Demo"), QString::fromLatin1(bundleID),
            QUrl(QString::fromStdString(archive.url)), archive.size, std::nullopt, std::nullopt };

        // Each phase's start, as the pipeline reports it; progress may come
        // from the downloader's thread.
        std::mutex mutex;
        struct Mark {
            pallwick::InstallPhase::Kind kind;
            Clock::time_point at;
            std::int64_t peakKiB;
        };
        std::vector<Mark> phases;
        const auto report = [&](const pallwick::InstallPhase& phase) {
            const auto now = Clock::now();
            const std::lock_guard lock(mutex);
            if (phases.empty() || phases.back().kind != phase.kind())
                phases.push_back({ phase.kind(), now, peakMemoryKiB() });
        };

        resetPeakMemory();
        const std::int64_t startKiB = peakMemoryKiB();
        const auto start = Clock::now();
        fs::path installed;
        try {
            installed = m_parts->pipeline.run(
                request, report, [] { return false; }, stopping.get_token());
        } catch (const pallwick::InstallError& error) {
            throw std::runtime_error(std::string("the pipeline failed: ") + pallwick::caseName(error.kind()));
        }
        const auto end = Clock::now();

        Timing timing;
        timing.peakKiB = peakMemoryKiB();
        timing.startKiB = startKiB;
        timing.total = secondsBetween(start, end);
        Clock::time_point previous = start;
        std::string previousName = "start";
        for (const Mark& mark : phases) {
            if (previousName != "start")
                timing.steps.push_back({ previousName, secondsBetween(previous, mark.at), mark.peakKiB });
            previous = mark.at;
            previousName = pallwick::caseName(mark.kind);
        }
        timing.steps.push_back({ previousName + "+cleanup", secondsBetween(previous, end), timing.peakKiB });

        if (installed != m_applications / bundleName)
            throw std::runtime_error("the pipeline installed at " + installed.string());
        finish(size);
        if (const auto left = fs::directory_iterator(m_scratch / "user-tmp" / "com.pallwick.launcher");
            left != fs::directory_iterator())
            throw std::runtime_error("the pipeline left " + left->path().string());
        return timing;
    }

    Timing tools(const AppSize& size, Packing packing)
    {
        const Served archive = served(size, packing);
        const fs::path stamps = m_scratch / "stamps.txt";
        fs::remove(stamps);
        const auto start = Clock::now();
        throwIfStopping();
        const int status = spawnAndWait(
            { "/bin/sh", (m_scratch / "install.sh").string(), (m_scratch / "tools-work").string(),
                archive.url, pallwick::test::packingName(packing), m_applications.string(), bundleName,
                stamps.string() },
            true);
        const auto end = Clock::now();
        if (status != 0)
            throw std::runtime_error("the tools' script failed with " + std::to_string(status));

        Timing timing;
        timing.total = secondsBetween(start, end);
        std::ifstream lines(stamps);
        std::string name;
        std::string previousName;
        long long nanoseconds = 0;
        long long previous = 0;
        while (lines >> name >> nanoseconds) {
            if (!previousName.empty())
                timing.steps.push_back({ name, double(nanoseconds - previous) / 1e9 });
            previousName = name;
            previous = nanoseconds;
        }
        finish(size);
        if (fs::exists(m_scratch / "tools-work"))
            throw std::runtime_error("the tools' script left its work folder");
        return timing;
    }

private:
    Served served(const AppSize& size, Packing packing) const
    {
        const std::string name = std::string(size.name) + "." + pallwick::test::packingName(packing);
        return { m_server->url(name), std::int64_t(fs::file_size(m_archiveFiles.at(name))) };
    }

    // Checks the placed copy and removes it, untimed, flushing the removal so
    // that neither side pays for the other's write-back.
    void finish(const AppSize& size)
    {
        const fs::path placed = m_applications / bundleName;
        if (!fs::is_directory(placed) || summarize(placed) != m_expected.at(size.name))
            throw std::runtime_error("the placed copy differs from the signed app");
        if (!mountsInside(m_scratch).empty())
            throw std::runtime_error("an image is still mounted");
        fs::remove_all(placed);
        syncAll(m_scratch);
    }

    fs::path m_scratch;
    fs::path m_applications;
    pallwick::test::ShelfIdentity m_identity;
    std::map<std::string, TreeSummary> m_expected;
    std::map<std::string, std::int64_t> m_sealBytes;
    std::map<std::string, fs::path> m_archiveFiles;
    std::optional<ArchiveServer> m_server;
    std::unique_ptr<pallwick::test::RealInstallParts> m_parts;
};

int benchmark(const fs::path& scratch)
{
    Bench bench(scratch);
    for (const AppSize& size : { smallApp, fewFilesApp, bigApp }) {
        const auto start = Clock::now();
        bench.prepare(size);
        std::printf("made, signed and packed the %s app (%d files, %lld MB, a seal of %lld KB) in %.1f s\n",
            size.name, size.fileCount, static_cast<long long>(size.totalBytes / 1'000'000),
            static_cast<long long>(bench.sealBytes(size) / 1000), secondsBetween(start, Clock::now()));
    }
    for (const auto& [name, file] : bench.archives())
        std::printf("  %s: %lld bytes\n", name.c_str(), static_cast<long long>(fs::file_size(file)));
    syncAll(scratch);
    bench.serve();

    // The smaller apps first, before the big one has been in this process,
    // so that their peaks cannot be what it left in the heap; after one run
    // that brings in what every run needs once (libraries, arenas).
    bench.ours(smallApp, Packing::zip);
    const auto peakOf = [&](const AppSize& size) {
        std::int64_t peak = 0;
        for (Packing packing : { Packing::zip, Packing::squashfs }) {
            const Timing timing = bench.ours(size, packing);
            peak = std::max(peak, timing.peakKiB);
            std::printf("%s, %s: pipeline %.2f s, peak memory %.1f MiB (%.1f MiB at start)\n  pipeline: %s\n",
                size.label, pallwick::test::packingName(packing), timing.total, mebibytes(timing.peakKiB),
                mebibytes(timing.startKiB), describeSteps(timing).c_str());
        }
        return peak;
    };
    const std::int64_t smallPeak = peakOf(smallApp);
    peakOf(fewFilesApp);

    std::int64_t bigPeak = 0;
    double worstRatio = 0;
    for (Packing packing : { Packing::zip, Packing::squashfs }) {
        const char* packingName = pallwick::test::packingName(packing);
        std::optional<Timing> bestOurs;
        std::optional<Timing> bestTools;
        for (int run = 1; run <= runs; ++run) {
            const Timing mine = bench.ours(bigApp, packing);
            const Timing theirs = bench.tools(bigApp, packing);
            bigPeak = std::max(bigPeak, mine.peakKiB);
            // Side by side in one round, so a busy machine weighs on both alike.
            std::printf("500 MB app, %s, run %d: pipeline %.2f s (peak memory %.1f MiB, %.1f MiB at start), "
                        "tools %.2f s, ratio %.2f\n",
                packingName, run, mine.total, mebibytes(mine.peakKiB), mebibytes(mine.startKiB),
                theirs.total, mine.total / theirs.total);
            std::printf("  pipeline: %s\n  tools:    %s\n", describeSteps(mine).c_str(),
                describeSteps(theirs).c_str());
            if (!bestOurs || mine.total < bestOurs->total)
                bestOurs = mine;
            if (!bestTools || theirs.total < bestTools->total)
                bestTools = theirs;
        }
        const double ratio = bestOurs->total / bestTools->total;
        worstRatio = std::max(worstRatio, ratio);
        std::printf("500 MB app, %s, best of %d: pipeline %.2f s, tools %.2f s, ratio %.2f\n", packingName,
            runs, bestOurs->total, bestTools->total, ratio);
    }

    std::printf("install peak memory: 50 MB app %.1f MiB, 500 MB app %.1f MiB (goal: no growth)\n",
        mebibytes(smallPeak), mebibytes(bigPeak));
    std::printf("install: ratio %.2f (goal 0.9)\n", worstRatio);
    return 0;
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string pattern = "/var/tmp/pallwick-install-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    stopOnSignal(scratch);
    int result = 1;
    try {
        result = benchmark(scratch);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install benchmark failed: %s\n", error.what());
    }
    removeScratch(scratch);
    return stopSignal ? 128 + stopSignal : result;
}
