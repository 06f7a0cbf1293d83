// Installs, updates and uninstalls with every real part: apps signed at test
// time by the real signing tool, packed as zip files and squashfs images,
// served over loopback HTTP, opened with the system's tools, checked with
// the real verifier, running as real processes, placed and trashed on disk.

#include "fixtures/InstallFixtures.h"

#include "install/InstallError.h"
#include "install/Uninstaller.h"
#include "workspace/WorkspaceAppFinder.h"
#include "support/LoopbackServer.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <QCryptographicHash>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pallwick {

// Builds a small signed app, serves it, hands it to the real pipeline and compares what lies on
// disk before and after. InstallEndToEndTest holds what the tests share: signedApp() builds a
// bundle, serve() packs it and returns the request, and run() or failure() passes that to the
// pipeline from parts() while recording phases and questions. The app is a script that writes its
// version to a marker file, so starts() shows which copies ran and in what order. GoingBackTest
// adds a folder for replaced copies and the way back to them. Settings such as quitTimeout and
// keptCopies must be in place before parts() first runs, and dropAt before the download starts.
void PrintTo(const InstallPhase& phase, std::ostream* stream)
{
    *stream << caseName(phase.kind());
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::names;
using test::Packing;
using test::snapshot;
using test::bundles::Child;
using test::bundles::processUnique;
using test::bundles::waitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const fs::path codesign = PALLWICK_CODESIGN;
const fs::path varTmp = "/var/tmp";

// An empty trap makes the shell ignore TERM, while 'exit 0' makes it end with a clean status. The
// shell runs the trap once the current sleep returns, so a polite quit takes up to about a tenth
// of a second. The marker path stands in single quotes and so must not contain one.
std::string appScript(const fs::path& marker, const std::string& version, bool ignoresTerm)
{
    // Notes each start, so a test can tell which copy was opened.
    return "#!/bin/sh\necho " + version + " >> '" + marker.string() + "'\ntrap "
        + (ignoresTerm ? "''" : "'exit 0'") + " TERM\nwhile :; do sleep 0.1; done\n";
}

// A xorshift generator with a fixed seed gives the same bytes for the same size on each call, yet
// they hardly compress, so an archive stays about as large as its payload. The seed must not be
// zero, because the shifts would then yield zeros for ever.
std::string randomBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [state = 0x2545F491u]() mutable {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return char(state);
    });
    return bytes;
}

// The executable name must match the file signedApp() writes under Contents/MacOS, and the ID is
// what the running and registry lookups go by.
std::string infoPlist(const std::string& bundleID, const std::string& version)
{
    return test::bundles::xmlPlist({ { "CFBundleIdentifier", bundleID }, { "CFBundleExecutable", "Tally" },
        { "CFBundleShortVersionString", version }, { "CFBundleName", "Tally" } });
}

// The phase cases a run reported, downloads folded into one.
std::vector<InstallPhase::Kind> kinds(const std::vector<InstallPhase>& phases)
{
    std::vector<InstallPhase::Kind> result;
    for (const InstallPhase& phase : phases) {
        // Only neighbours are folded: downloading, downloading, opening becomes downloading,
        // opening, while a phase that came back later would show up a second time.
        if (result.empty() || result.back() != phase.kind())
            result.push_back(phase.kind());
    }
    return result;
}

