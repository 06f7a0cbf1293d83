/*
 * Runs the install pipeline end to end with fake downloads, archives, signatures and running apps,
 * while folders and bundles are written to disk under a temporary base. A shared fixture wires the
 * fakes into one pipeline and describes a fresh install that succeeds. Tests bend that setup first
 * and then call run, which gathers the result, the reported phases and the quit questions into an
 * Outcome to compare. Tables of rows send the failure, version, cancellation and digest cases
 * through one test body per table. The sweep tests plant leftovers instead and look at what
 * survives.
 */
#include "install/InstallPipeline.h"

#include "base/CancellationError.h"
#include "catalog/Catalog.h"
#include "catalog/URLError.h"
#include "install/InstallError.h"
#include "install/ShellError.h"

#include "fixtures/FolderContents.h"
#include "support/PipelineFakes.h"
#include "support/TemporaryFolder.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <fstream>

using namespace pallwick;
using namespace pallwick::test;
namespace fs = std::filesystem;

namespace {

// Bundles are written with the same text as a literal, so a change here has to be made there too,
// or the matching cases would end in wrongApp.
const QString bundleID = QStringLiteral("com.example.tally");
// Goes to the pipeline as the team to demand and to the fake verifier as the team found, which is
// why the default signature matches.
const QString team = QStringLiteral("ABCDE12345");
// A download without the zip signature, opened as a disk image: the path on
// which the app is copied out of the archive.
const std::string anImage = "an image, not a zip";

// Returns an empty string for a missing file, since the stream does not throw and the iterators
// meet at once. A test that looks for a version in a missing plist therefore fails its expectation
// instead of stopping on an exception. Binary mode keeps the bytes exact for comparison with the
// download.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture for each test and each table row, so faults and recorded calls
// do not carry over. The members are public because the rows' lambdas arrange them from outside
// the class.
class InstallPipelineTest : public ::testing::Test {
public:
    // Describes the passing case: an https link on the catalog's host, a bundle with the requested
    // id and a matching signature. Only the primary Applications folder is created; the one under
    // home is just a path until something makes it. Rows depend on this baseline being good, so
    // that the one thing they change explains the error.
    InstallPipelineTest()
        : temporaryRoot(base / "private" / "com.pallwick.launcher")
        , applications(base / "Applications")
        , userApplications(base / "home" / "Applications")
        , files(temporaryRoot)
        , pipeline({downloader, archives, verifier, files, running, workspace,
                    [this](const fs::path& bundle, const std::optional<QUrl>& catalogIcon) {
                        // Both vectors grow in the same call, so equal indexes belong to the same
                        // registration. A run that fails must leave them empty.
                        registered.push_back(bundle);
                        registeredIcons.push_back(catalogIcon);
                        return true;
                    }},
                   URLPolicy{CatalogLocation{QUrl("https://pallwick.example/catalog.json"), false}},
                   InstallLocations{applications, userApplications}, temporaryRoot, team,
                   std::chrono::seconds(30))
    {
        fs::create_directories(applications);
        // A callback rather than a ready folder, so a test can swap the archive's contents right
        // up to the run.
        archives.contents = [](const fs::path& folder) { writeBundle(folder / "Tally.app", "com.example.tally", "2.0"); };
        // The team alone is not enough: with the same team and false as the second value, the run
        // ends in wrongTeam, as the RequirementNotMet row shows.
        verifier.signature = CodeSignature{team, true};
        request.name = "Tally";
        request.bundleID = bundleID;
        request.download = QUrl("https://pallwick.example/apps/Tally.zip");
        request.expectedSize = 1000;
        request.icon = QUrl("https://pallwick.example/icons/tally.png");
    }

    // What one run left behind, kept as plain data so that success, failure and cancellation can
    // be compared in the same way.
    struct Outcome {
        // Set only when the pipeline returned; after an exception it stays empty, so tests check
        // errorName before they dereference it.
        std::optional<fs::path> installed;
        std::exception_ptr error;
        std::vector<InstallPhase> phases;
        int confirmations = 0;

        // Rethrows the stored exception to sort it by type. The specific handlers have to stand
        // before std::exception, which would otherwise take those derived from it and report them
        // as unexpected. Tables compare the returned text, where "none" means that the run
        // returned normally.
        std::string errorName() const
        {
            if (!error)
                return "none";
            try {
                std::rethrow_exception(error);
            } catch (const InstallError& installError) {
                return caseName(installError.kind());
            } catch (const CancellationError&) {
                return "cancelled";
            } catch (const std::exception& other) {
                return std::string("unexpected: ") + other.what();
            } catch (...) {
                return "unexpected";
            }
        }
        // Collapses neighbouring repeats, because progress reports repeat the same kind.
        // Downloading, downloading, opening becomes downloading, opening. A kind that came back
        // later would be listed again, so a wrong order still shows.
        std::vector<InstallPhase::Kind> kinds() const
        {
            std::vector<InstallPhase::Kind> result;
            for (const InstallPhase& phase : phases) {
                if (result.empty() || result.back() != phase.kind())
                    result.push_back(phase.kind());
            }
            return result;
        }
    };

