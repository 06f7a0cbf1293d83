#include "install/SquashfsArchivesLinux.h"

#include "ZipsOfZeros.h"
#include "install/ArchiveCheck.h"
#include "install/InstallError.h"
#include "install/MountTableLinux.h"
#include "install/ShellError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace pallwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Lookup = SystemArchives::Lookup;

namespace {

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

int runTool(const QString& program, const QStringList& arguments, const fs::path& directory = {},
    const QByteArray& input = {})
{
    QProcess process;
    if (!directory.empty())
        process.setWorkingDirectory(text(directory));
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void writeFile(const fs::path& path, const std::string& contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    fs::permissions(path, mode);
}

std::string readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Bytes that do not compress, so archives of them are as large as they are.
std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    return bytes;
}

// A small app bundle: a folder, a property list, an executable, a link.
void makeBundle(const fs::path& folder)
{
    writeFile(folder / "Tally.app/Contents/Info.plist", "<plist/>\n");
    writeFile(folder / "Tally.app/Contents/MacOS/Tally", "#!/bin/sh\necho tally\n", fs::perms(0755));
    fs::create_directory_symlink("MacOS", folder / "Tally.app/Contents/Current");
}

void makeImage(const fs::path& source, const fs::path& image)
{
    ASSERT_EQ(
        runTool("/usr/bin/mksquashfs", {text(source), text(image), "-quiet", "-no-progress", "-noappend"}),
        0);
}

// Names are added in the order given; -y stores links as links.
void makeZip(const fs::path& folder, const fs::path& zip, const QStringList& names)
{
    ASSERT_EQ(runTool("/usr/bin/zip", QStringList{"-q", "-y", text(zip)} + names, folder), 0);
}

void renameEntry(const fs::path& zip, const QString& from, const QString& to)
{
    ASSERT_EQ(
        runTool("/usr/bin/zipnote", {"-w", text(zip)}, {}, ("@ " + from + "\n@=" + to + "\n").toUtf8()), 0);
}

std::vector<MountTable::Entry> fuseMountsUnder(const fs::path& folder)
{
    std::vector<MountTable::Entry> found;
    const std::vector<MountTable::Entry> entries = MountTable::read("/proc/self/mountinfo").value();
    for (const MountTable::Entry& entry : entries) {
        if (entry.type.starts_with("fuse") && entry.point.starts_with(folder.native() + "/"))
            found.push_back(entry);
    }
    return found;
}

bool isListedAsSource(const fs::path& image)
{
    const std::vector<MountTable::Entry> entries = MountTable::read("/proc/self/mountinfo").value();
    for (const MountTable::Entry& entry : entries) {
        if (entry.source == image.native())
            return true;
    }
    return false;
}

std::set<fs::path> everythingIn(const fs::path& folder)
{
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.insert(entry.path().lexically_relative(folder));
    return found;
}

// Records pauses and log lines instead of waiting and writing to syslog.
struct Recorder {
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::pair<int, QString>> log;