class InstallEndToEndTest : public ::testing::Test {
protected:
    // Members are set up in the order they are declared, not as listed here, so m_scratch and home
    // must stay declared ahead of the paths and variables built from them. The server starts last,
    // once its handler is in place.
    InstallEndToEndTest()
        : m_scratch(varTmp)
        , home(m_scratch / "home")
        , applications(home / "Applications")
        , temporaryRoot(test::makeTemporaryRoot(m_scratch.path()))
        , bundleID(processUnique("com.pallwick.tally"))
        , marker(m_scratch / "starts.txt")
        , m_identity(test::ShelfIdentity::make(m_scratch / "identity"))
        , m_home("HOME", home.string())
        , m_dataHome("XDG_DATA_HOME", (home / ".local" / "share").string())
    {
        fs::create_directories(applications);
        m_server.server().Get(R"(/apps/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            // The server answers on threads of its own and the map has no lock, so serve() has to
            // add an archive before a request for it can arrive.
            const auto found = m_archives.find(request.matches[1]);
            if (found == m_archives.end()) {
                response.status = 404;
                return;
            }
            // Served as a real server does, with ranges and a validator; the
            // first answer may drop partway when a test says so.
            const std::string bytes = found->second;
            // The count goes up only when dropAt is set, because the left side is tested first.
            // The first answer then sees 0 and drops; the second sees 1 and is sent whole.
            const bool drop = dropAt > 0 && answers++ == 0;
            // The tag comes from the content, so it stays the same between the dropped answer and
            // the resumed one, and a client can tell that both belong to one archive.
            response.set_header("ETag", "\"" + std::to_string(std::hash<std::string>()(bytes)) + "\"");
            response.set_header("Accept-Ranges", "bytes");
            // The provider is called after the handler has returned, so it holds its own copy of
            // the bytes and of the drop decision.
            response.set_content_provider(bytes.size(), "application/octet-stream",
                [this, bytes, drop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The cut is a position in the whole archive. With 1,000,000 bytes and a share
                    // of 0.4, sending stops at 400,000.
                    const std::size_t cut = drop ? std::size_t(double(bytes.size()) * dropAt) : bytes.size();
                    // Returning false breaks the connection off although the full length was
                    // announced, so the client sees a body that ends too soon.
                    if (offset >= cut)
                        return false;
                    // The check above keeps cut - offset from wrapping below zero. With a cut at
                    // 400,000, six full pieces of 65,536 bytes bring the offset to 393,216, and
                    // the last piece is 6,784 bytes.
                    const std::size_t count = std::min({ length, std::size_t(64 * 1024), cut - offset });
                    served += std::int64_t(count);
                    return sink.write(bytes.data() + offset, count);
                });
        });
        m_server.start();
    }

    // A copy the pipeline reopened belongs to no Child in the test, so it is ended here by its
    // bundle ID. This runs before the members go, while the scratch folder still exists.
    ~InstallEndToEndTest() override { test::endRunningCopies(QString::fromStdString(bundleID)); }

    // A signed Tally.app of the given version, in a folder of its own.
    fs::path signedApp(
        const std::string& version, bool ignoresTerm = false, const std::string& id = {}, std::size_t payload = 0)
    {
        // The build folder is named after the version alone, so a second call with the same
        // version replaces the bundle the first one returned.
        const fs::path bundle = m_scratch / "build" / version / "Tally.app";
        fs::remove_all(bundle.parent_path());
        test::writeFile(bundle / "Contents" / "Info.plist", infoPlist(id.empty() ? bundleID : id, version));
        const fs::path executable = bundle / "Contents" / "MacOS" / "Tally";
        test::writeFile(executable, appScript(marker, version, ignoresTerm));
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        test::writeFile(bundle / "Contents" / "Resources" / "Ledger.txt", "ledger " + version + "\n");
        // The target is relative, so the link still points inside the bundle after the bundle is
        // copied or moved. It also gives snapshots and the seal a link to cover.
        fs::create_symlink("Ledger.txt", bundle / "Contents" / "Resources" / "Current.txt");
        if (payload > 0)
            test::writeFile(bundle / "Contents" / "Resources" / "Atlas.bin", randomBytes(payload));
        // Signing comes last, because a file written or changed afterwards would no longer match
        // the seal.
        test::signBundle(codesign, bundle, m_identity.team, m_scratch.path());
        return bundle;
    }

    // Packs the bundle and serves it; returns the request for it.
    InstallRequest serve(const fs::path& bundle, Packing packing, std::optional<InstalledApp> replacing = {})
    {
        // The version folder and the packing form the archive's name, so serving the same pair
        // again replaces the earlier archive under the same URL.
        const std::string name = bundle.parent_path().filename().string() + "." + test::packingName(packing);
        const fs::path archive = m_scratch / name;
        test::pack(bundle, packing, archive, m_scratch.path());
        m_archives[name] = test::readFile(archive);
        // The request states the archive's true size and the fixture's own bundle ID, whatever ID
        // the bundle carries. Tests that need a wrong size, a pin or another version change the
        // request afterwards.
        return { "Tally", QString::fromStdString(bundleID), m_server.url("/apps/" + name),
            qint64(fs::file_size(archive)), std::move(replacing), std::nullopt };
    }

    // The SHA-256 of the archive a request was made for.
    QByteArray pinOf(const InstallRequest& request) const
    {
        // The archive is found by the last part of the download URL; at() throws if serve() did
        // not make this request.
        const std::string& bytes = m_archives.at(request.download.path().section(u'/', -1).toStdString());
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    }

    // An installed copy: a signed bundle placed where an earlier install
    // (or the user) put it.
    InstalledApp installedCopy(const fs::path& folder, bool ignoresTerm = false)
    {
        const fs::path bundle = signedApp("1.0", ignoresTerm);
        fs::create_directories(folder);
        // Links are copied as links. If they were followed, Current.txt would become a second
        // plain file and the copy would no longer be the bundle that was signed.
        fs::copy(bundle, folder / "Tally.app", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return { folder / "Tally.app", QString::fromStdString(bundleID), QStringLiteral("1.0") };
    }

    // Built on first use rather than in the constructor, so that a test body or a derived fixture
    // can still change the settings. Later calls return the same parts, and a setting changed
    // after the first call does not rebuild them.
    test::RealInstallParts& parts()
    {
        if (!m_parts) {
            // Nothing here creates the first location, so a fresh install is expected in the
            // second, the Applications folder of the test's home.
            m_parts = std::make_unique<test::RealInstallParts>(test::RealInstallParts::Options {
                .temporaryRoot = temporaryRoot,
                .anchors = m_identity.anchors(),
                .locations = { home / "no system Applications", applications },
                .registry = home / ".local" / "share" / "applications",
                .catalog = m_server.url("/catalog.json"),
                .quitTimeout = quitTimeout,
                .keptCopies = keptCopies,
            });
        }
        return *m_parts;
    }

    // Phases and questions pile up over several runs; a test that looks at the second run alone
    // has to clear them in between. The answer is what the pipeline gets whenever it asks.
    fs::path run(const InstallRequest& request, bool answer = true)
    {
        return parts().pipeline.run(
            request, [this](const InstallPhase& phase) { phases.push_back(phase); },
            [this, answer] {
                ++questions;
                return answer;
            },
            {});
    }

    // Turns the expected exception into a value to compare. An exception of another type passes
    // through and fails the test by itself.
    InstallError::Kind failure(const InstallRequest& request, bool answer = true)
    {
        try {
            run(request, answer);
        } catch (const InstallError& error) {
            return error.kind();
        }
        // Without this a run that succeeds by mistake would be reported only as an odd number in
        // the caller's comparison.
        ADD_FAILURE() << "the run did not fail";
        return InstallError::Kind(-1);
    }

    std::string versionAt(const fs::path& bundle) const
    {
        const std::string plist = test::readFile(bundle / "Contents" / "Info.plist");
        const std::string key = "<key>CFBundleShortVersionString</key>\n\t<string>";
        const std::size_t at = plist.find(key);
        return at == std::string::npos ? "" : plist.substr(at + key.size(), plist.find('<', at + key.size()) - at - key.size());
    }

    // Checks against the anchors of the identity that signedApp() signs with, so a bundle signed
    // by anyone else does not count as sealed.
    bool sealed(const fs::path& bundle) const { return test::sealedByTeam(bundle, m_identity.anchors()); }

    // What every run must leave: an empty temporary root, nothing mounted.
    void expectNothingLeft() const
    {
        EXPECT_THAT(names(temporaryRoot), IsEmpty());
        EXPECT_THAT(test::mountsInside(temporaryRoot), IsEmpty());
    }

    // One entry per start, oldest first, since each script appends its line. The line is written
    // by another process, so a test that expects a new start has to wait for it.
    std::vector<std::string> starts() const
    {
        std::vector<std::string> result;
        std::istringstream lines(test::readFile(marker));
        for (std::string line; std::getline(lines, line);)
            result.push_back(line);
        return result;
    }

    // Stays first, so that it is created before the members that use its path and removed after
    // they are gone.
    test::TemporaryFolder m_scratch;
    fs::path home;
    fs::path applications;
    fs::path temporaryRoot;
    // Running copies are looked up and ended by this ID, so two test processes sharing it would
    // see and end each other's apps.
    std::string bundleID;
    fs::path marker;
    std::vector<InstallPhase> phases;
    int questions = 0;
    // Before the first call of parts().
    std::chrono::milliseconds quitTimeout = 10s;
    // Left empty here; GoingBackTest sets it in its constructor.
    fs::path keptCopies;
    // When set, the first answer stops after this share of the archive.
    double dropAt = 0;
    // Counts answers only while dropAt is set. Atomic, like the byte count, because the server's
    // threads write what the test reads.
    std::atomic<int> answers = 0;
    // Bytes handed to the connection over all answers, counted just before each write.
    std::atomic<std::int64_t> served = 0;

private:
    test::ShelfIdentity m_identity;
    test::bundles::ScopedEnvironment m_home;
    test::bundles::ScopedEnvironment m_dataHome;
    // Declared ahead of the server, so the handler's map outlives the server that reads it.
    std::map<std::string, std::string> m_archives;
    test::LoopbackServer m_server;
    // Last, so the pipeline's parts go first, while the server, the environment and the folders
    // they were given still exist.
    std::unique_ptr<test::RealInstallParts> m_parts;
};

