// An install killed with SIGKILL, at each point of its run and at moments
// picked blindly: the destination always holds a complete, sealed copy (the
// old one or the new one, or none for a fresh install), and the next start's
// sweep leaves no work folder and no mount behind.

#include "fixtures/InstallFixtures.h"

#include "support/LoopbackServer.h"
#include "support/PrivateMounts.h"
#include "support/RunnerProcess.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::names;
using test::Packing;
using test::snapshot;
using test::bundles::Child;
using test::bundles::processUnique;
using test::bundles::waitUntil;
using ::testing::IsEmpty;
using test::RunnerProcess;

const fs::path codesign = PALLWICK_CODESIGN;
const fs::path runnerProgram = PALLWICK_INSTALL_RUNNER;

enum class Left { nothing, oldCopy, newCopy };

const char* leftName(Left left)
{
    switch (left) {
    case Left::nothing:
        return "nothing";
    case Left::oldCopy:
        return "the old copy";
    case Left::newCopy:
        return "the new copy";
    }
    return "?";
}

class InstallCrashTest : public ::testing::Test {
protected:
    InstallCrashTest()
        : m_scratch("/var/tmp")
        , applications(m_scratch / "home" / "Applications")
        , temporaryRoot(test::makeTemporaryRoot(m_scratch.path()))
        , bundleID(processUnique("com.pallwick.tally"))
        , m_identity(test::ShelfIdentity::make(m_scratch / "identity"))
    {
        fs::create_directories(applications);
        m_oldApp = signedApp("1.0");
        m_newApp = signedApp("2.0");
        m_server.server().Get(
            R"(/(slow/)?apps/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
                const std::shared_ptr<const std::string> body = servedArchive(request.matches[2], response);
                if (!body)
                    return;
                // The slow route sends a first part, then nothing until the
                // test is over.
                const std::size_t cut = request.matches[1].length() > 0 ? 64 * 1024 : body->size();
                response.set_content_provider(body->size(), "application/octet-stream",
                    [this, body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        if (offset >= cut)
                            return waitForTheEnd();
                        return sink.write(body->data() + offset, std::min(length, cut - offset));
                    });
            });
        // Ranges with a validator, as a resuming download needs; until
        // m_stallAt is cleared, a whole answer stops there and sends nothing more.
        m_server.server().Get(
            R"(/resumable/apps/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
                const std::shared_ptr<const std::string> body = servedArchive(request.matches[1], response);
                if (!body)
                    return;
                // The ranges are this handler's to answer, as a real server's are.
                const std::string range = request.get_header_value("Range");
                const_cast<httplib::Request&>(request).ranges.clear();
                {
                    const std::lock_guard lock(m_rangesMutex);
                    m_rangesAsked.push_back(range);
                }
                response.set_header("Accept-Ranges", "bytes");
                response.set_header("ETag", "\"tally-2.0\"");
                std::size_t first = 0;
                if (range.starts_with("bytes=") && range.ends_with("-")
                    && request.get_header_value("If-Range") == "\"tally-2.0\"") {
                    first = std::stoull(range.substr(6));
                    response.status = 206;
                    response.set_header("Content-Range",
                        "bytes " + std::to_string(first) + "-" + std::to_string(body->size() - 1) + "/"
                            + std::to_string(body->size()));
                }
                const std::size_t stallAt = m_stallAt;
                response.set_content_provider(body->size() - first, "application/zip",
                    [this, body, first, stallAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        const std::size_t at = first + offset;
                        if (stallAt > 0 && at >= stallAt)
                            return waitForTheEnd();
                        const std::size_t count
                            = std::min({ length, std::size_t(64 * 1024), (stallAt > 0 ? stallAt : body->size()) - at });
                        m_served += count;
                        return sink.write(body->data() + at, count);
                    });
            });
        m_server.start();
    }

    // The archive served as `name`; none, and a 404 answer, for a name the
    // test has not served.
    std::shared_ptr<const std::string> servedArchive(const std::string& name, httplib::Response& response) const
    {
        const auto found = m_archives.find(name);
        if (found != m_archives.end())
            return found->second;
        response.status = 404;
        return nullptr;
    }

    // A stalled answer sends nothing more until the test is over.
    bool waitForTheEnd() const
    {
        while (!m_released)
            std::this_thread::sleep_for(10ms);
        return false;
    }

    ~InstallCrashTest() override
    {
        m_released = true;
        test::endRunningCopies(QString::fromStdString(bundleID));
        // Nothing may stay mounted in the scratch folder, whatever the test did.
        for (const fs::path& point : test::mountsInside(m_scratch.path()))
            test::runProgram("/usr/bin/fusermount3", { "-u", "-z", point.string() }, m_scratch.path());
    }

    fs::path signedApp(const std::string& version)
    {
        const fs::path bundle = m_scratch / "build" / version / "Tally.app";
        test::writeFile(bundle / "Contents" / "Info.plist",
            test::bundles::xmlPlist({ { "CFBundleIdentifier", bundleID }, { "CFBundleExecutable", "Tally" },
                { "CFBundleShortVersionString", version } }));
        const fs::path executable = bundle / "Contents" / "MacOS" / "Tally";
        test::writeFile(executable, test::bundles::quitsOnTerm);
        fs::permissions(executable, fs::perms::owner_all);
        // Enough files that placing them takes a while.
        for (int index = 0; index < 200; ++index)
            test::writeFile(bundle / "Contents" / "Resources" / ("page-" + std::to_string(index) + ".txt"),
                std::string(2000 + index, char('a' + index % 26)) + version);
        fs::create_symlink("page-0.txt", bundle / "Contents" / "Resources" / "First.txt");
        // And bytes that do not compress, so that a download spans many writes.
        std::mt19937 noise(7);
        std::string sounds(3 << 19, '\0');
        std::generate(sounds.begin(), sounds.end(), [&] { return char(noise()); });
        test::writeFile(bundle / "Contents" / "Resources" / "Sounds.bin", sounds + version);
        test::signBundle(codesign, bundle, m_identity.team, m_scratch.path());
        return bundle;
    }

    // Serves the new version; the arguments for the runner to install it.
    std::vector<std::string> arguments(Packing packing, bool update, bool slow = false)
    {
        const std::string name = std::string("Tally-2.0.") + test::packingName(packing);
        const fs::path archive = m_scratch / name;
        if (!fs::exists(archive)) {
            test::pack(m_newApp, packing, archive, m_scratch.path());
            m_archives[name] = std::make_shared<const std::string>(test::readFile(archive));
        }
        std::vector<std::string> result { "--temporary-root", temporaryRoot.string(), "--applications",
            applications.string(), "--registry", (m_scratch / "registry").string(), "--anchors",
            m_identity.root.certificateFile.string(), "--catalog", m_server.url("/catalog.json").toString().toStdString(),
            "--url", m_server.url((slow ? "/slow/apps/" : "/apps/") + name).toString().toStdString(), "--bundle-id",
            bundleID, "--size", std::to_string(fs::file_size(archive)) };
        if (update) {
            result.push_back("--replacing");
            result.push_back(installed().string());
        }
        return result;
    }

    fs::path installed() const { return applications / "Tally.app"; }

    void placeOldCopy()
    {
        fs::remove_all(installed());
        fs::copy(m_oldApp, installed(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    bool sealed(const fs::path& bundle) const { return test::sealedByTeam(bundle, m_identity.anchors()); }

    // What the Applications folder holds: nothing, or one complete, sealed
    // copy, the old or the new; fails the test otherwise.
    std::optional<Left> left() const
    {
        const std::vector<std::string> present = names(applications);
        if (present.empty())
            return Left::nothing;
        if (present != std::vector<std::string> { "Tally.app" } || !sealed(installed())) {
            ADD_FAILURE() << "the Applications folder holds " << ::testing::PrintToString(present)
                          << (sealed(installed()) ? "" : " (not sealed)");
            return std::nullopt;
        }
        const auto now = snapshot(installed());
        if (now == snapshot(m_oldApp))
            return Left::oldCopy;
        if (now == snapshot(m_newApp))
            return Left::newCopy;
        ADD_FAILURE() << "the app in the Applications folder is neither the old nor the new copy";
        return std::nullopt;
    }

    // The next start: sweep, then nothing of the killed run may remain.
    void sweepAndCheck()
    {
        test::RealInstallParts parts({ .temporaryRoot = temporaryRoot,
            .anchors = m_identity.anchors(),
            .locations = { applications.parent_path() / "no system Applications", applications },
            .registry = m_scratch / "registry",
            .catalog = m_server.url("/catalog.json") });
        parts.pipeline.sweep();
        EXPECT_THAT(names(temporaryRoot), IsEmpty());
        EXPECT_THAT(test::mountsInside(temporaryRoot), IsEmpty());
    }

    test::TemporaryFolder m_scratch;
    fs::path applications;
    fs::path temporaryRoot;
    std::string bundleID;

private:
    test::ShelfIdentity m_identity;
    fs::path m_oldApp;
    fs::path m_newApp;
    std::atomic<bool> m_released = false;

protected:
    // For the resumable route: where a whole answer stops (0: nowhere), the
    // bytes of the archive served, and each request's Range field.
    std::atomic<std::size_t> m_stallAt = 0;
    std::atomic<std::size_t> m_served = 0;
    std::mutex m_rangesMutex;
    std::vector<std::string> m_rangesAsked;

private:
    std::map<std::string, std::shared_ptr<const std::string>> m_archives;
    test::LoopbackServer m_server;
};

struct KillPoint {
    const char* name;
    Packing packing;
    bool update;
    const char* hold;
    // Whether an image is attached at that point, for the sweep to detach.
    bool mounted;
    Left expected;
};

void PrintTo(const KillPoint& point, std::ostream* stream)
{
    *stream << point.name;
}

class KillPointTest : public InstallCrashTest, public ::testing::WithParamInterface<KillPoint> { };

TEST_P(KillPointTest, leavesACompleteCopyAndNothingForTheSweep)
{
    const KillPoint& point = GetParam();
    if (point.update)
        placeOldCopy();
    std::unique_ptr<Child> running;
    if (point.hold == std::string("waitingToQuit")) {
        running = std::make_unique<Child>(std::vector<std::string> { (installed() / "Contents" / "MacOS" / "Tally").string() });
        ASSERT_TRUE(waitUntil([&] { return ProcRunningApps().isRunning(QString::fromStdString(bundleID)); }));
    }
    std::vector<std::string> holding = arguments(point.packing, point.update, point.hold == std::string("downloading"));
    holding.insert(holding.end(), { "--hold", point.hold });
    RunnerProcess runner(runnerProgram, holding);

    ASSERT_TRUE(runner.waitFor(std::string("holding ") + point.hold)) << runner.transcript();
    runner.kill();

    EXPECT_EQ(!test::mountsInside(temporaryRoot).empty(), point.mounted);
    const std::optional<Left> now = left();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(*now, point.expected) << "found " << leftName(*now);
    if (running) {
        EXPECT_FALSE(running->status().has_value()) << "the running copy was quit";
    }
    sweepAndCheck();
}

INSTANTIATE_TEST_SUITE_P(Points, KillPointTest,
    ::testing::Values(KillPoint { "downloading", Packing::zip, true, "downloading", false, Left::oldCopy },
        KillPoint { "openedImage", Packing::squashfs, true, "opened", true, Left::oldCopy },
        KillPoint { "openedZip", Packing::zip, true, "opened", false, Left::oldCopy },
        KillPoint { "stagedFromImage", Packing::squashfs, true, "staged", true, Left::oldCopy },
        KillPoint { "waitingToQuit", Packing::zip, true, "waitingToQuit", false, Left::oldCopy },
        KillPoint { "installingUpdate", Packing::squashfs, true, "installing", false, Left::oldCopy },
        KillPoint { "installingFresh", Packing::zip, false, "installing", false, Left::nothing },
        KillPoint { "swappedUpdate", Packing::squashfs, true, "swapped", false, Left::newCopy },
        KillPoint { "swappedFresh", Packing::zip, false, "swapped", false, Left::newCopy }),
    [](const auto& info) { return std::string(info.param.name); });

// Killed partway through a download whose server offers ranges: the bytes on
// disk stay for the next run, which asks only for the rest, and what it puts
// together passes every check of the install.
TEST_F(InstallCrashTest, killedWhileDownloadingIsResumedByTheNextRun)
{
    placeOldCopy();
    const fs::path partials = m_scratch / "cache" / "partial-downloads";
    std::vector<std::string> options = arguments(Packing::zip, true);
    const auto url = std::find(options.begin(), options.end(), "--url") + 1;
    url->replace(url->find("/apps/"), 6, "/resumable/apps/");
    options.insert(options.end(), { "--partials", partials.string() });
    const std::size_t size = std::stoull(*(std::find(options.begin(), options.end(), "--size") + 1));
    ASSERT_GT(size, std::size_t(1) << 20) << "the archive must span several writes";
    m_stallAt = size * 2 / 5;

    // What of the download is on disk: the largest file kept there.
    const auto held = [&] {
        std::uintmax_t largest = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(partials, error))
            largest = std::max(largest, entry.is_regular_file() ? entry.file_size() : 0);
        return largest;
    };
    {
        RunnerProcess first(runnerProgram, options);
        // Bytes are written in pieces of at most 128 KiB: all but the last is on disk.
        ASSERT_TRUE(waitUntil([&] { return held() + 128 * 1024 >= m_stallAt; })) << first.transcript();
        first.kill();
    }
    const std::uintmax_t kept = held();
    EXPECT_EQ(left(), Left::oldCopy);

    m_stallAt = 0;
    m_served = 0;
    RunnerProcess next(runnerProgram, options);
    ASSERT_TRUE(next.waitFor("installed " + installed().string())) << next.transcript();
    EXPECT_EQ(left(), Left::newCopy);
    {
        const std::lock_guard lock(m_rangesMutex);
        ASSERT_FALSE(m_rangesAsked.empty());
        EXPECT_EQ(m_rangesAsked.back(), "bytes=" + std::to_string(kept) + "-");
    }
    EXPECT_EQ(m_served, size - kept) << "only the rest was sent again";
    EXPECT_THAT(names(partials), IsEmpty()) << "nothing is kept once the install is done";
}

// With the temporary root on another volume, the staged copy waits in a
// hidden folder beside the installed app; the sweep takes that away too.
TEST_F(InstallCrashTest, killedWithTheStagedCopyBesideTheAppLeavesNoHiddenFolder)
{
    const auto otherVolume = test::mountTmpfs(temporaryRoot.parent_path(), "64m", "0700");
    if (!otherVolume)
        GTEST_SKIP() << "needs CAP_SYS_ADMIN to mount another volume";
    placeOldCopy();
    std::vector<std::string> holding = arguments(Packing::squashfs, true);
    holding.insert(holding.end(), { "--hold", "staged" });
    RunnerProcess runner(runnerProgram, holding);

    ASSERT_TRUE(runner.waitFor("holding staged")) << runner.transcript();
    runner.kill();

    const std::vector<std::string> present = names(applications);
    ASSERT_EQ(present.size(), 2u) << ::testing::PrintToString(present);
    EXPECT_THAT(present.front(), ::testing::StartsWith(".pallwick-staging-"));
    sweepAndCheck();
    EXPECT_EQ(left(), Left::oldCopy);
}

// Moments picked without looking at the run: any of them may fall inside a
// copy, a sync or the swap itself.
TEST_F(InstallCrashTest, killedAtAnyMomentLeavesTheOldOrTheNewCopy)
{
    std::map<Left, int> outcomes;
    for (const int delay : { 0, 5, 15, 30, 60, 100, 150, 250, 400, 700 }) {
        for (const Packing packing : { Packing::zip, Packing::squashfs }) {
            SCOPED_TRACE(std::string(test::packingName(packing)) + " after " + std::to_string(delay) + " ms");
            placeOldCopy();
            RunnerProcess runner(runnerProgram, arguments(packing, true));
            ASSERT_TRUE(runner.waitFor("phase downloading")) << runner.transcript();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            runner.kill();

            const std::optional<Left> now = left();
            ASSERT_TRUE(now.has_value()) << runner.transcript();
            EXPECT_NE(*now, Left::nothing);
            ++outcomes[*now];
            sweepAndCheck();
        }
    }
    // Not an assertion on timing: only a record of what the moments hit.
    std::cout << "old copy: " << outcomes[Left::oldCopy] << ", new copy: " << outcomes[Left::newCopy] << "\n";
}

} // namespace
} // namespace pallwick