    // Runs the pipeline with the fixture's current request and turns whatever it throws into part
    // of the Outcome. The default token has no stop source behind it, so a run without an argument
    // cannot be cancelled from outside.
    Outcome run(std::stop_token stop = {})
    {
        Outcome outcome;
        try {
            outcome.installed = pipeline.run(
                request, [&](const InstallPhase& phase) { outcome.phases.push_back(phase); },
                [&] {
                    // Counted before the answer is given, so a declined question counts as well.
                    ++outcome.confirmations;
                    return allowQuit;
                },
                stop);
        } catch (...) {
            // Catches without naming a type, so even an exception outside the expected ones
            // reaches errorName and is reported against the row.
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    // Sets the hook for one named file operation, replacing an earlier hook under the same name. A
    // hook that throws makes the operation fail; one that returns merely runs at that moment,
    // which the cancellation rows use.
    void setFault(const std::string& operation, std::function<void()> fault) { files.before[operation] = std::move(fault); }

    // An installed copy of the app in the primary Applications folder.
    InstalledApp installOldCopy()
    {
        // Placing the files does not by itself declare an update. The caller also has to put the
        // returned record in request.replacing; without it, the pipeline must find the copy on its
        // own.
        writeBundle(applications / "Tally.app", "com.example.tally", "1.0");
        return InstalledApp{applications / "Tally.app", bundleID, "1.0"};
    }

    // Members are built in the order declared here, whatever the constructor lists. The base must
    // exist before the paths made from it, temporaryRoot before files, and the fakes before the
    // pipeline that receives them.
    TemporaryFolder base;
    fs::path temporaryRoot;
    fs::path applications;
    fs::path userApplications;
    FakeDownloader downloader;
    FakeArchives archives;
    FakeVerifier verifier;
    FaultyFileSystem files;
    FakeRunningApps running;
    FakeWorkspace workspace;
    std::vector<fs::path> registered;
    std::vector<std::optional<QUrl>> registeredIcons;
    // Declared after the fakes and the two registration vectors, so it is built once they exist
    // and destroyed before they are.
    InstallPipeline pipeline;
    InstallRequest request;
    // Read when the question is asked, not when the pipeline is built, so a row may change it
    // until then.
    bool allowQuit = true;
};

using Kind = InstallPhase::Kind;

// The baseline for the other tests: what a run reports, places, registers and removes when nothing
// goes wrong.
TEST_F(InstallPipelineTest, FreshInstallFromAZipLandsInApplications)
{
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    EXPECT_EQ(*outcome.installed, applications / "Tally.app");
    EXPECT_EQ(readFile(applications / "Tally.app" / "Contents" / "MacOS" / "run"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(outcome.kinds(), (std::vector<Kind>{Kind::downloading, Kind::opening, Kind::checking, Kind::installing}));
    // The first two reports are fixed: zero bytes before the transfer, then the whole body. Both
    // give 1000 as the total, the size in the request, although the body has a length of its own.
    EXPECT_EQ(outcome.phases.front(), InstallPhase::downloading(0, 1000));
    EXPECT_EQ(outcome.phases.at(1), InstallPhase::downloading(qint64(downloader.body.size()), 1000))
        << "an unknown total is the catalog's size";
    EXPECT_EQ(outcome.confirmations, 0) << "a fresh install never asks to quit anything";
    EXPECT_EQ(registered, std::vector<fs::path>{applications / "Tally.app"});
    EXPECT_EQ(registeredIcons, std::vector<std::optional<QUrl>>{QUrl("https://pallwick.example/icons/tally.png")})
        << "the desktop is told the catalog's icon, for an app without its own";
    EXPECT_TRUE(workspace.opened.empty());
    ASSERT_EQ(verifier.verified.size(), 1u);
    // Checking the signature before the bundle reaches Applications means that a refused app has
    // not yet been placed there.
    EXPECT_NE(verifier.verified.front().parent_path(), applications) << "the staged copy is what is verified";
    EXPECT_TRUE(names(temporaryRoot).empty()) << "work and staging folders are gone";
}

// Any body without the zip signature goes down the disk image path, where a mount has to be
// released as well as files removed.
TEST_F(InstallPipelineTest, DiskImageIsAttachedAndDetachedOnce)
{
    downloader.body = "not a zip: an image";
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    ASSERT_EQ(archives.attached.size(), 1u);
    EXPECT_EQ(archives.attached.front().point.parent_path().filename(), "mnt");
    // Accepts more than one detach, since clean-up may ask again. What matters is that the first
    // names the very mount that was attached.
    ASSERT_GE(archives.detached.size(), 1u);
    EXPECT_EQ(archives.detached.front(), archives.attached.front()) << "released right after staging";
    EXPECT_TRUE(fs::exists(applications / "Tally.app" / "Contents" / "Info.plist"));
    EXPECT_TRUE(names(temporaryRoot).empty());
}

// An image that stays attached limits what can be deleted. The run still succeeds, removes what it
// can and leaves the rest for a later sweep.
TEST_F(InstallPipelineTest, ImageThatWillNotDetachKeepsOnlyTheMountFolder)
{
    downloader.body = "an image";
    archives.detachSucceeds = false;
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none") << "a stuck image does not fail the install";
    const std::vector<std::string> left = names(temporaryRoot);
    ASSERT_EQ(left.size(), 1u);
    // The download and the staged copy are gone by now; the mount folder stays because the image
    // is still attached inside it.
    EXPECT_EQ(names(temporaryRoot / left.front()), std::vector<std::string>{"mnt"});

    archives.detachSucceeds = true;
    pipeline.sweep();
    EXPECT_TRUE(names(temporaryRoot).empty()) << "the next start's sweep takes it away";
}

// Follows an update of a running app: ask once, request the quit, swap, reopen. The waitingToQuit
// phase has to come after checking, so that the user is not disturbed for a download that fails
// its checks.
TEST_F(InstallPipelineTest, UpdateOfARunningCopyQuitsSwapsAndReopens)
{
    request.replacing = installOldCopy();
    running.running = true;
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    EXPECT_EQ(outcome.confirmations, 1);
    EXPECT_EQ(running.quitRequests, std::vector<QString>{bundleID});
    EXPECT_EQ(outcome.kinds(), (std::vector<Kind>{Kind::downloading, Kind::opening, Kind::checking,
                                                  Kind::waitingToQuit, Kind::installing}));
    // Both copies share a path and an id, so the version in the plist is what shows that the swap
    // took place.
    EXPECT_NE(readFile(applications / "Tally.app" / "Contents" / "Info.plist").find("2.0"), std::string::npos);
    EXPECT_EQ(workspace.opened, std::vector<fs::path>{applications / "Tally.app"});
    EXPECT_TRUE(names(temporaryRoot).empty()) << "the old copy went with the staging folder";
}

// By the time the app is reopened the new copy is already in place, so a failure there must not be
// reported as a failed update.
TEST_F(InstallPipelineTest, ReopeningFailureDoesNotFailTheUpdate)
{
    request.replacing = installOldCopy();
    running.running = true;
    workspace.fails = true;
    EXPECT_EQ(run().errorName(), "none");
}

// The request names nothing to replace here. The pipeline has to recognise the bundle in its
// destination by its id and then treat it with the same care as a declared update, including the
// quit question.
TEST_F(InstallPipelineTest, FreshInstallOverTheSameAppBecomesAnUpdate)
{
    installOldCopy();
    running.running = true;
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    EXPECT_EQ(outcome.confirmations, 1) << "the copy found there is treated as the installed one";
    EXPECT_EQ(workspace.opened.size(), 1u);
    EXPECT_NE(readFile(applications / "Tally.app" / "Contents" / "Info.plist").find("2.0"), std::string::npos);
}

// The recorded location wins over the usual Applications folders. Otherwise the user would end up
// with two copies, the old one still in its own folder.
TEST_F(InstallPipelineTest, UpdateOutsideTheApplicationsFoldersIsPutBackWhereItWas)
{
    const fs::path elsewhere = base / "Tools" / "Tally.app";
    writeBundle(elsewhere, "com.example.tally", "1.0");
    request.replacing = InstalledApp{elsewhere, bundleID, "1.0"};
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    EXPECT_EQ(*outcome.installed, elsewhere);
    EXPECT_NE(readFile(elsewhere / "Contents" / "Info.plist").find("2.0"), std::string::npos);
    EXPECT_FALSE(fs::exists(applications / "Tally.app"));
}

// The outcome of the run is ignored, because the answers are what count. Another path on the
// catalog's host over https is accepted; another host is refused, and so is plain http on the
// right host.
TEST_F(InstallPipelineTest, RedirectsArePutToThePolicy)
{
    downloader.redirectsToAsk = {QUrl("https://pallwick.example/mirror/Tally.zip"),
                                 QUrl("https://elsewhere.example/Tally.zip"),
                                 QUrl("http://pallwick.example/Tally.zip")};
    run();
    EXPECT_EQ(downloader.redirectAnswers, (std::vector<bool>{true, false, false}));
}

// A capacity of 10 bytes would fail the default request, so success shows that a missing, zero or
// negative size switches the check off rather than being compared.
TEST_F(InstallPipelineTest, SpaceCheckIsSkippedWithoutAUsefulSizeOrFigure)
{
    files.overrideCapacity = true;
    files.capacity = 10;
    for (const std::optional<qint64>& size : {std::optional<qint64>(), std::optional<qint64>(0),
                                              std::optional<qint64>(-5)}) {
        request.expectedSize = size;
        // Clears the previous round's result, so each size is tried as a fresh install and not as
        // an update of the one before.
        fs::remove_all(applications / "Tally.app");
        EXPECT_EQ(run().errorName(), "none");
    }
    request.expectedSize = std::numeric_limits<qint64>::max();
    // The opposite gap: the size is as large as it can be, but there is no capacity to hold it
    // against.
    files.capacity = std::nullopt;
    fs::remove_all(applications / "Tally.app");
    EXPECT_EQ(run().errorName(), "none") << "an unknown free-space figure skips the check";
}

// One row per way a run can fail: the error, how far the phases got, and that
// nothing was placed and clean-up ran.
struct FailureRow {
    // Becomes the suffix of the test's name, so it must be unique within the table and made of
    // letters and digits, as GoogleTest requires.
    const char* name;
    std::function<void(InstallPipelineTest&)> arrange;
    const char* error;
    std::optional<Kind> lastPhase; // absent: nothing reported
    // When true, the test installs an old copy and records it in the request before arrange runs.
    // A row can still overwrite that record.
    bool updating = false;

    // GoogleTest looks for this function when it prints a parameter; without it a failing row
    // would be shown as raw bytes.
    friend void PrintTo(const FailureRow& row, std::ostream* stream) { *stream << row.name; }
};

class InstallPipelineFailureTest : public InstallPipelineTest, public ::testing::WithParamInterface<FailureRow> {};

// Builds a fault that throws a copy of the error whenever it is called. The template keeps the
// exact type, so the pipeline's handlers see an InstallError, URLError or system_error as such and
// not a sliced base class.
template<typename Error>
std::function<void()> raise(Error error)
{
    return [error] { throw error; };
}

// The generic category makes the code compare equal to the matching std::errc value. The tables
// depend on this: ENOSPC ends in diskFull at whichever step it strikes, while EIO gives copyFailed
// or notWritable depending on the operation.
std::system_error posix(int code)
{
    return std::system_error(code, std::generic_category());
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallPipelineFailureTest,
    ::testing::Values(
        FailureRow{"LinkOnAnotherHost",
                   [](auto& t) { t.request.download = QUrl("https://elsewhere.example/Tally.zip"); }, "untrustedLink",
                   std::nullopt},
        FailureRow{"LinkOverPlainHTTP",
                   [](auto& t) { t.request.download = QUrl("http://pallwick.example/Tally.zip"); }, "untrustedLink",
                   std::nullopt},
        FailureRow{"TooLittleSpace",
                   [](auto& t) {
                       t.files.overrideCapacity = true;
                       // The request expects 1000 bytes, and 2999 is one short of three times
                       // that. The run has to stop before the download starts, hence no phase at
                       // all.
                       t.files.capacity = 2999;
                   },
                   "diskFull", std::nullopt},
        FailureRow{"SizeBeyondAnyDisk",
                   [](auto& t) {
                       t.files.overrideCapacity = true;
                       t.files.capacity = std::numeric_limits<std::int64_t>::max();
                       // Three times this size is about one and a half times the largest 64-bit
                       // value. A product that wrapped would come out negative and seem to fit, so
                       // the row demands diskFull even with the greatest capacity that can be
                       // stated.
                       t.request.expectedSize = std::numeric_limits<qint64>::max() / 2;
                   },
                   "diskFull", std::nullopt},
        FailureRow{"WorkFolderRefused", [](auto& t) { t.setFault("createDirectory", raise(posix(EIO))); },
                   "copyFailed", std::nullopt},
        // The temporary root failed its privacy check: not a word about Applications.
        FailureRow{"WorkFolderNotPrivate", [](auto& t) { t.setFault("createDirectory", raise(posix(EPERM))); },
                   "copyFailed", std::nullopt},
        FailureRow{"DownloadTimedOut",
                   [](auto& t) { t.downloader.fault = raise(URLError(URLError::timedOut, "")); }, "offline",
                   Kind::downloading},
        FailureRow{"DownloadStatus",
                   [](auto& t) { t.downloader.fault = raise(InstallError(InstallError::downloadFailed)); },
                   "downloadFailed", Kind::downloading},
        FailureRow{"DownloadFilledTheDisk", [](auto& t) { t.downloader.fault = raise(posix(ENOSPC)); }, "diskFull",
                   Kind::downloading},
        FailureRow{"ZipUnlistable",
                   [](auto& t) { t.archives.listFault = raise(ShellError(ShellError::failed, 9)); }, "couldNotOpen",
                   Kind::opening},
        FailureRow{"ZipNamesUnsafe", [](auto& t) { t.archives.names = {"Tally.app/", "../evil"}; },
                   "unsafeContents", Kind::opening},
        FailureRow{"ZipExpansionFilledTheDisk", [](auto& t) { t.archives.unzipFault = raise(posix(ENOSPC)); },
                   "diskFull", Kind::opening},
        FailureRow{"ImageWillNotAttach",
                   [](auto& t) {
                       // Without the zip signature the body is taken for an image, so it is
                       // attaching that fails and not listing.
                       t.downloader.body = "garbage";
                       t.archives.attachFault = raise(ShellError(ShellError::failed, 1));
                   },
                   "couldNotOpen", Kind::opening},
        FailureRow{"NoAppInArchive",
                   [](auto& t) { t.archives.contents = [](const fs::path& f) { fs::create_directories(f / "Docs"); }; },
                   "appNotFound", Kind::checking},
        FailureRow{"OtherAppInArchive",
                   [](auto& t) {
                       t.archives.contents = [](const fs::path& f) { writeBundle(f / "Tally.app", "com.example.other"); };
                   },
                   "wrongApp", Kind::checking},
        FailureRow{"TwoCopiesInArchive",
                   [](auto& t) {
                       t.archives.contents = [](const fs::path& f) {
                           writeBundle(f / "Tally.app", "com.example.tally");
                           // The second copy sits one folder down, so the search has to look below
                           // the top level and must not settle for the first match.
                           writeBundle(f / "Extra" / "Tally.app", "com.example.tally");
                       };
                   },
                   "moreThanOneApp", Kind::checking},
        FailureRow{"LinkOutOfTheBundle",
                   [](auto& t) {
                       t.archives.contents = [](const fs::path& f) {
                           writeBundle(f / "Tally.app", "com.example.tally");
                           // Name and id are right here; the link alone, which leads out of the
                           // bundle, has to end the run.
                           fs::create_symlink("/etc/passwd", f / "Tally.app" / "Contents" / "passwd");
                       };
                   },
                   "unsafeContents", Kind::checking},
        FailureRow{"SameNameOtherApp",
                   [](auto& t) { writeBundle(t.applications / "Tally.app", "com.example.impostor"); }, "nameTaken",
                   Kind::checking},
        FailureRow{"SameNameFolderWithoutIdentifier",
                   [](auto& t) { fs::create_directories(t.applications / "Tally.app"); }, "nameTaken",
                   Kind::checking},
        FailureRow{"SameNameLink",
                   [](auto& t) {
                       // The link leads to a bundle with the requested id, so following it would
                       // look like an ordinary update. The row requires the link itself to count
                       // as a taken name.
                       writeBundle(t.base / "Real.app", "com.example.tally");
                       fs::create_directory_symlink(t.base / "Real.app", t.applications / "Tally.app");
                   },
                   "nameTaken", Kind::checking},
        FailureRow{"NoWritableApplicationsFolder",
                   [](auto& t) {
                       t.downloader.body = anImage;
                       fs::remove_all(t.applications);
                       std::ofstream(t.applications) << "a file, not a folder";
                       // With a plain file where home should be, the user's Applications folder
                       // cannot be created either. Both destinations have to be blocked, or the
                       // run could fall back on the second one.
                       std::ofstream(t.base / "home") << "a file, not a folder";
                   },
                   "notWritable", Kind::checking},
        FailureRow{"UpdateFolderGone",
                   [](auto& t) {
                       t.downloader.body = anImage;
                       // Overwrites the record that the test made for its old copy. That copy
                       // stays in Applications, so the row also shows that the update does not
                       // turn to it when the recorded folder is gone.
                       t.request.replacing = InstalledApp{t.base / "Gone" / "Tally.app", bundleID, "1.0"};
                   },
                   "notWritable", Kind::checking, true},
        // A zip is expanded straight beside its destination, so these show while it is opened.
        FailureRow{"NoWritableApplicationsFolderForAZip",
                   [](auto& t) {
                       fs::remove_all(t.applications);
                       std::ofstream(t.applications) << "a file, not a folder";
                       std::ofstream(t.base / "home") << "a file, not a folder";
                   },
                   "notWritable", Kind::opening},
        FailureRow{"UpdateFolderGoneForAZip",
                   [](auto& t) {
                       t.request.replacing = InstalledApp{t.base / "Gone" / "Tally.app", bundleID, "1.0"};
                   },
                   "notWritable", Kind::opening, true},
        FailureRow{"StagingRefusedForAZip", [](auto& t) { t.setFault("stagingDirectory", raise(posix(EIO))); },
                   "notWritable", Kind::opening},
        FailureRow{"StagingRefused",
                   [](auto& t) {
                       // The same fault as in the row above, reported later: an image is staged
                       // during checking, a zip while it is being opened.
                       t.downloader.body = anImage;
                       t.setFault("stagingDirectory", raise(posix(EIO)));
                   },
                   "notWritable", Kind::checking},
        FailureRow{"CopyFilledTheDisk",
                   [](auto& t) {
                       t.downloader.body = anImage;
                       t.setFault("copy", raise(posix(ENOSPC)));
                   },
                   "diskFull", Kind::checking},
        FailureRow{"CopyFailed",
                   [](auto& t) {
                       t.downloader.body = anImage;
                       t.setFault("copy", raise(posix(EIO)));
                   },
                   "copyFailed", Kind::checking},
        FailureRow{"StagedCopyChangedItsIdentifier",
                   [](auto& t) {
                       t.downloader.body = anImage;
                       // Rewrites the bundle after the copy but before it is verified. The id in
                       // the archive was right, so only a second look at the staged copy can
                       // notice the change.
                       t.setFault("afterCopy", [&t] {
                           for (const auto& entry : fs::directory_iterator(t.temporaryRoot))
                               if (entry.path().filename().string().starts_with("staging-"))
                                   writeBundle(entry.path() / "Tally.app", "com.example.changed");
                       });
                   },
                   "wrongApp", Kind::checking},
        FailureRow{"Unsigned", [](auto& t) { t.verifier.fault = raise(std::runtime_error("no signature")); },
                   "signatureInvalid", Kind::checking},
        FailureRow{"SignedWithoutTeam", [](auto& t) { t.verifier.signature = CodeSignature{}; },
                   "signatureInvalid", Kind::checking},
        FailureRow{"OtherTeam",
                   [](auto& t) { t.verifier.signature = CodeSignature{QStringLiteral("ZZZZZ99999"), false}; },
                   "wrongTeam", Kind::checking},
        FailureRow{"RequirementNotMet", [](auto& t) { t.verifier.signature = CodeSignature{team, false}; },
                   "wrongTeam", Kind::checking},
        FailureRow{"QuitDeclined",
                   [](auto& t) {
                       t.running.running = true;
                       // Confirmation is refused while the app runs. The waitingToQuit phase is
                       // reported before the question, which makes it the last phase even though
                       // no quit is requested.
                       t.allowQuit = false;
                   },
                   "declined", Kind::waitingToQuit, true},
        FailureRow{"DidNotQuit",
                   [](auto& t) {
                       t.running.running = true;
                       // Here the user agrees but the app stays open, so the update has to give up
                       // rather than swap a bundle in use.
                       t.running.quits = false;
                   },
                   "didNotQuit", Kind::waitingToQuit, true},
        FailureRow{"SwapFailed", [](auto& t) { t.setFault("replaceItem", raise(posix(EXDEV))); }, "copyFailed",
                   Kind::installing, true},
        FailureRow{"MoveRefused", [](auto& t) { t.setFault("move", raise(posix(EACCES))); }, "notWritable",
                   Kind::installing},
        FailureRow{"SyncFilledTheDisk", [](auto& t) { t.setFault("sync", raise(posix(ENOSPC))); }, "diskFull",
                   Kind::installing}),
    [](const auto& info) { return std::string(info.param.name); });

// One body for the whole failure table. Besides the error and the last phase, it checks that
// Applications is unchanged, that the temporary root is empty and that nothing was registered or
// reopened.
TEST_P(InstallPipelineFailureTest, EndsAsTheTableSaysWithNothingPlacedAndNothingLeft)
{
    const FailureRow& row = GetParam();
    std::optional<std::string> oldCopy;
    // Has to come before arrange, which may replace the record or set faults that rely on an
    // installed copy.
    if (row.updating && !request.replacing) {
        request.replacing = installOldCopy();
        oldCopy = readFile(applications / "Tally.app" / "Contents" / "Info.plist");
    }
    row.arrange(*this);
    // Taken after arrange, because some rows put their own item in Applications. It must be there
    // afterwards too, so the comparison is with the arranged state and not with an empty folder.
    const std::vector<std::string> before = fs::exists(applications) ? names(applications) : std::vector<std::string>{};

    const Outcome outcome = run();

    EXPECT_EQ(outcome.errorName(), row.error);
    if (row.lastPhase) {
        ASSERT_FALSE(outcome.phases.empty());
        EXPECT_EQ(caseName(outcome.phases.back().kind()), std::string(caseName(*row.lastPhase)));
    } else {
        EXPECT_TRUE(outcome.phases.empty());
    }
    // Some rows turn this path into a plain file, which has no names to compare.
    if (fs::is_directory(applications)) {
        EXPECT_EQ(names(applications), before) << "nothing placed";
    }
    if (oldCopy) {
        EXPECT_EQ(readFile(applications / "Tally.app" / "Contents" / "Info.plist"), *oldCopy) << "old copy intact";
    }
    EXPECT_TRUE(names(temporaryRoot).empty()) << "clean-up ran";
    EXPECT_TRUE(registered.empty());
    EXPECT_TRUE(workspace.opened.empty()) << "a failed run reopens nothing";
    // Attaching may happen long before the failure, so the image has to be released on the error
    // path too.
    if (!archives.attached.empty()) {
        EXPECT_FALSE(archives.detached.empty());
    }
}

// An update never goes back: the staged copy's version against the copy it
// replaces and the version the catalog states.
struct VersionRow {
    const char* name;
    const char* installed; // null: nothing in Applications
    // False leaves the pipeline to discover the installed copy itself; the version rule has to
    // hold in that case as well.
    bool recorded;         // the request names the installed copy
    std::optional<QString> catalog;
    const char* downloaded;
    // Compared with errorName. An older build is reported as wrongApp, while "none" means that the
    // build must be in place.
    const char* error;

    friend void PrintTo(const VersionRow& row, std::ostream* stream) { *stream << row.name; }
};

// A fixture type of its own, because GoogleTest ties a table to a class and its parameter type.
class InstallPipelineVersionTest : public InstallPipelineTest, public ::testing::WithParamInterface<VersionRow> {};

INSTANTIATE_TEST_SUITE_P(
    Table, InstallPipelineVersionTest,
    ::testing::Values(
        VersionRow{"RepairedBuildOfTheSameVersion", "2.0", true, "2.0", "2.0.0", "none"},
        VersionRow{"NewerThanBoth", "1.0", true, "2.0", "2.1", "none"},
        VersionRow{"OlderThanTheInstalledCopy", "2.0", true, std::nullopt, "1.0", "wrongApp"},
        VersionRow{"CatalogClaimsNewerThanItLinks", "2.0", true, "3.0", "1.0", "wrongApp"},
        VersionRow{"NewerThanInstalledButOlderThanTheCatalog", "1.0", true, "3.0", "2.0", "wrongApp"},
        VersionRow{"OlderThanTheCopyFoundInPlace", "2.5", false, std::nullopt, "2.0", "wrongApp"},
        VersionRow{"FreshInstallOlderThanTheCatalog", nullptr, false, "3.0", "2.0", "wrongApp"},
        VersionRow{"FreshInstallNewerThanTheCatalog", nullptr, false, "2.0", "2.0.1", "none"},
        VersionRow{"NoVersionWhereOneIsPromised", nullptr, false, "2.0", "", "wrongApp"},
        VersionRow{"NoVersionAnywhere", nullptr, false, std::nullopt, "", "none"},
        VersionRow{"UnreadableCatalogVersionIsIgnored", nullptr, false, "soon", "1.0", "none"},
        VersionRow{"InstalledCopyWithoutVersion", "", true, std::nullopt, "1.0", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(InstallPipelineVersionTest, NeverInstallsAnOlderBuild)
{
    const VersionRow& row = GetParam();
    const fs::path placed = applications / "Tally.app";
    if (row.installed) {
        writeBundle(placed, "com.example.tally", row.installed);
        if (row.recorded)
            request.replacing = InstalledApp{placed, bundleID, QString::fromUtf8(row.installed)};
    }
    // Read before the run, so that a refused build can be shown to have left the plist unchanged
    // to the byte.
    const std::string before = row.installed ? readFile(placed / "Contents" / "Info.plist") : std::string();
    request.version = row.catalog;
    archives.contents = [&row](const fs::path& folder) {
        writeBundle(folder / "Tally.app", "com.example.tally", row.downloaded);
    };
    // Set for all rows, so that a version check made too late would show as a quit question.
    running.running = true;

    const Outcome outcome = run();

    EXPECT_EQ(outcome.errorName(), row.error);
    if (std::string(row.error) == "none") {
        // Searches with the tags around the version. A bare 2.0 would also be found within 2.0.0,
        // and the old copy could then pass for the new one.
        EXPECT_NE(readFile(placed / "Contents" / "Info.plist")
                      .find("<string>" + std::string(row.downloaded) + "</string>"),
                  std::string::npos);
        return;
    }
    // Refusal has to come before the user is asked, since closing an app for an update that cannot
    // happen would cost them their session.
    EXPECT_EQ(outcome.confirmations, 0) << "a running copy is left alone";
    EXPECT_TRUE(running.quitRequests.empty());
    if (row.installed) {
        EXPECT_EQ(readFile(placed / "Contents" / "Info.plist"), before) << "the installed copy is untouched";
    } else {
        EXPECT_FALSE(fs::exists(placed));
    }
    EXPECT_TRUE(names(temporaryRoot).empty());
}

// Stops the run at one of its cancellation points.
struct CancelRow {
    const char* name;
    // Receives the stop source because a hook has to trigger it during the run. Most rows only
    // request the stop and return, leaving the pipeline to notice it at its next check.
    std::function<void(InstallPipelineTest&, std::stop_source&)> arrange;
    // The stop must be noticed before the following phase is reported, so this is the phase in
    // which the hook ran.
    Kind lastPhase;

    friend void PrintTo(const CancelRow& row, std::ostream* stream) { *stream << row.name; }
};

class InstallPipelineCancelTest : public InstallPipelineTest, public ::testing::WithParamInterface<CancelRow> {};

INSTANTIATE_TEST_SUITE_P(
    Points, InstallPipelineCancelTest,
    ::testing::Values(
        CancelRow{"InsideTheDownload",
                  [](auto& t, auto& stop) {
                      // This hook also throws, as a transfer that watches the token would; the
                      // error has to pass through as a cancellation and not become a failed
                      // download.
                      t.downloader.fault = [&stop] {
                          stop.request_stop();
                          throw CancellationError();
                      };
                  },
                  Kind::downloading},
        CancelRow{"AfterTheDownload",
                  [](auto& t, auto& stop) { t.downloader.afterWriting = [&stop] { stop.request_stop(); }; },
                  Kind::downloading},
        CancelRow{"AfterOpening",
                  [](auto& t, auto& stop) { t.archives.unzipFault = [&stop] { stop.request_stop(); }; },
                  Kind::opening},
        CancelRow{"AfterStaging",
                  [](auto& t, auto& stop) {
                      // An image is needed here, since the afterCopy hook belongs to the path that
                      // copies the app out of an archive.
                      t.downloader.body = anImage;
                      t.files.before["afterCopy"] = [&stop] { stop.request_stop(); };
                  },
                  Kind::checking},
        CancelRow{"AfterTheSignatureChecks",
                  [](auto& t, auto& stop) { t.verifier.fault = [&stop] { stop.request_stop(); }; },
                  Kind::checking}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses an update of a running app, so that a run which missed its stop would ask to quit, request
// it or change the old copy.
TEST_P(InstallPipelineCancelTest, StopsThereCleansUpAndPlacesNothing)
{
    request.replacing = installOldCopy();
    running.running = true;
    const std::string oldCopy = readFile(applications / "Tally.app" / "Contents" / "Info.plist");
    // The hooks hold a reference to this local object, so it has to outlive the run; they are not
    // called after that.
    std::stop_source stop;
    GetParam().arrange(*this, stop);

    const Outcome outcome = run(stop.get_token());

    EXPECT_EQ(outcome.errorName(), "cancelled");
    ASSERT_FALSE(outcome.phases.empty());
    EXPECT_EQ(caseName(outcome.phases.back().kind()), std::string(caseName(GetParam().lastPhase)));
    EXPECT_EQ(outcome.confirmations, 0);
    EXPECT_TRUE(running.quitRequests.empty());
    EXPECT_EQ(readFile(applications / "Tally.app" / "Contents" / "Info.plist"), oldCopy);
    EXPECT_TRUE(names(temporaryRoot).empty());
}

// Sweeping clears what an interrupted run could leave in the temporary root. Ordinary entries go,
// but a link is neither removed nor followed, so the folder it points to keeps its place.
TEST_F(InstallPipelineTest, SweepRemovesLeftoversButNotLinks)
{
    fs::create_directories(temporaryRoot / "OLD-RUN" / "mnt" / "image-1");
    std::ofstream(temporaryRoot / "OLD-RUN" / "download") << "x";
    fs::create_directories(temporaryRoot / "staging-abc123" / "Tally.app");
    fs::create_directories(base / "precious");
    fs::create_directory_symlink(base / "precious", temporaryRoot / "link");

    pipeline.sweep();

    EXPECT_EQ(names(temporaryRoot), std::vector<std::string>{"link"});
    EXPECT_TRUE(fs::exists(base / "precious"));
    // The staging folder has no mount folder and so causes no detach; only OLD-RUN does.
    ASSERT_EQ(archives.detached.size(), 1u);
    // The mount is rebuilt from the folder layout alone: the point under mnt and the file named
    // download beside it. In this test image-1 is a plain directory, yet a detach is still
    // requested before its folder is removed.
    EXPECT_EQ(archives.detached.front(),
              (Mount{temporaryRoot / "OLD-RUN" / "mnt" / "image-1", std::nullopt, temporaryRoot / "OLD-RUN" / "download"}));
}

// The folders are told apart by name: those with the staging prefix go, while an installed app
// beside them must remain.
TEST_F(InstallPipelineTest, SweepRemovesStagingFoldersLeftInBothApplicationsFolders)
{
    // Where the temporary root is on another volume, staging sits beside the app.
    fs::create_directories(applications / ".pallwick-staging-AbC123" / "Tally.app");
    // This also creates the user's Applications folder, which the fixture leaves absent.
    fs::create_directories(userApplications / ".pallwick-staging-XyZ789" / "Tally.app");
    writeBundle(applications / "Tally.app", "com.example.tally");

    pipeline.sweep();

    EXPECT_EQ(names(applications), std::vector<std::string>{"Tally.app"});
    EXPECT_TRUE(names(userApplications).empty());
}

// Removing the folder could reach into an image that is still attached, so a failed detach has to
// keep it for another attempt.
TEST_F(InstallPipelineTest, SweepKeepsAFolderWhoseImageStaysAttached)
{
    fs::create_directories(temporaryRoot / "OLD-RUN" / "mnt" / "image-1");
    archives.detachSucceeds = false;
    pipeline.sweep();
    EXPECT_EQ(names(temporaryRoot), std::vector<std::string>{"OLD-RUN"});
}

TEST_F(InstallPipelineTest, ArchiveCheckSeesTheWholeDownloadBeforeItIsOpened)
{
    bool opened = false;
    // Listing is the first step of opening a zip. The hook notes it without throwing, so the run
    // goes on normally.
    archives.listFault = [&] { opened = true; };
    std::optional<std::string> checked;
    // Starts as true so that the test also fails if the check is never called; the empty checked
    // value guards the same case.
    bool openedBeforeCheck = true;
    request.checkArchive = [&](const fs::path& archive) {
        checked = readFile(archive);
        openedBeforeCheck = opened;
    };
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    EXPECT_EQ(checked, downloader.body);
    EXPECT_FALSE(openedBeforeCheck);
}

// Deliberately unrelated to InstallError, so errorName reports it as unexpected with its own text.
// Had the pipeline translated it, a case name would appear instead.
struct RefusedArchive final : std::exception {
    const char* what() const noexcept override { return "refused archive"; }
};

// The caller's check can veto an archive. The run must then end within the downloading phase, with
// the installed 1.0 copy still in place.
TEST_F(InstallPipelineTest, RefusedArchiveEndsTheRunWithItsOwnErrorAndLeavesNothing)
{
    request.replacing = installOldCopy();
    request.checkArchive = [](const fs::path&) { throw RefusedArchive(); };
    const Outcome outcome = run();

    EXPECT_EQ(outcome.errorName(), "unexpected: refused archive") << "passed on unchanged";
    EXPECT_EQ(outcome.kinds(), std::vector<Kind>{Kind::downloading});
    EXPECT_TRUE(names(temporaryRoot).empty());
    EXPECT_EQ(names(applications), std::vector<std::string>{"Tally.app"});
    EXPECT_NE(readFile(applications / "Tally.app" / "Contents" / "Info.plist").find("1.0"), std::string::npos);
}

// Without keepReplacedAt the old copy disappears with the staging folder. With it, the 1.0 bundle
// has to survive at the given path while 2.0 takes its place.
TEST_F(InstallPipelineTest, UpdateKeepsTheReplacedCopyWhereAsked)
{
    request.replacing = installOldCopy();
    request.keepReplacedAt = applications / ".Tally.app.previous";
    const Outcome outcome = run();

    ASSERT_EQ(outcome.errorName(), "none");
    EXPECT_NE(readFile(applications / "Tally.app" / "Contents" / "Info.plist").find("2.0"), std::string::npos);
    EXPECT_NE(readFile(applications / ".Tally.app.previous" / "Contents" / "Info.plist").find("1.0"),
        std::string::npos);
    EXPECT_TRUE(names(temporaryRoot).empty());
}

} // namespace

namespace {

// The catalog pins the archive by its SHA-256, taken as the download is
// written; the pin reaches the pipeline as the catalog decodes it.
struct PinnedCase {
    // Used as the test's name suffix, as in the tables above.
    const char* name;
    // Which bytes the pin is the digest of, and how it is written.
    std::string pinnedBytes;
    // Chooses the spelling of the hexadecimal digest. Both spellings must match, because they
    // state the same bytes.
    bool upperCase;
    std::string expected;

    friend void PrintTo(const PinnedCase& row, std::ostream* out) { *out << row.name; }
};

// Separate from the other table fixtures because its rows have a different type.
class InstallPipelinePinTest : public InstallPipelineTest, public ::testing::WithParamInterface<PinnedCase> { };

INSTANTIATE_TEST_SUITE_P(Pins, InstallPipelinePinTest,
    ::testing::Values(PinnedCase { "MatchingInUpperCase", "", true, "none" },
        PinnedCase { "MatchingInLowerCase", "", false, "none" },
        PinnedCase { "Wrong", "PK\x03\x04 another archive", false, "archiveMismatch" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(InstallPipelinePinTest, TheDownloadMustBeThePinnedArchiveBeforeItIsOpened)
{
    // A row that gives no bytes is pinned to the fake's own body, so the match holds whatever that
    // body is. Other bytes give a digest that the download cannot meet.
    const std::string pinned = GetParam().pinnedBytes.empty() ? downloader.body : GetParam().pinnedBytes;
    QByteArray hex = QCryptographicHash::hash(QByteArray::fromStdString(pinned), QCryptographicHash::Sha256).toHex();
    // Qt writes hexadecimal in lower case, so the upper case form has to be made by hand.
    if (GetParam().upperCase)
        hex = hex.toUpper();
    CatalogApp entry;
    entry.sha256 = QString::fromLatin1(hex);
    request.sha256 = entry.archiveSha256();
    // Without this a pin that failed to decode would leave the request unpinned, and the matching
    // rows would pass with no comparison made.
    ASSERT_TRUE(request.sha256);
    bool opened = false;
    // Records that the archive was listed, which must not happen before the digest has been
    // compared.
    archives.listFault = [&] { opened = true; };

    const Outcome outcome = run();

    EXPECT_EQ(outcome.errorName(), GetParam().expected);
    EXPECT_EQ(opened, GetParam().expected == "none") << "a wrong archive is never opened";
    if (GetParam().expected != "none") {
        // The mismatch shows before the opening phase is reported, so the refused archive gets no
        // further than its download.
        EXPECT_EQ(outcome.kinds(), (std::vector<Kind> { Kind::downloading }));
        EXPECT_FALSE(fs::exists(applications / "Tally.app"));
        EXPECT_TRUE(fs::is_empty(temporaryRoot)) << "nothing is left behind";
        // The text shown to the user is checked word for word, with the app's name filled in, so a
        // change of wording has to be made here as well.
        EXPECT_EQ(InstallError(InstallError::archiveMismatch).message("Tally"),
            "Tally couldn't be checked, so it wasn't installed. The download wasn't the one Pallwick published.");
    }
}

} // namespace