class FreshInstallTest : public InstallEndToEndTest, public ::testing::WithParamInterface<Packing> { };

// A connection that drops at 40% of the archive: the rest is asked for and
// spliced on, and the whole archive still passes its pin and its signature.
class DroppedConnectionTest : public InstallEndToEndTest, public ::testing::WithParamInterface<Packing> { };

// The 3 MiB of random payload keep the archive large in both packings, so the drop at 40% falls
// well inside the body.
TEST_P(DroppedConnectionTest, resumesAndInstallsWithTheBytesServedCloseToOneArchive)
{
    InstallRequest request = serve(signedApp("2.0", false, {}, 3 << 20), GetParam());
    const qint64 size = *request.expectedSize;
    dropAt = 0.4;
    // The pin covers the whole archive, so a piece spliced on at the wrong offset would fail the
    // run.
    request.sha256 = pinOf(request);

    const fs::path installed = run(request);

    EXPECT_TRUE(sealed(installed));
    EXPECT_EQ(answers.load(), 2) << "one drop, one resumed answer";
    // Starting over would serve 0.4 + 1.0 = 1.4 archives, a clean resume about 1.0. The limit of
    // 1.1 tells the two apart and leaves room for bytes that were sent but lost in the drop.
    EXPECT_LT(served.load(), size * 11 / 10) << "the bytes before the drop were not fetched again";
    qint64 previous = 0;
    for (const InstallPhase& phase : phases) {
        if (phase.kind() != InstallPhase::Kind::downloading)
            continue;
        EXPECT_GE(phase.received(), previous) << "progress never goes back on the resumed answer";
        previous = phase.received();
    }
    // The last report has to reach the full size, so progress counts the bytes of both answers
    // together.
    EXPECT_EQ(previous, size);
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Packings, DroppedConnectionTest, ::testing::Values(Packing::zip, Packing::squashfs),
    [](const auto& info) { return std::string(test::packingName(info.param)); });

TEST_P(FreshInstallTest, placesTheSignedAppInTheHomeApplicationsFolderAndLeavesNothingBehind)
{
    const fs::path source = signedApp("2.0");
    const InstallRequest request = serve(source, GetParam());

    const fs::path installed = run(request);

    EXPECT_EQ(installed, applications / "Tally.app");
    // Compares with the bundle as it was signed, so packing, opening and placing may not alter it.
    EXPECT_EQ(snapshot(installed), snapshot(source));
    EXPECT_TRUE(sealed(installed));
    EXPECT_THAT(names(applications), ElementsAre("Tally.app"));
    EXPECT_THAT(kinds(phases),
        ElementsAre(InstallPhase::Kind::downloading, InstallPhase::Kind::opening, InstallPhase::Kind::checking,
            InstallPhase::Kind::installing));
    // The kinds above leave out the numbers, so the first report is checked on its own: nothing
    // received yet, and the total as the request states it.
    EXPECT_EQ(phases.front(), InstallPhase::downloading(0, request.expectedSize));
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(parts().registry.registeredBundle(request.bundleID), installed);
    // A fresh install opens nothing.
    EXPECT_FALSE(fs::exists(marker));
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Packings, FreshInstallTest, ::testing::Values(Packing::zip, Packing::squashfs),
    [](const auto& info) { return std::string(test::packingName(info.param)); });