    SystemArchives::Hooks hooks()
    {
        return SystemArchives::Hooks{
            .limits = {},
            .zipLimits = {},
            .sleep = [this](std::chrono::milliseconds duration) { sleeps.push_back(duration); },
            .log = [this](int priority, const QString& message) { log.emplace_back(priority, message); },
        };
    }
};

const std::vector<std::chrono::milliseconds> everyPause{250ms, 500ms, 1000ms, 2000ms};

// --- the mount table -----------------------------------------------------------

TEST(MountTableTest, ReadsPointTypeAndSourceOfEveryWellFormedLine)
{
    const std::string text
        = "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
          "45 27 0:40 / /tmp/we\\040ird\\134x ro,nosuid shared:5 shared:7 - fuse "
          "/tmp/im\\040g,1.sqfs ro,user_id=0\n"
          "not a mount line\n"
          "50 27 0:41 / /tmp/cut rw - tmpfs\n"
          "51 27 0:42 / /tmp/no\\012line rw - fuse.squashfuse /x/y.sqfs rw";

    const std::vector<MountTable::Entry> expected{
        {.point = "/mnt2", .type = "ext3", .source = "/dev/root"},
        {.point = "/tmp/we ird\\x", .type = "fuse", .source = "/tmp/im g,1.sqfs"},
        {.point = "/tmp/no\nline", .type = "fuse.squashfuse", .source = "/x/y.sqfs"},
    };
    EXPECT_EQ(MountTable::parse(text), expected);
}

TEST(MountTableTest, DecodesOnlyWholeOctalEscapes)
{
    EXPECT_EQ(MountTable::decode("a\\040b\\011c\\134d"), "a b\tc\\d");
    EXPECT_EQ(MountTable::decode("end\\04"), "end\\04");
    EXPECT_EQ(MountTable::decode("\\999\\"), "\\999\\");
}

TEST(MountTableTest, AFileThatCannotBeReadGivesNothing)
{
    test::TemporaryFolder folder;

    EXPECT_FALSE(MountTable::read(folder / "missing").has_value());
}

// --- disk images, attached for real --------------------------------------------

class SquashfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(root);
        makeBundle(source);
    }

    // Nothing a failing test attached may outlive it.
    void TearDown() override
    {
        for (const MountTable::Entry& entry : fuseMountsUnder(work.path()))
            runTool("/usr/bin/fusermount3", {"-u", "-z", QString::fromStdString(entry.point)});
    }

    SquashfsArchives archives() { return SquashfsArchives({}, recorder.hooks()); }

    // Stands in for fusermount3: records its arguments and always fails.
    QString stuckFusermount()
    {
        writeFile(work / "fusermount3",
            "#!/bin/sh\n"
            "printf '%s ' \"$@\" >> \"${0%/*}/calls\"; echo >> \"${0%/*}/calls\"\n"
            "echo \"fusermount3: failed to unmount $2: Device or resource busy\" >&2\n"
            "exit 1\n",
            fs::perms(0755));
        return text(work / "fusermount3");
    }

    std::string recordedCalls() { return readFile(work / "calls"); }

    test::TemporaryFolder work;
    const fs::path root = work / "mounts";
    const fs::path source = work / "source";
    Recorder recorder;
};