// A genuine signed bundle repacked with every file and folder writable by
// everyone: the seal holds, and the installed copy must still be writable
// by its owner only.
class WritableByAllTest : public InstallEndToEndTest, public ::testing::WithParamInterface<Packing> { };

// The rights are widened after signing, so the bundle and its seal are genuine and the modes alone
// are out of line.
TEST_P(WritableByAllTest, installsWithoutWriteRightsForGroupOrOthers)
{
    const fs::path source = signedApp("2.0");
    ::chmod(source.c_str(), 0777);
    // The iterator does not visit the bundle folder itself, which is why that one is changed
    // separately. Links are skipped because chmod would act on their target.
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_symlink())
            ::chmod(entry.path().c_str(), 0777);
    }
    const InstallRequest request = serve(source, GetParam());

    const fs::path installed = run(request);

    EXPECT_TRUE(sealed(installed));
    std::vector<std::string> writableByOthers;
    std::vector<std::string> notRunnable;
    const auto examine = [&](const fs::path& path) {
        // The word struct is needed, since stat is also the name of a function.
        struct stat info { };
        // A failed ASSERT leaves just this lambda, so the remaining paths are still examined.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        // The mode bits of a link say nothing about who can write its target.
        if (S_ISLNK(info.st_mode))
            return;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            writableByOthers.push_back(path.lexically_relative(applications).string());
        // Everything was packed as 0777, and taking away write for group and others (0022) leaves
        // 0755. Plain files such as Ledger.txt are held to that as well.
        if ((info.st_mode & 0777) != 0755)
            notRunnable.push_back(path.lexically_relative(applications).string());
    };
    examine(installed);
    for (const auto& entry : fs::recursive_directory_iterator(installed))
        examine(entry.path());
    EXPECT_THAT(writableByOthers, IsEmpty());
    EXPECT_THAT(notRunnable, IsEmpty()) << "the rest of 0777 is kept";
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Packings, WritableByAllTest, ::testing::Values(Packing::zip, Packing::squashfs),
    [](const auto& info) { return std::string(test::packingName(info.param)); });

// The old copy obeys TERM, so the update can take the full path: ask, quit, swap, open.
TEST_F(InstallEndToEndTest, updatesARunningCopyByQuittingItSwappingAndReopeningIt)
{
    const InstalledApp old = installedCopy(applications);
    Child running({ (old.url / "Contents" / "MacOS" / "Tally").string() });
    // Starting the process is not enough: until the lookup sees it, the run would treat the app as
    // not running and skip the question.
    ASSERT_TRUE(waitUntil([&] { return parts().running.isRunning(old.bundleID); }));
    const fs::path source = signedApp("2.0");

    const fs::path installed = run(serve(source, Packing::squashfs, old));

    EXPECT_EQ(installed, old.url);
    EXPECT_EQ(snapshot(installed), snapshot(source));
    EXPECT_TRUE(sealed(installed));
    EXPECT_EQ(questions, 1);
    EXPECT_THAT(kinds(phases),
        ElementsAre(InstallPhase::Kind::downloading, InstallPhase::Kind::opening, InstallPhase::Kind::checking,
            InstallPhase::Kind::waitingToQuit, InstallPhase::Kind::installing));
    // The old copy ended on its own terms, and the new one was opened.
    EXPECT_TRUE(test::bundles::exitedCleanly(running.status()));
    // The new copy writes its line on its own time, perhaps after run() has returned, so the test
    // waits for it.
    EXPECT_TRUE(waitUntil([&] { return starts() == std::vector<std::string> { "1.0", "2.0" }; }))
        << ::testing::PrintToString(starts());
    EXPECT_TRUE(parts().running.isRunning(old.bundleID));
    EXPECT_THAT(names(applications), ElementsAre("Tally.app"));
    expectNothingLeft();
}

TEST_F(InstallEndToEndTest, updatesACopyThatIsNotRunningWithoutAskingOrOpeningIt)
{
    const InstalledApp old = installedCopy(applications);
    const fs::path source = signedApp("2.0");

    run(serve(source, Packing::zip, old));

    EXPECT_EQ(snapshot(old.url), snapshot(source));
    EXPECT_EQ(questions, 0);
    // No marker file means that neither the old nor the new copy was started.
    EXPECT_FALSE(fs::exists(marker));
    expectNothingLeft();
}

// Three versions are in play: 1.0 is installed, the request claims 3.0, and the bundle's own plist
// says 0.9. The signature is valid, so the refusal has to come from the version in the bundle.
TEST_F(InstallEndToEndTest, refusesAGenuineOlderBuildThatTheCatalogCallsNewer)
{
    const InstalledApp old = installedCopy(applications);
    const auto before = snapshot(old.url);
    InstallRequest request = serve(signedApp("0.9"), Packing::zip, old);
    request.version = QStringLiteral("3.0");

    EXPECT_EQ(failure(request), InstallError::wrongApp);

    EXPECT_EQ(snapshot(old.url), before);
    // The refusal comes before the user is asked to quit anything.
    EXPECT_EQ(questions, 0);
    expectNothingLeft();
}

// A running copy that does not go leaves everything as it was.
struct KeptRunning {
    const char* name;
    // Makes the installed script ignore TERM, so the quit runs into the timeout.
    bool ignoresTerm;
    // What the user says when asked to let the app quit.
    bool answer;
    InstallError::Kind error;
};

// GoogleTest finds this overload through the row's namespace and prints the name instead of the
// raw bytes.
void PrintTo(const KeptRunning& row, std::ostream* stream)
{
    *stream << row.name;
}

class KeptRunningTest : public InstallEndToEndTest, public ::testing::WithParamInterface<KeptRunning> { };

TEST_P(KeptRunningTest, leavesTheInstalledCopyUntouchedAndRunning)
{
    const InstalledApp old = installedCopy(applications, GetParam().ignoresTerm);
    const auto before = snapshot(old.url);
    Child running({ (old.url / "Contents" / "MacOS" / "Tally").string() });
    // Has to come before the wait below, whose call of parts() builds the pipeline with this
    // value. The short limit keeps the row that ignores TERM from waiting the usual ten seconds.
    quitTimeout = 500ms;
    ASSERT_TRUE(waitUntil([&] { return parts().running.isRunning(old.bundleID); }));

    EXPECT_EQ(failure(serve(signedApp("2.0"), Packing::zip, old), GetParam().answer), GetParam().error);

    EXPECT_EQ(questions, 1);
    // The run stops while waiting, so the installing phase is not reached.
    EXPECT_EQ(kinds(phases).back(), InstallPhase::Kind::waitingToQuit);
    EXPECT_EQ(snapshot(old.url), before);
    EXPECT_TRUE(sealed(old.url));
    // The status is empty as long as the process lives.
    EXPECT_FALSE(running.status().has_value()) << "the running copy ended";
    EXPECT_EQ(starts(), std::vector<std::string> { "1.0" });
    expectNothingLeft();
}

// In the second row the script would leave on a TERM, so its survival shows that declining sends
// none.
INSTANTIATE_TEST_SUITE_P(Quits, KeptRunningTest,
    ::testing::Values(KeptRunning { "ignoresTheQuit", true, true, InstallError::didNotQuit },
        KeptRunning { "userDeclines", false, false, InstallError::declined }),
    [](const auto& info) { return std::string(info.param.name); });

// An update goes to the place of the copy it replaces; the Applications folder matters for fresh
// installs and must stay empty here.
TEST_F(InstallEndToEndTest, updatesACopyOutsideTheApplicationsFoldersWhereItIs)
{
    const fs::path tools = home / "Tools";
    const InstalledApp old = installedCopy(tools);
    const fs::path source = signedApp("2.0");

    const fs::path installed = run(serve(source, Packing::squashfs, old));

    EXPECT_EQ(installed, tools / "Tally.app");
    EXPECT_EQ(snapshot(installed), snapshot(source));
    EXPECT_THAT(names(tools), ElementsAre("Tally.app"));
    EXPECT_THAT(names(applications), IsEmpty());
    expectNothingLeft();
}

// Something else already has the app's name in the Applications folder.
struct Squatter {
    const char* name;
    // Takes the base fixture because NameTakenTest is declared further down; the rows cast back to
    // it.
    std::function<void(InstallEndToEndTest&, const fs::path& place)> make;
};

void PrintTo(const Squatter& row, std::ostream* stream)
{
    *stream << row.name;
}