TEST_F(SquashfsTest, AttachesReadOnlyInsideTheRootAndDetaches)
{
    makeImage(source, work / "Tally.img");

    const Mount mount = archives().attach(work / "Tally.img", root);

    EXPECT_EQ(mount.point.parent_path(), fs::canonical(root));
    EXPECT_TRUE(mount.point.filename().native().starts_with("image-"));
    EXPECT_EQ(mount.device, std::nullopt);
    EXPECT_EQ(mount.image, work / "Tally.img");
    EXPECT_EQ(readFile(mount.point / "Tally.app/Contents/Info.plist"), "<plist/>\n");
    EXPECT_EQ(fs::status(mount.point / "Tally.app/Contents/MacOS/Tally").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(mount.point / "Tally.app/Contents/Current"), "MacOS");
    EXPECT_EQ(::open((mount.point / "new").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(archives().lookup(mount), (Lookup{.kind = Lookup::attached, .device = text(mount.point)}));

    EXPECT_TRUE(archives().detach(mount));

    EXPECT_EQ(archives().lookup(mount).kind, Lookup::notAttached);
    EXPECT_TRUE(fuseMountsUnder(work.path()).empty());
    EXPECT_TRUE(fs::is_empty(root)) << "the mount folder stays behind";
    EXPECT_TRUE(recorder.sleeps.empty());
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(SquashfsTest, FindsAnImageWhosePathNeedsEscapingByItsPath)
{
    const fs::path image = work / "we ird,dir\\x" / "Ta lly,1.img";
    fs::create_directories(image.parent_path());
    makeImage(source, image);

    const Mount mount = archives().attach(image, root);
    const Mount byImage{.point = root, .device = std::nullopt, .image = image};

    EXPECT_TRUE(isListedAsSource(image));
    EXPECT_EQ(archives().lookup(byImage), (Lookup{.kind = Lookup::attached, .device = text(mount.point)}));
    EXPECT_TRUE(archives().detach(byImage));
    EXPECT_FALSE(isListedAsSource(image));
}

struct BadImageCase {
    const char* name;
    std::function<void(const fs::path& source, const fs::path& image)> make;

    friend void PrintTo(const BadImageCase& row, std::ostream* stream) { *stream << row.name; }
};

class SquashfsBadImageTest : public SquashfsTest, public ::testing::WithParamInterface<BadImageCase> { };

TEST_P(SquashfsBadImageTest, FailsWithTheToolsStatusAndLeavesNothingBehind)
{
    const fs::path image = work / "Tally.img";
    GetParam().make(source, image);

    try {
        archives().attach(image, root);
        ADD_FAILURE() << "attached";
    } catch (const ShellError& error) {
        EXPECT_EQ(error.kind(), ShellError::failed);
        EXPECT_NE(error.status(), 0);
    }
    EXPECT_FALSE(isListedAsSource(image));
    EXPECT_TRUE(fs::is_empty(root));
}

void truncatedImage(const fs::path& source, const fs::path& image, std::size_t size)
{
    writeFile(source / "noise", noise(200'000));
    makeImage(source, image);
    ASSERT_GT(fs::file_size(image), size);
    fs::resize_file(image, size);
}

INSTANTIATE_TEST_SUITE_P(Images, SquashfsBadImageTest,
    ::testing::Values(
        BadImageCase{"truncatedTables", [](const auto& s, const auto& i) { truncatedImage(s, i, 4096); }},
        BadImageCase{"truncatedSuperblock", [](const auto& s, const auto& i) { truncatedImage(s, i, 90); }},
        BadImageCase{"wrongMagic",
            [](const auto& s, const auto& i) {
                makeImage(s, i);
                std::fstream stream(i, std::ios::in | std::ios::out | std::ios::binary);
                stream.write("xxxx", 4);
            }},
        BadImageCase{"zipFile",
            [](const auto& s, const auto& i) { makeZip(s, i, {"Tally.app/Contents/Info.plist"}); }},
        BadImageCase{
            "neither", [](const auto&, const auto& i) { writeFile(i, std::string(70'000, '\x5a')); }},
        BadImageCase{"empty", [](const auto&, const auto& i) { writeFile(i, ""); }},
        BadImageCase{"missing", [](const auto&, const auto&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SquashfsTest, AMountThatLandsOutsideTheRootIsDetachedAndRefused)
{
    makeImage(source, work / "Tally.img");
    const fs::path elsewhere = work / "elsewhere";
    fs::create_directory(elsewhere);
    // Mounts at a folder of its own choosing instead of the one it was given.
    writeFile(work / "squashfuse",
        "#!/bin/sh\nexec /usr/bin/squashfuse \"$1\" \"$2\" \"$3\" \"" + elsewhere.native() + "\"\n",
        fs::perms(0755));
    SquashfsArchives misplacing({.squashfuse = text(work / "squashfuse")}, recorder.hooks());

    try {
        misplacing.attach(work / "Tally.img", root);
        ADD_FAILURE() << "attached";
    } catch (const ShellError& error) {
        EXPECT_EQ(error.kind(), ShellError::unexpectedOutput);
    }
    EXPECT_FALSE(isListedAsSource(work / "Tally.img"));
    EXPECT_TRUE(fuseMountsUnder(work.path()).empty());
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(SquashfsTest, ABusyImageNeedsTheRetriesAndThenTheForcedDetach)
{
    makeImage(source, work / "Tally.img");
    const Mount mount = archives().attach(work / "Tally.img", root);
    std::ifstream held(mount.point / "Tally.app/Contents/Info.plist");
    ASSERT_TRUE(held.is_open());

    EXPECT_TRUE(archives().detach(mount));

    EXPECT_EQ(recorder.sleeps, everyPause);
    EXPECT_EQ(recorder.log,
        (std::vector<std::pair<int, QString>>{
            {LOG_NOTICE, "Unmounted " + text(mount.point) + " only with -force"}}));
    EXPECT_FALSE(isListedAsSource(work / "Tally.img"));
    // The held file stays readable until it is closed.
    std::string line;
    std::getline(held, line);
    EXPECT_EQ(line, "<plist/>");
}

TEST_F(SquashfsTest, AnImageThatWillNotGoIsReportedWithTheLastError)
{
    makeImage(source, work / "Tally.img");
    const Mount mount = archives().attach(work / "Tally.img", root);
    SquashfsArchives stuck({.fusermount = stuckFusermount()}, recorder.hooks());

    EXPECT_FALSE(stuck.detach(mount));

    const std::string point = mount.point.native();
    std::string expected;
    for (int attempt = 0; attempt < 5; ++attempt)
        expected += "-u " + point + " \n";
    EXPECT_EQ(recordedCalls(), expected + "-u -z " + point + " \n");
    EXPECT_EQ(recorder.log,
        (std::vector<std::pair<int, QString>>{{LOG_ERR,
            "Couldn't unmount " + text(point) + " at " + text(point) + ": fusermount3: failed to unmount "
                + text(point) + ": Device or resource busy\n"}}));
    EXPECT_TRUE(fs::exists(mount.point / "Tally.app")) << "still attached";
    EXPECT_TRUE(archives().detach(mount));
}

TEST_F(SquashfsTest, DetachingAnImageNoLongerAttachedRunsNoTool)
{
    fs::create_directory(root / "image-gone");
    const Mount gone{.point = root / "image-gone", .device = std::nullopt, .image = work / "Tally.img"};
    SquashfsArchives recording({.fusermount = stuckFusermount()}, recorder.hooks());

    EXPECT_TRUE(recording.detach(gone));

    EXPECT_EQ(recordedCalls(), "");
    EXPECT_TRUE(recorder.sleeps.empty());
    EXPECT_FALSE(fs::exists(root / "image-gone")) << "the empty mount folder goes too";
}

TEST_F(SquashfsTest, WithoutAMountTableTheMountPointIsNamed)
{
    writeFile(work / "fusermount3", "#!/bin/sh\nprintf '%s ' \"$@\" >> \"${0%/*}/calls\"\n", fs::perms(0755));
    SquashfsArchives blind(
        {.fusermount = text(work / "fusermount3"), .mountTable = work / "missing"}, recorder.hooks());
    const Mount mount{.point = root / "image-x", .device = std::nullopt, .image = work / "Tally.img"};

    EXPECT_EQ(blind.lookup(mount).kind, Lookup::unreadable);
    EXPECT_TRUE(blind.detach(mount));
    EXPECT_EQ(recordedCalls(), "-u " + (root / "image-x").native() + " ");
}

TEST_F(SquashfsTest, OnlyFuseMountsAreEverNamed)
{
    // The root of the file system is mounted, but not by FUSE.
    const Mount system{.point = "/", .device = std::nullopt, .image = std::nullopt};

    EXPECT_EQ(archives().lookup(system).kind, Lookup::notAttached);
}

// --- zip files, with the real zipinfo and unzip ---------------------------------

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeBundle(source);
        writeFile(source / "café.txt", "accent\n");
        fs::create_directory(destination);
    }

    SquashfsArchives archives() { return SquashfsArchives({}, recorder.hooks()); }

    test::TemporaryFolder work;
    const fs::path source = work / "source";
    const fs::path destination = work / "out";
    const fs::path zip = work / "Tally.zip";
    Recorder recorder;
    const QStringList bundleNames{"Tally.app/", "Tally.app/Contents/", "Tally.app/Contents/Info.plist",
        "Tally.app/Contents/MacOS/", "Tally.app/Contents/MacOS/Tally", "Tally.app/Contents/Current",
        "café.txt"};
};

TEST_F(ZipTest, ListsEveryEntryInOrder)
{
    makeZip(source, zip, bundleNames);

    EXPECT_EQ(archives().listZip(zip), bundleNames);
}

TEST_F(ZipTest, ExpandsKeepingLinksAndModes)
{
    makeZip(source, zip, bundleNames);

    archives().unzip(zip, destination);

    EXPECT_EQ(readFile(destination / "Tally.app/Contents/Info.plist"), "<plist/>\n");
    EXPECT_EQ(readFile(destination / "café.txt"), "accent\n");
    EXPECT_EQ(fs::status(destination / "Tally.app/Contents/MacOS/Tally").permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::is_symlink(destination / "Tally.app/Contents/Current"));
    EXPECT_EQ(fs::read_symlink(destination / "Tally.app/Contents/Current"), "MacOS");
}

TEST_F(ZipTest, ExpandsWithTheModesACopyWouldKeep)
{
    // What an archive may say: set-ID and sticky bits, writable by all.
    ::chmod((source / "Tally.app/Contents/MacOS/Tally").c_str(), 06777);
    ::chmod((source / "Tally.app/Contents/MacOS").c_str(), 01777);
    ::chmod((source / "café.txt").c_str(), 0666);
    makeZip(source, zip, bundleNames);

    archives().unzip(zip, destination);

    const auto mode = [&](const char* name) {
        struct stat status { };
        EXPECT_EQ(::lstat((destination / name).c_str(), &status), 0) << name;
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode("Tally.app/Contents/MacOS/Tally"), 0755u);
    EXPECT_EQ(mode("Tally.app/Contents/MacOS"), 0755u);
    EXPECT_EQ(mode("café.txt"), 0644u);
    EXPECT_TRUE(fs::is_symlink(destination / "Tally.app/Contents/Current")) << "links are left as they are";
}

TEST_F(ZipTest, NeverOverwritesAndNeverAsks)
{
    makeZip(source, zip, bundleNames);
    writeFile(destination / "Tally.app/Contents/Info.plist", "already here\n");

    archives().unzip(zip, destination);

    EXPECT_EQ(readFile(destination / "Tally.app/Contents/Info.plist"), "already here\n");
    EXPECT_EQ(readFile(destination / "café.txt"), "accent\n");
}

TEST_F(ZipTest, AnEncryptedEntryFailsInsteadOfAskingForAPassword)
{
    ASSERT_EQ(runTool("/usr/bin/zip", {"-q", "-P", "secret", text(zip), "café.txt"}, source), 0);

    EXPECT_THROW(archives().unzip(zip, destination), ShellError);
}

struct NotAZipCase {
    const char* name;
    std::function<void(const fs::path& source, const fs::path& zip)> make;

    friend void PrintTo(const NotAZipCase& row, std::ostream* stream) { *stream << row.name; }
};

class ZipBrokenTest : public ZipTest, public ::testing::WithParamInterface<NotAZipCase> { };

TEST_P(ZipBrokenTest, FailsToListAndToExpandAndWritesNothing)
{
    GetParam().make(source, zip);

    try {
        archives().listZip(zip);
        ADD_FAILURE() << "listed";
    } catch (const ShellError& error) {
        EXPECT_EQ(error, ShellError(ShellError::failed, 9));
    }
    try {
        archives().unzip(zip, destination);
        ADD_FAILURE() << "expanded";
    } catch (const ShellError& error) {
        EXPECT_EQ(error, ShellError(ShellError::failed, 9));
    }
    EXPECT_TRUE(fs::is_empty(destination));
}

INSTANTIATE_TEST_SUITE_P(Files, ZipBrokenTest,
    ::testing::Values(NotAZipCase{"text", [](const auto&, const auto& z) { writeFile(z, "not a zip\n"); }},
        NotAZipCase{"empty", [](const auto&, const auto& z) { writeFile(z, ""); }},
        NotAZipCase{"truncated",
            [](const auto& s, const auto& z) {
                writeFile(s / "noise", noise(100'000));
                makeZip(s, z, {"noise", "café.txt"});
                fs::resize_file(z, fs::file_size(z) / 2);
            }},
        NotAZipCase{"squashfsImage", [](const auto& s, const auto& z) { makeImage(s, z); }},
        NotAZipCase{"missing", [](const auto&, const auto&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnsafeZipCase {
    const char* name;
    // The entry "café.txt" is renamed to this; "link" points outside.
    QString renamed;

    friend void PrintTo(const UnsafeZipCase& row, std::ostream* stream) { *stream << row.name; }
};

class ZipUnsafeTest : public ZipTest, public ::testing::WithParamInterface<UnsafeZipCase> {
protected:
    void SetUp() override
    {
        ZipTest::SetUp();
        fs::create_directory(outside);
        fs::create_directory_symlink(outside, source / "link");
        makeZip(source, zip, {"Tally.app/", "Tally.app/Contents/Info.plist", "link", "café.txt"});
        renameEntry(zip, "café.txt", GetParam().renamed);
    }

    const fs::path outside = work / "outside";
};

// What the pipeline does before expanding: the names as zipinfo gives them are refused.
TEST_P(ZipUnsafeTest, TheListedNamesAreRefused)
{
    const QStringList names = archives().listZip(zip);

    EXPECT_TRUE(names.contains(GetParam().renamed));
    try {
        ArchiveCheck::check(names);
        ADD_FAILURE() << "passed the check";
    } catch (const InstallError& error) {
        EXPECT_EQ(error.kind(), InstallError::unsafeContents);
    }
}

// Even expanded without the check, nothing lands outside the destination.
TEST_P(ZipUnsafeTest, ExpandingWritesNothingOutsideTheDestination)
{
    const auto outsideDestination = [&] {
        std::set<fs::path> found = everythingIn(work.path());
        std::erase_if(found, [](const fs::path& path) { return *path.begin() == "out"; });
        return found;
    };
    const std::set<fs::path> before = outsideDestination();

    try {
        archives().unzip(zip, destination);
    } catch (const ShellError&) {
        // unzip warns (status 1) about names it had to strip.
    }

    EXPECT_EQ(outsideDestination(), before);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::is_empty(destination));
}

INSTANTIATE_TEST_SUITE_P(Names, ZipUnsafeTest,
    ::testing::Values(UnsafeZipCase{"parent", "../escaped.txt"},
        UnsafeZipCase{"deepParent", "Tally.app/../../escaped.txt"},
        UnsafeZipCase{"absolute", "/tmp/escaped.txt"}, UnsafeZipCase{"backslashParent", "..\\escaped.txt"},
        UnsafeZipCase{"belowALink", "link/escaped.txt"},
        UnsafeZipCase{"duplicate", "Tally.app/Contents/Info.plist"}),
    [](const auto& info) { return std::string(info.param.name); });

// unzip drops control characters from names, so ".\x01./" would become
// "../"; an UNZIP=-: of the user's (allow "../") must not reach it.
TEST_F(ZipTest, AControlCharacterNameStaysInsideWhateverTheUsersUnzipOptions)
{
    fs::create_directory(work / "inside");
    const fs::path destination = work / "inside" / "out";
    fs::create_directory(destination);
    makeZip(source, zip, {"Tally.app/", "café.txt"});
    renameEntry(zip, "café.txt", QStringLiteral(".\x01./escaped.txt"));
    ::setenv("UNZIP", "-:", 1);

    EXPECT_THROW(ArchiveCheck::check(archives().listZip(zip)), InstallError) << "zipinfo prints it as .^A./";

    try {
        archives().unzip(zip, destination);
    } catch (const ShellError&) {
        // unzip warns about the names it changed.
    }
    ::unsetenv("UNZIP");

    EXPECT_FALSE(fs::exists(work / "inside" / "escaped.txt"));
    EXPECT_TRUE(fs::exists(destination / "Tally.app"));
}

// Made on MS-DOS, so unzip reads its backslashes as separators.
TEST_F(ZipTest, BackslashNamesOfADosZipAreRefusedAndStayInside)
{
    const fs::path dosZip = PALLWICK_TEST_DATA "/archives/dos-backslashes.zip";

    const QStringList names = archives().listZip(dosZip);
    EXPECT_EQ(names, (QStringList{"Tally.app\\Contents\\Info.plist", "..\\escaped.txt"}));
    EXPECT_THROW(ArchiveCheck::check(names), InstallError);

    try {
        archives().unzip(dosZip, destination);
    } catch (const ShellError&) {
        // unzip warns about the backslashes.
    }
    EXPECT_EQ(readFile(destination / "Tally.app/Contents/Info.plist"), "<plist/>\n");
    EXPECT_TRUE(fs::exists(destination / "escaped.txt"));
    EXPECT_FALSE(fs::exists(work / "escaped.txt"));
}

TEST_F(ZipTest, AZipNameThatUnzipWouldReadAsAPatternIsRefused)
{
    for (const char* name : {"Tally[1].zip", "Tally*.zip", "Tally?.zip"}) {
        makeZip(source, work / name, {"café.txt"});
        try {
            archives().listZip(work / name);
            ADD_FAILURE() << name << " listed";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << name;
        }
        EXPECT_THROW(archives().unzip(work / name, destination), std::system_error) << name;
    }
    EXPECT_TRUE(fs::is_empty(destination));
}

// What a zip states it holds is weighed before anything is expanded.
struct ZipCeilingCase {
    const char* name;
    std::function<fs::path(const fs::path& source, const fs::path& zip)> make;
    SystemArchives::ZipLimits limits;

    friend void PrintTo(const ZipCeilingCase& row, std::ostream* stream) { *stream << row.name; }
};

class ZipCeilingTest : public ZipTest, public ::testing::WithParamInterface<ZipCeilingCase> { };

TEST_P(ZipCeilingTest, RefusesBeforeExpandingAnything)
{
    SystemArchives::Hooks hooks = recorder.hooks();
    hooks.zipLimits = GetParam().limits;
    const fs::path archive = GetParam().make(source, zip);

    try {
        SquashfsArchives({}, hooks).unzip(archive, destination);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_TRUE(fs::is_empty(destination));
}

INSTANTIATE_TEST_SUITE_P(Zips, ZipCeilingTest,
    ::testing::Values(
        // 1,220 bytes that expand to 1.2 GB of zeros.
        ZipCeilingCase{"bomb", [](const auto&, const auto&) { return fs::path(PALLWICK_TEST_DATA "/archives/bomb.zip"); },
            {}},
        ZipCeilingCase{"moreEntriesThanAllowed",
            [](const auto& s, const auto& z) {
                makeZip(s, z, {"Tally.app/", "Tally.app/Contents/", "Tally.app/Contents/Info.plist"});
                return z;
            },
            {.bytes = SystemArchives::largestExpansion, .entries = 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// About 200 KB whose directory states 20 KB and whose stream holds 200 MB:
// it passes the stated check, and is stopped once it has written past the
// ceiling.
TEST_F(ZipTest, AZipHoldingMoreThanItStatesFailsAtTheCeilingAndLeavesNothing)
{
    SystemArchives::Hooks hooks = recorder.hooks();
    hooks.zipLimits.bytes = 4 << 20;
    ASSERT_NO_FATAL_FAILURE(test::makeZipOfZeros(source, zip, 1, 200u << 20, 20'000));

    try {
        SquashfsArchives({}, hooks).unzip(zip, destination);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_TRUE(fs::is_empty(destination));
}

struct UnzipFailureCase {
    const char* name;
    int status;
    const char* errorOutput;
    bool outOfSpace;

    friend void PrintTo(const UnzipFailureCase& row, std::ostream* stream) { *stream << row.name; }
};

class ZipFailureTest : public ZipTest, public ::testing::WithParamInterface<UnzipFailureCase> { };

// unzip's own words, played back by a stand-in.
TEST_P(ZipFailureTest, TellsRunningOutOfSpaceFromOtherFailures)
{
    writeFile(work / "unzip",
        std::string("#!/bin/sh\nprintf '%s' '") + GetParam().errorOutput + "' >&2\nexit "
            + std::to_string(GetParam().status) + "\n",
        fs::perms(0755));
    SquashfsArchives failing({.unzip = text(work / "unzip")}, recorder.hooks());
    makeZip(source, zip, bundleNames);

    try {
        failing.unzip(zip, destination);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(GetParam().outOfSpace);
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    } catch (const ShellError& error) {
        EXPECT_FALSE(GetParam().outOfSpace);
        EXPECT_EQ(error, ShellError(ShellError::failed, GetParam().status));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ZipFailureTest,
    ::testing::Values(UnzipFailureCase{"writeError", 50,
                          "/out/Tally.app/x:  write error (disk full?).  Continue? (y/n/^C) \n"
                          "warning:  /out/Tally.app/x is probably truncated\n",
                          true},
        UnzipFailureCase{"cannotCreate", 50,
            "error:  cannot create /out/Tally.app/x\n        No space left on device\n", true},
        UnzipFailureCase{"statusOnly", 50, "", true},
        UnzipFailureCase{"noSpaceText", 1, "No space left on device\n", true},
        UnzipFailureCase{"notAZip", 9, "  End-of-central-directory signature not found.\n", false},
        UnzipFailureCase{"warnings", 1, "warning:  stripped absolute path spec from /x\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A real file system that fills up: a small tmpfs, where this machine allows mounting one.
class ZipDiskFullTest : public ZipTest {
protected:
    void SetUp() override
    {
        ZipTest::SetUp();
        fs::create_directory(small);
        mounted
            = runTool("/bin/mount", {"-t", "tmpfs", "-o", "size=256k", "pallwick-test", text(small)}) == 0;
    }

    void TearDown() override
    {
        if (mounted)
            runTool("/bin/umount", {text(small)});
    }

    const fs::path small = work / "small";
    bool mounted = false;
};

TEST_F(ZipDiskFullTest, RunningOutOfSpaceFailsWithENOSPC)
{
    if (!mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    writeFile(source / "big.bin", noise(2'000'000));
    makeZip(source, zip, {"big.bin", "café.txt"});

    try {
        archives().unzip(zip, small);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
}

// The size it states is known before expanding, so nothing is written.
TEST_F(ZipDiskFullTest, AZipStatingMoreThanTheFreeSpaceWritesNothing)
{
    if (!mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    writeFile(source / "zeros.bin", std::string(2'000'000, '\0'));
    makeZip(source, zip, {"café.txt", "zeros.bin"});
    ASSERT_LT(fs::file_size(zip), 256u << 10);

    try {
        archives().unzip(zip, small);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    EXPECT_TRUE(fs::is_empty(small));
}

} // namespace