// The two helpers are public because the rows call them from lambdas outside the class.
class NameTakenTest : public InstallEndToEndTest, public ::testing::WithParamInterface<Squatter> {
public:
    fs::path makeOtherApp(const fs::path& place)
    {
        // Built under a version no other bundle in this test uses, so it does not replace one of
        // their build folders. The ID differs while the bundle name stays Tally.app.
        const fs::path other = signedApp("9.0", false, "com.example.other");
        fs::copy(other, place, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return place;
    }
    fs::path makeLink(const fs::path& place)
    {
        // Even a link to a copy of this very app: placing through it would
        // write where the link points.
        const fs::path target = m_scratch / "elsewhere" / "Tally.app";
        fs::create_directories(target.parent_path());
        fs::copy(signedApp("1.0"), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directory_symlink(target, place);
        return target;
    }
};

TEST_P(NameTakenTest, refusesToPlaceTheAppAndLeavesTheSquatterAsItWas)
{
    const fs::path place = applications / "Tally.app";
    GetParam().make(*this, place);
    // Covers the whole folder, so a stray copy left beside the squatter would be noticed as well.
    const auto before = snapshot(applications);
    // The request names no copy to replace, so whatever holds the name counts as in the way.
    const InstallRequest request = serve(signedApp("2.0"), Packing::zip);

    EXPECT_EQ(failure(request), InstallError::nameTaken);

    EXPECT_EQ(snapshot(applications), before);
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Squatters, NameTakenTest,
    ::testing::Values(Squatter { "folderOfAnotherApp",
                          [](InstallEndToEndTest& test, const fs::path& place) {
                              // The cast is valid because the rows are used by NameTakenTest
                              // alone, which passes itself.
                              static_cast<NameTakenTest&>(test).makeOtherApp(place);
                          } },
        Squatter { "link", [](InstallEndToEndTest& test, const fs::path& place) {
                      static_cast<NameTakenTest&>(test).makeLink(place);
                  } }),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary root on a tiny file system: either the stated size already
// shows the archive cannot fit, or the catalog understates it and the
// download runs the disk full.
struct TinyDisk {
    const char* name;
    // False makes the request understate the size, so the lack of room shows only during the
    // download.
    bool statesTrueSize;
};

void PrintTo(const TinyDisk& row, std::ostream* stream)
{
    *stream << row.name;
}

class DiskFullTest : public InstallEndToEndTest, public ::testing::WithParamInterface<TinyDisk> { };

TEST_P(DiskFullTest, endsAsDiskFullWithNothingPlaced)
{
    const fs::path userTemporary = temporaryRoot.parent_path();
    // The new file system takes the place of the per-user folder, so it needs private rights too;
    // with wider ones the run would end as copyFailed instead of diskFull.
    const auto tinyDisk = test::mountTmpfs(userTemporary, "256k", "0700");
    if (!tinyDisk)
        GTEST_SKIP() << "needs CAP_SYS_ADMIN to mount a small file system";
    // Bigger than the disk, and random, so no packing can shrink it enough;
    // yet within what a download stated at 1,000 bytes may bring, so it is
    // the disk that stops it.
    const fs::path source = signedApp("2.0", false, {}, 512 << 10);
    InstallRequest request = serve(source, Packing::zip);
    if (!GetParam().statesTrueSize)
        request.expectedSize = 1000;

    EXPECT_EQ(failure(request), InstallError::diskFull);

    // A stated size that cannot fit stops the run before it downloads.
    if (GetParam().statesTrueSize)
        EXPECT_THAT(phases, IsEmpty());
    else
        EXPECT_THAT(kinds(phases), ElementsAre(InstallPhase::Kind::downloading));
    EXPECT_THAT(names(applications), IsEmpty());
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskFullTest,
    ::testing::Values(TinyDisk { "statedSizeTooBig", true }, TinyDisk { "downloadFillsTheDisk", false }),
    [](const auto& info) { return std::string(info.param.name); });

// The per-user folder above the temporary root is not this user's private
// folder: nothing is written into it, and the run says the app could not be
// copied into place, not that Applications could not be written.
struct FolderSquatter {
    const char* name;
    // Root may hand folders to others; where it cannot, the row is skipped.
    std::function<bool(const fs::path& userTemporary, const fs::path& scratch)> squat;
};

void PrintTo(const FolderSquatter& row, std::ostream* stream)
{
    *stream << row.name;
}

class SquattedTemporaryFolderTest : public InstallEndToEndTest, public ::testing::WithParamInterface<FolderSquatter> { };

TEST_P(SquattedTemporaryFolderTest, failsWithoutWritingIntoIt)
{
    // The archive is served before the folder is spoiled, so the run itself is the first to meet
    // the bad folder.
    const InstallRequest request = serve(signedApp("2.0"), Packing::zip);
    const fs::path userTemporary = temporaryRoot.parent_path();
    if (!GetParam().squat(userTemporary, m_scratch.path()))
        GTEST_SKIP() << "this system cannot hand a folder to another user";

    EXPECT_EQ(failure(request), InstallError::copyFailed);

    EXPECT_THAT(phases, IsEmpty()) << "nothing was downloaded";
    // One row turns the folder into a link, so the path is resolved first and the folder behind it
    // is checked.
    EXPECT_THAT(names(fs::canonical(userTemporary)), IsEmpty());
    EXPECT_THAT(names(applications), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(FolderSquatters, SquattedTemporaryFolderTest,
    ::testing::Values(FolderSquatter { "madeByAnotherUser",
                          [](const fs::path& folder, const fs::path&) {
                              ::chmod(folder.c_str(), 0755);
                              // Any ID other than the current user's will do. Giving a folder away
                              // takes root's rights, so for an ordinary user this is false and the
                              // row is skipped.
                              return ::chown(folder.c_str(), ::geteuid() + 1, ::getegid()) == 0;
                          } },
        FolderSquatter { "openToEveryone", [](const fs::path& folder,
                                         const fs::path&) { return ::chmod(folder.c_str(), 01777) == 0; } },
        FolderSquatter { "linkToAnotherUsersFolder",
            [](const fs::path& folder, const fs::path& scratch) {
                const fs::path theirs = scratch / "theirs";
                fs::create_directory(theirs);
                // Removes an empty folder only, which holds here because no run has used it yet.
                // The link then takes over its name.
                fs::remove(folder);
                fs::create_directory_symlink(theirs, folder);
                return ::chown(theirs.c_str(), ::geteuid() + 1, ::getegid()) == 0;
            } }),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from a real install rather than a copied bundle, so the uninstaller meets just what the
// pipeline leaves behind.
TEST_F(InstallEndToEndTest, uninstallPutsTheInstalledAppInTheUsersOwnTrash)
{
    const fs::path installed = run(serve(signedApp("2.0"), Packing::zip));
    const auto before = snapshot(installed);
    const Uninstaller uninstaller(parts().files, parts().running, 2s);
    std::vector<bool> asked;

    // The callback learns whether the app is running. It is asked once even when the app is not,
    // which the single false below shows.
    uninstaller.uninstall({ installed, QString::fromStdString(bundleID), QStringLiteral("2.0") },
        [&](bool running) {
            asked.push_back(running);
            return true;
        });

    // Follows from the XDG_DATA_HOME the fixture sets, so the trash of the person running the
    // tests is not touched.
    const fs::path trash = home / ".local" / "share" / "Trash";
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(asked, std::vector<bool> { false });
    ASSERT_TRUE(fs::exists(trash / "files" / "Tally.app"));
    EXPECT_EQ(snapshot(trash / "files" / "Tally.app"), before);
    // The record has to name the place the app came from, or a file manager could not restore it.
    // The plain path matches as long as it holds no character that such a file would
    // percent-encode.
    EXPECT_THAT(test::readFile(trash / "info" / "Tally.app.trashinfo"),
        ::testing::HasSubstr("Path=" + installed.string() + "\n"));
}

// Updates keep the copy they replace; going back puts it in place again.
class GoingBackTest : public InstallEndToEndTest {
protected:
    // Runs before the test body and so before parts() can be built.
    GoingBackTest() { keptCopies = home / ".local" / "share" / "com.pallwick.launcher" / "Previous Versions"; }

    // Each app has a folder named after its bundle ID, with the bundle inside under its own name.
    fs::path keptBundle() const { return keptCopies / bundleID / "Tally.app"; }

    // The counterpart of run() for the way back; it records into the same phases and questions and
    // always agrees to the quit.
    fs::path goBack(const InstalledApp& installed)
    {
        // Nothing is downloaded, so the URL and the size stay empty; the installed copy alone says
        // which app is meant and where it goes.
        InstallRequest request { "Tally", installed.bundleID, {}, std::nullopt, installed, std::nullopt };
        return parts().pipeline.goBack(
            request, [this](const InstallPhase& phase) { phases.push_back(phase); },
            [this] {
                ++questions;
                return true;
            },
            {});
    }

    // Works like failure(), but for going back.
    InstallError::Kind goBackFailure(const InstalledApp& installed)
    {
        try {
            goBack(installed);
        } catch (const InstallError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "going back did not fail";
        return InstallError::Kind(-1);
    }

    // Version 1.0 installed, then updated to 2.0, which keeps 1.0.
    InstalledApp updated(std::map<std::string, std::string>& before)
    {
        const InstalledApp old = installedCopy(applications);
        before = snapshot(old.url);
        run(serve(signedApp("2.0"), Packing::zip, old));
        // The update's own phases and questions are dropped, so a test sees just those of going
        // back.
        phases.clear();
        questions = 0;
        return { old.url, old.bundleID, QStringLiteral("2.0") };
    }
};

class RunningGoingBackTest : public GoingBackTest, public ::testing::WithParamInterface<bool> { };

TEST_P(RunningGoingBackTest, putsTheKeptCopyBackByteForByteAndKeepsTheOneItReplaced)
{
    const bool wasRunning = GetParam();
    const InstalledApp old = installedCopy(applications);
    const auto first = snapshot(old.url);
    // Optional, so that a process is started in one of the two cases and then lives until the test
    // ends.
    std::optional<Child> running;
    if (wasRunning) {
        running.emplace(std::vector<std::string> { (old.url / "Contents" / "MacOS" / "Tally").string() });
        ASSERT_TRUE(waitUntil([&] { return parts().running.isRunning(old.bundleID); }));
    }
    const fs::path newer = signedApp("2.0");
    run(serve(newer, Packing::zip, old));
    // If the update itself went wrong, the checks on going back would mean nothing, so the test
    // stops here.
    ASSERT_EQ(snapshot(old.url), snapshot(newer));

    // The replaced copy is kept, privately, and nothing finds it as installed.
    ASSERT_TRUE(fs::exists(keptBundle()));
    EXPECT_EQ(snapshot(keptBundle()), first);
    // The folder must be open to its owner alone: exactly 0700.
    EXPECT_EQ(fs::status(keptCopies).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(parts().kept->version(old.bundleID), QStringLiteral("1.0"));
    const WorkspaceAppFinder finder(WorkspaceAppFinder::Places::forHome(home, home / ".local" / "share", { temporaryRoot }));
    const std::optional<InstalledApp> found = finder.find(old.bundleID);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->url, old.url);
    EXPECT_EQ(found->version, QStringLiteral("2.0"));
    // The kept copy has the same bundle ID and lies under the data folder the finder is given, yet
    // it must not be listed.
    EXPECT_THAT(finder.applicationURLs(old.bundleID), ElementsAre(old.url));
    phases.clear();
    questions = 0;

    const fs::path placed = goBack({ old.url, old.bundleID, QStringLiteral("2.0") });

    EXPECT_EQ(placed, old.url);
    EXPECT_EQ(snapshot(old.url), first);
    EXPECT_TRUE(sealed(old.url));
    // Going back swaps the two copies: 1.0 is installed and 2.0 is kept, so the same step could be
    // taken the other way.
    EXPECT_EQ(snapshot(keptBundle()), snapshot(newer)) << "the version it replaced is the kept one now";
    EXPECT_EQ(parts().kept->version(old.bundleID), QStringLiteral("2.0"));
    EXPECT_THAT(names(applications), ElementsAre("Tally.app"));
    if (wasRunning) {
        EXPECT_EQ(questions, 1);
        // There is no download and no archive to open, but the kept copy is still checked before
        // the user is asked to quit.
        EXPECT_THAT(kinds(phases),
            ElementsAre(InstallPhase::Kind::checking, InstallPhase::Kind::waitingToQuit, InstallPhase::Kind::installing));
        // The first 1.0 is the copy started above, 2.0 was opened by the update, and the second
        // 1.0 by going back.
        EXPECT_TRUE(waitUntil([&] { return starts() == std::vector<std::string> { "1.0", "2.0", "1.0" }; }))
            << ::testing::PrintToString(starts());
        EXPECT_TRUE(parts().running.isRunning(old.bundleID));
    } else {
        EXPECT_EQ(questions, 0);
        EXPECT_THAT(kinds(phases), ElementsAre(InstallPhase::Kind::checking, InstallPhase::Kind::installing));
        EXPECT_FALSE(fs::exists(marker)) << "a copy that was not running is not opened";
    }
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Running, RunningGoingBackTest, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "whileRunning" : "whileNotRunning"); });

// A kept copy changed after it was kept is refused as a download would be.
struct Tampering {
    const char* name;
    // Gets the kept bundle, not the installed one, and changes it in place.
    std::function<void(const fs::path& bundle, const fs::path& scratch)> apply;
};

void PrintTo(const Tampering& row, std::ostream* stream)
{
    *stream << row.name;
}

class KeptCopyTamperingTest : public GoingBackTest, public ::testing::WithParamInterface<Tampering> { };

TEST_P(KeptCopyTamperingTest, isRefusedAndTheInstalledCopyStaysUntouched)
{
    std::map<std::string, std::string> first;
    const InstalledApp current = updated(first);
    // Taken before the tampering, so it would also show a change that leaked into the installed
    // copy.
    const auto installed = snapshot(current.url);
    GetParam().apply(keptBundle(), m_scratch.path());

    EXPECT_EQ(goBackFailure(current), InstallError::keptCopyRefused);

    EXPECT_EQ(snapshot(current.url), installed);
    EXPECT_TRUE(sealed(current.url));
    // The copy is refused before the user would be asked anything.
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(fs::exists(marker));
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Tamperings, KeptCopyTamperingTest,
    ::testing::Values(
        Tampering { "changedFile",
            [](const fs::path& bundle, const fs::path&) {
                test::writeFile(bundle / "Contents" / "Resources" / "Ledger.txt", "ledger forged\n");
            } },
        Tampering { "linkOutOfTheApp",
            [](const fs::path& bundle, const fs::path&) {
                fs::remove(bundle / "Contents" / "Resources" / "Current.txt");
                // The file it points to exists, so the link is refused for leading out of the
                // bundle and not for being broken.
                fs::create_symlink("/etc/passwd", bundle / "Contents" / "Resources" / "Current.txt");
            } },
        Tampering { "anotherApp",
            [](const fs::path& bundle, const fs::path&) {
                // The name and place stay right, but the plist now gives another ID and no longer
                // matches what was signed.
                test::writeFile(bundle / "Contents" / "Info.plist", infoPlist("com.example.other", "1.0"));
            } },
        Tampering { "secondCopy",
            [](const fs::path& bundle, const fs::path&) {
                // The kept bundle itself stays intact; a second app beside it is enough for a
                // refusal, so the folder must hold exactly one.
                fs::copy(bundle, bundle.parent_path() / "Tally 2.app",
                    fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            } }),
    [](const auto& info) { return std::string(info.param.name); });

// The copy was put in place without an update, so no earlier version was ever kept.
TEST_F(GoingBackTest, withNothingKeptSaysSoAndChangesNothing)
{
    const InstalledApp old = installedCopy(applications);
    const auto before = snapshot(old.url);

    EXPECT_EQ(goBackFailure(old), InstallError::nothingKept);

    EXPECT_EQ(snapshot(old.url), before);
    // The run ends before its first phase, as there is nothing to check.
    EXPECT_TRUE(phases.empty());
    expectNothingLeft();
}

TEST_F(GoingBackTest, anUpdateWhoseReplacedCopyCannotBeKeptStillSucceeds)
{
    // A file where the kept copies' folder should be.
    fs::create_directories(keptCopies.parent_path());
    // With a plain file at this path no folder can be made below it, so keeping the old copy has
    // to fail.
    test::writeFile(keptCopies, "in the way");
    const InstalledApp old = installedCopy(applications);
    const fs::path newer = signedApp("2.0");

    // Keeping the old copy is an extra: its failure must not throw here or undo the update.
    run(serve(newer, Packing::zip, old));

    EXPECT_EQ(snapshot(old.url), snapshot(newer));
    EXPECT_EQ(parts().kept->version(old.bundleID), std::nullopt);
    // The old copy that could not be kept must not be left beside the new one.
    EXPECT_THAT(names(applications), ElementsAre("Tally.app"));
    expectNothingLeft();
}

TEST_F(GoingBackTest, uninstallDropsTheKeptCopyToo)
{
    std::map<std::string, std::string> first;
    const InstalledApp current = updated(first);
    ASSERT_TRUE(fs::exists(keptBundle()));
    // The fourth argument lets the uninstaller reach the kept copies. It is a plain pointer, so
    // the parts that own the store must outlive the uninstaller.
    const Uninstaller uninstaller(parts().files, parts().running, 2s, parts().kept.get());

    uninstaller.uninstall(current, [](bool) { return true; });

    EXPECT_FALSE(fs::exists(current.url));
    // The app's whole folder goes, not just the bundle in it.
    EXPECT_FALSE(fs::exists(keptBundle().parent_path()));
    EXPECT_EQ(parts().kept->version(current.bundleID), std::nullopt);
}

} // namespace
} // namespace pallwick
