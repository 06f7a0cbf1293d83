/*
 * Exercises LocalFileSystem on real files in a temporary folder, from reading and walking through
 * copying, staging and replacing to trash and sync. The shared fixture gives each test an instance
 * whose temporary root does not exist yet. Conditions a plain folder cannot offer come from
 * private mounts, from a small copy ceiling, and from ScriptedRename, which is handed to
 * LocalFileSystem as its rename function to log calls and return chosen errno values. Failures are
 * caught with errorOf and compared as error codes, and the disk is then read again to see what was
 * left behind. Tests skip where a needed mount or privilege is not to be had.
 */
#include "install/LocalFileSystem.h"

#include "install/SquashfsArchivesLinux.h"

#include "support/ErrorOf.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <QByteArray>
#include <QtGlobal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace pallwick {

// GoogleTest finds this by argument-dependent lookup in the namespace of FileEntry. Inside the
// unnamed namespace below it would not be found, and a failed walk test would print less readable
// entries.
void PrintTo(const FileEntry& entry, std::ostream* out)
{
    *out << "{" << entry.url << ", " << caseName(entry.kind);
    if (entry.kind == FileEntry::symlink)
        *out << " -> " << entry.destination;
    *out << "}";
}

namespace {

namespace fs = std::filesystem;
using test::errorOf;
using test::bindMount;
using test::mountTmpfs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Makes missing parent folders too. The content is a string_view, so its length counts and not a
// terminating zero.
void writeFile(const fs::path& path, std::string_view content, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the content is written out
    // before the mode may turn read-only.
    std::ofstream(path, std::ios::binary) << content;
    // The mode is set by chmod because one given at creation is cut by the umask: under 0022 a
    // wanted 0666 would become 0644. ASSERT_EQ returns on failure, which is why the function must
    // return void.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// Gives the permission, set-id and sticky bits of the item itself, without following a link. A
// missing item gives 0, which matches none of the modes expected in these tests.
mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

struct stat statOf(const fs::path& path)
{
    // Zeroed first, so a failed lstat yields zeros instead of leftover stack contents.
    struct stat info { };
    ::lstat(path.c_str(), &info);
    return info;
}

// Lists one level, hidden names included, in whatever order the system returns them. Expectations
// with more than one name therefore need an unordered matcher. A folder that cannot be opened
// throws.
std::vector<fs::path> namesIn(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so from a helper function
// it would leave the helper and let the test run on.
#define SKIP_WITHOUT_MOUNTS(mounted)                                                                         \
    if (!(mounted))                                                                                          \
    GTEST_SKIP() << "needs CAP_SYS_ADMIN for a private mount: running as root ignores mode bits, so only a " \
                    "mount can deny writing or give another volume"

class LocalFileSystemTest : public ::testing::Test {
protected:
    // The order of these members matters, since each initialiser uses the one before: folder, then
    // the user's folder, then the root, then files.
    test::TemporaryFolder folder;
    fs::path userTemporary = folder / "user";
    fs::path temporaryRoot = userTemporary / "com.pallwick.launcher";
    LocalFileSystem files { temporaryRoot };
};

// readPrefix

struct PrefixCase {
    const char* name;
    // Called inside the test with its temporary folder. The table is built when the tests are
    // registered, before such a folder exists, so it can hold recipes but no paths.
    std::function<fs::path(const fs::path&)> make;
    std::int64_t count;
    QByteArray expected;

    friend void PrintTo(const PrefixCase& row, std::ostream* out) { *out << row.name; }
};

class ReadPrefixTest : public LocalFileSystemTest, public ::testing::WithParamInterface<PrefixCase> { };

// 200,000 bytes running from a to z over and over. Blocks of common sizes do not line up with the
// 26 letters: byte 4096 is 'o' (4096 % 26 = 14), so a block read twice or put in the wrong place
// changes the result.
const std::string manyBytes = [] {
    std::string bytes(200'000, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = char('a' + index % 26);
    return bytes;
}();

INSTANTIATE_TEST_SUITE_P(Cases, ReadPrefixTest,
    ::testing::Values(PrefixCase { "ShortFileGivesWhatItHas",
                          [](const fs::path& dir) {
                              writeFile(dir / "two", "PK");
                              return dir / "two";
                          },
                          4, "PK" },
        PrefixCase { "LongFileIsCutAtCount",
            [](const fs::path& dir) {
                // Eight bytes, of which a count of 4 must return the first half and nothing of
                // "rest".
                writeFile(dir / "zip", std::string("PK\x03\x04rest", 8));
                return dir / "zip";
            },
            4, QByteArray("PK\x03\x04", 4) },
        PrefixCase { "CountBeyondOneReadIsStillExact",
            [](const fs::path& dir) {
                // One read may return fewer bytes than asked for. Taking 150,000 of the 200,000
                // bytes shows both that short reads are continued and that the end is exact.
                writeFile(dir / "big", manyBytes);
                return dir / "big";
            },
            150'000, QByteArray::fromStdString(manyBytes.substr(0, 150'000)) },
        PrefixCase { "MissingFileIsEmpty", [](const fs::path& dir) { return dir / "missing"; }, 4, {} },
        PrefixCase { "FolderIsEmpty", [](const fs::path& dir) { return dir; }, 4, {} },
        PrefixCase { "ZeroCountIsEmpty",
            [](const fs::path& dir) {
                // The file has content, so an empty answer comes from the count and not from the
                // file.
                writeFile(dir / "file", "data");
                return dir / "file";
            },
            0, {} },
        PrefixCase { "PipeWithoutWriterDoesNotHang",
            [](const fs::path& dir) {
                ::mkfifo((dir / "pipe").c_str(), 0600);
                // Opening a pipe for reading normally blocks until a writer comes. If readPrefix
                // did that, this case would hang instead of failing.
                return dir / "pipe";
            },
            4, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ReadPrefixTest, ReadsAtMostCountBytes)
{
    const fs::path file = GetParam().make(folder.path());
    EXPECT_EQ(files.readPrefix(file, GetParam().count), GetParam().expected);
}

// The predicates examine the item itself.

struct ItemCase {
    const char* name;
    std::function<fs::path(const fs::path&)> make;
    bool exists;
    bool isSymlink;
    bool isDirectory;
    // Asks whether entries can be put into the item, not whether its bytes can be changed. Hence a
    // file gives false whatever its mode, while a link to a folder gives true although isDirectory
    // is false for it.
    bool isWritable;

    friend void PrintTo(const ItemCase& row, std::ostream* out) { *out << row.name; }
};

class PredicateTest : public LocalFileSystemTest, public ::testing::WithParamInterface<ItemCase> { };

INSTANTIATE_TEST_SUITE_P(Items, PredicateTest,
    ::testing::Values(ItemCase { "Folder",
                          [](const fs::path& dir) {
                              fs::create_directory(dir / "folder");
                              return dir / "folder";
                          },
                          true, false, true, true },
        ItemCase { "File",
            [](const fs::path& dir) {
                // Mode 0666 lets everyone write, so the expected false for isWritable must come
                // from this being a file.
                writeFile(dir / "file", "x", 0666);
                return dir / "file";
            },
            true, false, false, false },
        ItemCase { "LinkToFolder",
            [](const fs::path& dir) {
                fs::create_directory(dir / "folder");
                // The relative target is resolved from the link's own folder, so it means dir /
                // "folder" wherever the test runs.
                fs::create_directory_symlink("folder", dir / "link");
                return dir / "link";
            },
            true, true, false, true },
        ItemCase { "LinkToFile",
            [](const fs::path& dir) {
                writeFile(dir / "file", "x");
                fs::create_symlink("file", dir / "link");
                return dir / "link";
            },
            true, true, false, false },
        ItemCase { "DanglingLink",
            [](const fs::path& dir) {
                // Expected to exist, because the link itself is there. std::filesystem::exists
                // would say no, as it follows the link to a missing target.
                fs::create_symlink("nowhere", dir / "link");
                return dir / "link";
            },
            true, true, false, false },
        ItemCase { "Pipe",
            [](const fs::path& dir) {
                ::mkfifo((dir / "pipe").c_str(), 0600);
                return dir / "pipe";
            },
            true, false, false, false },
        ItemCase {
            "Missing", [](const fs::path& dir) { return dir / "missing"; }, false, false, false, false },
        ItemCase { "BelowAFile",
            [](const fs::path& dir) {
                // The system reports "not a directory" here instead of "no such file". All four
                // questions must still answer false without throwing.
                writeFile(dir / "file", "x");
                return dir / "file" / "below";
            },
            false, false, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PredicateTest, AnswersForTheItemItself)
{
    // An exception from any of these calls fails the test, so each row also shows that the
    // predicates return plain answers for missing and odd items.
    const fs::path item = GetParam().make(folder.path());
    EXPECT_EQ(files.exists(item), GetParam().exists);
    EXPECT_EQ(files.isSymlink(item), GetParam().isSymlink);
    EXPECT_EQ(files.isDirectory(item), GetParam().isDirectory);
    EXPECT_EQ(files.isWritable(item), GetParam().isWritable);
}

TEST_F(LocalFileSystemTest, FolderOnReadOnlyMountIsNotWritable)
{
    fs::create_directories(folder / "source" / "inner");
    const auto mounted = bindMount(folder / "source", folder / "readonly", true);
    SKIP_WITHOUT_MOUNTS(mounted);

    // The same folder is writable by one path and not by the other. Its mode bits are identical in
    // both, so looking at them alone would give the wrong answer for the mount.
    EXPECT_TRUE(files.isWritable(folder / "source" / "inner"));
    EXPECT_FALSE(files.isWritable(folder / "readonly"));
    EXPECT_FALSE(files.isWritable(folder / "readonly" / "inner"));
}

// walk

TEST_F(LocalFileSystemTest, WalkListsLinksAsLinksAndNeverFollowsThem)
{
    const fs::path app = folder / "Demo.app";
    const fs::path framework = app / "Contents" / "Frameworks" / "Kit.framework";
    writeFile(app / "Contents" / "Info.plist", "<plist/>");
    writeFile(app / "Contents" / "MacOS" / "demo", "#!/bin/sh\n", 0755);
    writeFile(framework / "Versions" / "A" / "Kit", "binary");
    fs::create_directory_symlink("A", framework / "Versions" / "Current");
    fs::create_symlink("Versions/Current/Kit", framework / "Kit");
    fs::create_symlink("/usr/lib/x", app / "Contents" / "absolute");
    // Reachable from the bundle through the "escape" link: from Demo.app/Contents, "../.." is the
    // temporary folder. Following that link would add "secret" to the listing.
    writeFile(folder / "outside" / "secret", "not part of the bundle");
    fs::create_directory_symlink("../../outside", app / "Contents" / "escape");
    ASSERT_EQ(::mkfifo((app / "Contents" / "pipe").c_str(), 0600), 0);

    const fs::path contents = app / "Contents";
    // Fourteen entries are expected and the walked root is not one of them. Links carry their
    // target exactly as stored, relative or absolute, and the pipe is reported as "other" instead
    // of being left out. The order is free.
    EXPECT_THAT(files.walk(app),
        UnorderedElementsAre(FileEntry { contents, FileEntry::directory, {} },
            FileEntry { contents / "Info.plist", FileEntry::file, {} },
            FileEntry { contents / "MacOS", FileEntry::directory, {} },
            FileEntry { contents / "MacOS" / "demo", FileEntry::file, {} },
            FileEntry { contents / "Frameworks", FileEntry::directory, {} },
            FileEntry { framework, FileEntry::directory, {} },
            FileEntry { framework / "Versions", FileEntry::directory, {} },
            FileEntry { framework / "Versions" / "A", FileEntry::directory, {} },
            FileEntry { framework / "Versions" / "A" / "Kit", FileEntry::file, {} },
            FileEntry { framework / "Versions" / "Current", FileEntry::symlink, "A" },
            FileEntry { framework / "Kit", FileEntry::symlink, "Versions/Current/Kit" },
            FileEntry { contents / "absolute", FileEntry::symlink, "/usr/lib/x" },
            FileEntry { contents / "escape", FileEntry::symlink, "../../outside" },
            FileEntry { contents / "pipe", FileEntry::other, {} }));
}

TEST_F(LocalFileSystemTest, WalkOfEmptyFolderIsEmpty)
{
    fs::create_directory(folder / "empty");
    EXPECT_THAT(files.walk(folder / "empty"), IsEmpty());
}

TEST_F(LocalFileSystemTest, WalkFailsWhereItCannotList)
{
    fs::create_directory(folder / "real");
    writeFile(folder / "real" / "file", "x");
    fs::create_directory_symlink("real", folder / "link");
    writeFile(folder / "file", "x");

    // Distinct codes tell a missing root from one that is a file. For the linked root below, the
    // test asks just for some error and leaves the code open.
    EXPECT_EQ(errorOf([&] { files.walk(folder / "missing"); }), std::errc::no_such_file_or_directory);
    EXPECT_EQ(errorOf([&] { files.walk(folder / "file"); }), std::errc::not_a_directory);
    // A linked root is not descended into either.
    EXPECT_TRUE(errorOf([&] { files.walk(folder / "link"); }));
}

// list

TEST_F(LocalFileSystemTest, ListGivesImmediateEntriesOnly)
{
    // Covers a file, a folder with something in it and a dangling link. "deep" must not appear,
    // and the link must, although its target is missing.
    writeFile(folder / "work" / "download", "x");
    fs::create_directories(folder / "work" / "mnt" / "deep");
    fs::create_symlink("nowhere", folder / "work" / "link");

    EXPECT_THAT(files.list(folder / "work"),
        UnorderedElementsAre(
            folder / "work" / "download", folder / "work" / "mnt", folder / "work" / "link"));
}

TEST_F(LocalFileSystemTest, ListRefusesALinkedFolder)
{
    writeFile(folder / "home" / "precious", "x");
    fs::create_directory_symlink("home", folder / "link");

    // Listing through the link would show "precious", a file that lives in another folder. A
    // caller that removes what it lists would then be working on the wrong place.
    EXPECT_TRUE(errorOf([&] { files.list(folder / "link"); }));
    EXPECT_EQ(errorOf([&] { files.list(folder / "missing"); }), std::errc::no_such_file_or_directory);
}

// copy

TEST_F(LocalFileSystemTest, CopyKeepsLinksModesContentsAndTimes)
{
    const fs::path source = folder / "Demo.app";
    writeFile(source / "Contents" / "MacOS" / "demo", "#!/bin/sh\necho hi\n", 0755);
    writeFile(source / "Contents" / "Info.plist", "<plist/>", 0644);
    writeFile(source / "Contents" / "Resources" / "private", "p", 0600);
    // Read-only and empty: the copy has to create a file even when there are no bytes to write,
    // and still give it mode 0444.
    writeFile(source / "Contents" / "Resources" / "empty", "", 0444);
    writeFile(source / "Contents" / "Resources" / "large", manyBytes + manyBytes, 0644);
    // The leading 4 in 04755 is the set-user-id bit. The copy is expected at 0755, so this is the
    // one mode here that must not survive unchanged.
    writeFile(source / "Contents" / "Resources" / "setuid", "s", 04755);
    fs::create_directory(source / "Contents" / "Sealed");
    // Written before the folder is closed to 0555, as an ordinary user could not add it later. A
    // copy faces the same order: contents first, the folder's own mode last.
    writeFile(source / "Contents" / "Sealed" / "inside", "i", 0444);
    ::chmod((source / "Contents" / "Sealed").c_str(), 0555);
    fs::create_directories(source / "Contents" / "Frameworks" / "Versions" / "A");
    fs::create_directory_symlink("A", source / "Contents" / "Frameworks" / "Versions" / "Current");
    fs::create_symlink("/usr/lib/absolute", source / "Contents" / "absolute");
    fs::create_symlink("missing/target", source / "Contents" / "dangling");
    writeFile(folder / "outside" / "secret", "outside");
    fs::create_directory_symlink("../../outside", source / "Contents" / "escape");
    // utimensat takes the access time first and the modification time second. The second value,
    // 1'200'000'000, is the one looked for in the copy.
    const timespec old[2] = { { 1'000'000'000, 0 }, { 1'200'000'000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (source / "Contents" / "MacOS" / "demo").c_str(), old, 0), 0);

    const fs::path copy = folder / "staging" / "Demo.app";
    // The parent of the target is made here, while the target itself must not exist: copy refuses
    // one that does.
    fs::create_directory(folder / "staging");
    files.copy(source, copy);

    const fs::path contents = copy / "Contents";
    EXPECT_EQ(readFile(contents / "MacOS" / "demo"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(modeOf(contents / "MacOS" / "demo"), 0755u) << "the executable stays executable";
    EXPECT_EQ(statOf(contents / "MacOS" / "demo").st_mtim.tv_sec, 1'200'000'000);
    EXPECT_EQ(modeOf(contents / "Info.plist"), 0644u);
    EXPECT_EQ(modeOf(contents / "Resources" / "private"), 0600u);
    EXPECT_EQ(modeOf(contents / "Resources" / "empty"), 0444u);
    EXPECT_EQ(readFile(contents / "Resources" / "empty"), "");
    EXPECT_EQ(readFile(contents / "Resources" / "large"), manyBytes + manyBytes);
    EXPECT_EQ(modeOf(contents / "Resources" / "setuid"), 0755u) << "set-id bits are dropped";
    EXPECT_EQ(modeOf(contents / "Sealed"), 0555u);
    EXPECT_EQ(readFile(contents / "Sealed" / "inside"), "i");

    EXPECT_TRUE(fs::is_symlink(contents / "Frameworks" / "Versions" / "Current"));
    EXPECT_EQ(fs::read_symlink(contents / "Frameworks" / "Versions" / "Current"), "A");
    EXPECT_EQ(fs::read_symlink(contents / "absolute"), "/usr/lib/absolute");
    // The target never existed, so copying must read the link's text and not try to open what it
    // points to.
    EXPECT_EQ(fs::read_symlink(contents / "dangling"), "missing/target");
    EXPECT_TRUE(fs::is_symlink(contents / "escape")) << "a linked folder is copied as the link";
    EXPECT_EQ(fs::read_symlink(contents / "escape"), "../../outside");
    EXPECT_EQ(readFile(folder / "outside" / "secret"), "outside");
    // Checks the far side of "escape": nothing was added to the folder that the link, in the
    // source or in the copy, could lead to.
    EXPECT_THAT(namesIn(folder / "outside"), ElementsAre("secret"));
}

TEST_F(LocalFileSystemTest, CopyOfALinkCopiesTheLink)
{
    fs::create_directory(folder / "real.app");
    fs::create_directory_symlink("real.app", folder / "link.app");

    // A link given as the source itself gets the same treatment as one found inside a tree.
    // Otherwise a full folder would appear under the name copy.app.
    files.copy(folder / "link.app", folder / "copy.app");

    EXPECT_TRUE(fs::is_symlink(folder / "copy.app"));
    EXPECT_EQ(fs::read_symlink(folder / "copy.app"), "real.app");
}

TEST_F(LocalFileSystemTest, CopyNeverOverwrites)
{
    writeFile(folder / "source" / "file", "new");
    // Both folders hold a file of the same name, so a copy that merged into the existing folder
    // would turn "old" into "new".
    writeFile(folder / "existing" / "file", "old");

    EXPECT_EQ(errorOf([&] { files.copy(folder / "source", folder / "existing"); }), std::errc::file_exists);
    EXPECT_EQ(readFile(folder / "existing" / "file"), "old");
}

TEST_F(LocalFileSystemTest, CopyIntoItselfIsRefused)
{
    writeFile(folder / "source" / "file", "x");

    // A copy into its own source could keep meeting the files it has just written. The check must
    // come before the target is made, since "inner" is not left behind either.
    EXPECT_EQ(errorOf([&] { files.copy(folder / "source", folder / "source" / "inner"); }),
        std::errc::invalid_argument);
    EXPECT_THAT(namesIn(folder / "source"), ElementsAre("file"));
}

TEST_F(LocalFileSystemTest, CopyFromReadOnlyMountOfReadOnlyFolders)
{
    // Neither the program nor its folder may be written to, and the mount adds a second refusal.
    // Files in the copy still have to be created inside a folder that ends as 0555.
    writeFile(folder / "image" / "Demo.app" / "Contents" / "MacOS" / "demo", "exe", 0555);
    ::chmod((folder / "image" / "Demo.app" / "Contents" / "MacOS").c_str(), 0555);
    const auto mounted = bindMount(folder / "image", folder / "mounted", true);
    SKIP_WITHOUT_MOUNTS(mounted);

    files.copy(folder / "mounted" / "Demo.app", folder / "Demo.app");

    EXPECT_EQ(readFile(folder / "Demo.app" / "Contents" / "MacOS" / "demo"), "exe");
    EXPECT_EQ(modeOf(folder / "Demo.app" / "Contents" / "MacOS"), 0555u);
}

TEST_F(LocalFileSystemTest, CopyFailureLeavesNoHalfCopy)
{
    writeFile(folder / "source" / "file", "x");
    const auto mounted = mountTmpfs(folder / "small", "64k");
    SKIP_WITHOUT_MOUNTS(mounted);
    // 200,000 bytes cannot fit on a 64 KiB volume (65,536 bytes), so the copy starts well and runs
    // out of room on the way.
    writeFile(folder / "source" / "big", manyBytes);

    const std::error_code error = errorOf([&] { files.copy(folder / "source", folder / "small" / "copy"); });

    EXPECT_EQ(error, std::errc::no_space_on_device);
    // The small "file" may already have been copied when space ran out. An empty volume shows that
    // the whole tree is taken back, not just the file that failed.
    EXPECT_THAT(namesIn(folder / "small"), IsEmpty());
}

// A tiny squashfs image whose files claim far more than any app holds, as
// sparse files do: the copy counts what it really writes and stops at the
// ceiling (small here, so the test writes little).
struct SparseCase {
    const char* name;
    // Sizes of sparse files packed at run time, when no ready image is named.
    std::vector<std::int64_t> sizes;
    // When set, names a ready image in the test data and sizes is not used. When null, an image is
    // packed from sizes.
    const char* image = nullptr;

    friend void PrintTo(const SparseCase& row, std::ostream* out) { *out << row.name; }
};

class CopyCeilingTest : public LocalFileSystemTest, public ::testing::WithParamInterface<SparseCase> {
protected:
    // 16 MiB, or 16,777,216 bytes. Two files of 10 MiB each stay below it alone but reach
    // 20,971,520 together, so the count has to run over the whole tree and not restart with each
    // file.
    static constexpr std::int64_t ceiling = std::int64_t(16) << 20;

    // Returns the path of the squashfs image for this row, building one in the temporary folder if
    // needed.
    fs::path image()
    {
        if (GetParam().image)
            return fs::path(PALLWICK_TEST_DATA) / "archives" / GetParam().image;
        const fs::path contents = folder / "build" / "Demo.app" / "Contents";
        writeFile(contents / "MacOS" / "demo", "#!/bin/sh\n", 0755);
        for (std::size_t index = 0; index < GetParam().sizes.size(); ++index) {
            const fs::path hole = contents / ("hole" + std::to_string(index));
            writeFile(hole, "");
            // Growing an empty file leaves a hole: the size is claimed but no data is stored, so
            // the packed image stays small while reading it yields all the zeros.
            fs::resize_file(hole, std::uintmax_t(GetParam().sizes[index]));
        }
        const fs::path packed = folder / "demo.squashfs";
        // The contents of "build" become the top of the image, which is why the test finds
        // Demo.app directly below the mount point. -noappend starts a new image, and the quotes
        // guard the paths from the shell.
        const std::string command = "/usr/bin/mksquashfs '" + (folder / "build").string() + "' '"
            + packed.string() + "' -quiet -no-progress -noappend -all-root >/dev/null";
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return a path.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return packed;
    }
};

INSTANTIATE_TEST_SUITE_P(Images, CopyCeilingTest,
    ::testing::Values(SparseCase { "OneFileOfTwoGibibytesInFourKibibytes", {}, "sparse-2gib.squashfs" },
        SparseCase { "FilesThatOnlyTogetherPassIt", { 10 << 20, 10 << 20 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CopyCeilingTest, StopsAtTheCeilingAndLeavesNoHalfCopy)
{
    const fs::path packed = image();
    fs::create_directory(folder / "mnt");
    SquashfsArchives archives;
    const Mount mount = archives.attach(packed, folder / "mnt");
    fs::create_directory(folder / "staging");
    // Same temporary root as the fixture's instance, but with the low ceiling. The empty second
    // argument means the test supplies no rename function.
    LocalFileSystem limited(temporaryRoot, {}, ceiling);

    const std::error_code error
        = errorOf([&] { limited.copy(mount.point / "Demo.app", folder / "staging" / "Demo.app"); });
    // Comes after the copy's error has been caught and before any check, so the image is detached
    // even when the copy fails and is out of the way when the temporary folder is cleared.
    archives.detach(mount);

    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_THAT(namesIn(folder / "staging"), IsEmpty());
}

struct SpecialCase {
    const char* name;
    // Returns false when the system will not make the item, and the test then skips. Making a
    // character device, for one, needs a privilege that ordinary users lack.
    std::function<bool(const fs::path&)> make;

    friend void PrintTo(const SpecialCase& row, std::ostream* out) { *out << row.name; }
};

class CopySpecialFileTest : public LocalFileSystemTest, public ::testing::WithParamInterface<SpecialCase> { };

INSTANTIATE_TEST_SUITE_P(Kinds, CopySpecialFileTest,
    ::testing::Values(
        SpecialCase { "Pipe", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; } },
        SpecialCase { "CharacterDevice",
            [](const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; } },
        SpecialCase { "Socket",
            [](const fs::path& path) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                // sun_path is a short fixed array. The comparison is >= because one byte must stay
                // free for the terminating zero, which the zeroed struct already provides. A path
                // that is too long makes the row skip.
                if (path.native().size() >= sizeof(address.sun_path))
                    return false;
                path.native().copy(address.sun_path, path.native().size());
                const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                ::close(fd);
                // Binding created an entry in the file system, and closing the descriptor does not
                // remove it. That entry is what the copy meets.
                return bound;
            } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CopySpecialFileTest, IsRefusedAndLeavesNothing)
{
    // An ordinary file beside the special one gives the copy something it may already have written
    // when it refuses.
    writeFile(folder / "s" / "Demo.app" / "Contents" / "file", "x");
    if (!GetParam().make(folder / "s" / "Demo.app" / "Contents" / "special"))
        GTEST_SKIP() << "this system cannot make a " << GetParam().name;

    const std::error_code error
        = errorOf([&] { files.copy(folder / "s" / "Demo.app", folder / "Copy.app"); });

    EXPECT_EQ(error, std::errc::not_supported);
    // symlink_status looks at the item itself, so even a dangling link left under this name would
    // count as something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "Copy.app")));
}

// remove

TEST_F(LocalFileSystemTest, RemoveTakesReadOnlyFoldersAndLeavesLinkedOnesAlone)
{
    writeFile(folder / "outside" / "keep", "keep");
    writeFile(folder / "work" / "staging" / "Demo.app" / "Contents" / "file", "x", 0444);
    ::chmod((folder / "work" / "staging" / "Demo.app" / "Contents").c_str(), 0500);
    // Removing an entry needs write and search rights on its folder, and listing needs read.
    // Contents has 0500 and "locked" ends with mode 0, so for anyone but root remove has to open
    // up folders before it can empty them.
    fs::create_directory(folder / "work" / "locked");
    writeFile(folder / "work" / "locked" / "inside", "x");
    ::chmod((folder / "work" / "locked").c_str(), 0);
    // Points out of the tree being removed. The link has to go, while "keep" behind it must still
    // be readable at the end.
    fs::create_directory_symlink(folder / "outside", folder / "work" / "link");

    files.remove(folder / "work");

    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "work")));
    EXPECT_EQ(readFile(folder / "outside" / "keep"), "keep");
}

TEST_F(LocalFileSystemTest, RemoveOfALinkRemovesOnlyTheLink)
{
    writeFile(folder / "target" / "keep", "keep");
    fs::create_directory_symlink("target", folder / "link");

    files.remove(folder / "link");
    // Removing something that is not there counts as done: an exception here would fail the test.
    files.remove(folder / "missing");

    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
    EXPECT_EQ(readFile(folder / "target" / "keep"), "keep");
}

TEST_F(LocalFileSystemTest, RemoveStopsAtAMountedImage)
{
    writeFile(folder / "work" / "download", "x");
    const auto mounted = mountTmpfs(folder / "work" / "mnt" / "image", "1m");
    SKIP_WITHOUT_MOUNTS(mounted);
    writeFile(folder / "work" / "mnt" / "image" / "Demo.app", "inside the image");

    // Must return without throwing although "work" cannot go away completely while a volume is
    // mounted in it. What lies outside the mount is still removed.
    files.remove(folder / "work");

    EXPECT_FALSE(fs::exists(folder / "work" / "download"));
    // Deleting by path would reach this file as easily as any other, so its survival shows that
    // remove does not cross into the mounted volume.
    EXPECT_EQ(readFile(folder / "work" / "mnt" / "image" / "Demo.app"), "inside the image");
}

// availableCapacity

TEST_F(LocalFileSystemTest, CapacityOfAFolderNotYetMadeIsItsVolumes)
{
    const auto mounted = mountTmpfs(folder / "volume", "8m");
    SKIP_WITHOUT_MOUNTS(mounted);

    // A new 8 MiB tmpfs has all of its 8,388,608 bytes free, so exact numbers can be compared and
    // the answer cannot be mistaken for the capacity of the surrounding disk.
    EXPECT_EQ(files.availableCapacity(folder / "volume"), 8 * 1024 * 1024);
    // Four levels are missing here. The nearest folder above that exists has to answer, so that
    // space can be checked before anything is made.
    EXPECT_EQ(files.availableCapacity(folder / "volume" / "work" / "not" / "made" / "yet"), 8 * 1024 * 1024);

    // Takes one of the eight MiB, leaving 7,340,032 bytes. The new figure shows that free space is
    // reported and not the volume's size.
    writeFile(folder / "volume" / "megabyte", std::string(1024 * 1024, 'x'));
    EXPECT_EQ(files.availableCapacity(folder / "volume" / "not" / "made"), 7 * 1024 * 1024);
    // Below a file, the file's volume answers.
    EXPECT_EQ(files.availableCapacity(folder / "volume" / "megabyte" / "below"), 7 * 1024 * 1024);
}

TEST_F(LocalFileSystemTest, CapacityOfADanglingLinkIsItsFoldersVolume)
{
    const auto mounted = mountTmpfs(folder / "volume", "4m");
    SKIP_WITHOUT_MOUNTS(mounted);
    fs::create_symlink("/nowhere/at/all", folder / "volume" / "dangling");

    // Following the link would end at the root file system, the nearest thing that exists above
    // its target. The expected 4,194,304 bytes belong to the volume that holds the link.
    EXPECT_EQ(files.availableCapacity(folder / "volume" / "dangling"), 4 * 1024 * 1024);
}

// createDirectory

TEST_F(LocalFileSystemTest, CreateDirectoryMakesParentsAndAcceptsAnExistingFolder)
{
    const fs::path deep = folder / "a" / "b" / "c";
    files.createDirectory(deep);
    // The second call finds the whole path in place and must return quietly.
    files.createDirectory(deep);

    EXPECT_TRUE(fs::is_directory(deep));
}

// The user's own Applications folder is made this way: with a umask that
// leaves group write on, copies in it would not count as installed.
TEST_F(LocalFileSystemTest, CreateDirectoryNeverMakesFoldersOthersMayWrite)
{
    // With this umask, a folder asked for as 0777 would come out as 0775. The umask belongs to the
    // whole process, so it is put back before the checks, which might end the test early if they
    // were changed to ASSERT.
    const mode_t saved = ::umask(0002);
    files.createDirectory(folder / "home" / "Applications");
    ::umask(saved);

    // The parent made on the way is held to the same mode as the folder asked for.
    EXPECT_EQ(modeOf(folder / "home"), 0755u);
    EXPECT_EQ(modeOf(folder / "home" / "Applications"), 0755u);
}

TEST_F(LocalFileSystemTest, CreateDirectoryFailsOnAFileInTheWay)
{
    writeFile(folder / "file", "x");

    // A file at the path itself and a file further up give the same error. The first must not pass
    // as "already exists", which is accepted for folders alone.
    EXPECT_EQ(errorOf([&] { files.createDirectory(folder / "file"); }), std::errc::not_a_directory);
    EXPECT_EQ(errorOf([&] { files.createDirectory(folder / "file" / "below"); }), std::errc::not_a_directory);
}

TEST_F(LocalFileSystemTest, CreateDirectoryOnReadOnlyMountFails)
{
    fs::create_directory(folder / "source");
    const auto mounted = bindMount(folder / "source", folder / "readonly", true);
    SKIP_WITHOUT_MOUNTS(mounted);

    EXPECT_EQ(errorOf([&] { files.createDirectory(folder / "readonly" / "Applications"); }),
        std::errc::read_only_file_system);
}

// A fresh home has no cache folder yet; it is made as private as the rest.
TEST_F(LocalFileSystemTest, AMissingCacheFolderAboveTheTemporaryRootIsMadePrivate)
{
    // Even "home" is missing, so four levels above the work folder have to be made: home, .cache,
    // pallwick-temporary and the root.
    const fs::path cache = folder / "home" / ".cache";
    LocalFileSystem fresh(cache / "pallwick-temporary" / "com.pallwick.launcher");

    fresh.createDirectory(fresh.temporaryRoot() / "C0FFEE");

    // Outside the temporary root new folders get 0755, as tested above. Here the missing folders
    // leading to the root get 0700 as well, and not just those below it.
    for (const fs::path& made : { folder / "home", cache, cache / "pallwick-temporary", fresh.temporaryRoot() })
        EXPECT_EQ(modeOf(made), 0700u) << made;
    EXPECT_TRUE(fs::is_directory(fresh.temporaryRoot() / "C0FFEE"));
}

TEST_F(LocalFileSystemTest, FoldersInTheTemporaryRootArePrivate)
{
    const fs::path mountRoot = temporaryRoot / "C0FFEE" / "mnt";
    files.createDirectory(mountRoot);

    for (const fs::path& made : { userTemporary, temporaryRoot, temporaryRoot / "C0FFEE", mountRoot }) {
        EXPECT_EQ(modeOf(made), 0700u) << made;
        // Ownership is checked besides the mode, because 0700 shuts others out only if the folder
        // belongs to the user running the process.
        EXPECT_EQ(statOf(made).st_uid, ::geteuid()) << made;
    }
}

// The temporary root is shared ground: an unsafe one is never written to.

struct UnsafeRootCase {
    const char* name;
    // Receives the root's parent, the root and an empty folder that links may point to, and brings
    // about one unsafe arrangement.
    std::function<void(const fs::path& userTemporary, const fs::path& root, const fs::path& elsewhere)> make;

    friend void PrintTo(const UnsafeRootCase& row, std::ostream* out) { *out << row.name; }
};

class UnsafeTemporaryRootTest : public LocalFileSystemTest,
                                public ::testing::WithParamInterface<UnsafeRootCase> {
protected:
    // Can use folder because the members of the base class are built before those of this class.
    fs::path elsewhere = folder / "elsewhere";

    void SetUp() override
    {
        fs::create_directory(elsewhere);
        fs::create_directory(folder / "Applications");
        GetParam().make(userTemporary, temporaryRoot, elsewhere);
    }

    // Nothing was added anywhere the root or its parent could lead to.
    void expectNothingWritten()
    {
        // In the two link cases, anything written through the root or its parent would end up
        // here.
        EXPECT_THAT(namesIn(elsewhere), IsEmpty());
        EXPECT_THAT(namesIn(folder / "Applications"), IsEmpty());
        // The root is listed only when it is a real folder. A link is already covered by
        // "elsewhere", and a file has no entries to list.
        if (fs::is_directory(fs::symlink_status(temporaryRoot))) {
            EXPECT_THAT(namesIn(temporaryRoot), IsEmpty());
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeTemporaryRootTest,
    ::testing::Values(UnsafeRootCase { "RootIsALink",
                          [](const fs::path& user, const fs::path& root, const fs::path& elsewhere) {
                              // Parent and mode are made acceptable first, so the link is the only
                              // reason left for a refusal. The other rows likewise spoil one thing
                              // at a time.
                              fs::create_directory(user);
                              ::chmod(user.c_str(), 0700);
                              fs::create_directory_symlink(elsewhere, root);
                          } },
        UnsafeRootCase { "ParentIsALink",
            [](const fs::path& user, const fs::path&, const fs::path& elsewhere) {
                // The root does not exist in this row. Created through the link, it would appear
                // in "elsewhere" as com.pallwick.launcher.
                fs::create_directory_symlink(elsewhere, user);
            } },
        UnsafeRootCase { "RootIsAFile",
            [](const fs::path& user, const fs::path& root, const fs::path&) {
                fs::create_directory(user);
                ::chmod(user.c_str(), 0700);
                writeFile(root, "x", 0600);
            } },
        UnsafeRootCase { "RootWritableByOthers",
            [](const fs::path& user, const fs::path& root, const fs::path&) {
                fs::create_directories(root);
                ::chmod(user.c_str(), 0700);
                ::chmod(root.c_str(), 0777);
            } },
        UnsafeRootCase { "RootWritableByGroup",
            [](const fs::path& user, const fs::path& root, const fs::path&) {
                // 0770 shuts out everybody outside the group, yet must be refused just like 0777:
                // a group member could swap what is inside.
                fs::create_directories(root);
                ::chmod(user.c_str(), 0700);
                ::chmod(root.c_str(), 0770);
            } },
        UnsafeRootCase { "ParentWritableByOthers",
            [](const fs::path& user, const fs::path& root, const fs::path&) {
                // The root itself is private here. Its parent is open to all with the sticky bit
                // set, the usual mode of /tmp, and that is still not accepted for the root's
                // direct parent.
                fs::create_directories(root);
                ::chmod(root.c_str(), 0700);
                ::chmod(user.c_str(), 01777);
            } },
        UnsafeRootCase { "RootOwnedBySomeoneElse",
            [](const fs::path& user, const fs::path& root, const fs::path&) {
                fs::create_directories(root);
                ::chmod(user.c_str(), 0700);
                ::chmod(root.c_str(), 0700);
                // Any user id other than the current one will do. GTEST_SKIP leaves just this
                // lambda, so the test bodies ask IsSkipped() before they go on.
                if (::chown(root.c_str(), ::geteuid() + 1, ::getegid()) != 0)
                    GTEST_SKIP() << "giving a folder to another user needs CAP_CHOWN";
            } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(UnsafeTemporaryRootTest, StagingIsRefused)
{
    if (IsSkipped())
        return;
    // The destination is an ordinary folder, so the refusal can come only from the state of the
    // root. Staging must not fall back to the destination either, as the check for an empty
    // Applications shows.
    EXPECT_EQ(errorOf([&] { files.stagingDirectory(folder / "Applications"); }),
        std::errc::operation_not_permitted);
    expectNothingWritten();
}

TEST_P(UnsafeTemporaryRootTest, WorkFolderIsRefused)
{
    if (IsSkipped())
        return;
    // The path asked for lies two levels below the root. The root has to be checked before the
    // first of them is made.
    EXPECT_EQ(errorOf([&] { files.createDirectory(temporaryRoot / "C0FFEE" / "mnt"); }),
        std::errc::operation_not_permitted);
    expectNothingWritten();
}

TEST_P(UnsafeTemporaryRootTest, SweepListingIsRefused)
{
    if (IsSkipped())
        return;
    // Reading is refused as well as writing, because what is listed here may next be removed.
    EXPECT_EQ(errorOf([&] { files.list(temporaryRoot); }), std::errc::operation_not_permitted);
}

// stagingDirectory

TEST_F(LocalFileSystemTest, StagingOnTheTemporaryRootsVolumeIsFreshAndPrivate)
{
    fs::create_directory(folder / "Applications");

    const fs::path first = files.stagingDirectory(folder / "Applications");
    // A second call for the same destination must give a new folder, so two installs running at
    // once do not share one.
    const fs::path second = files.stagingDirectory(folder / "Applications");

    EXPECT_NE(first, second);
    for (const fs::path& staging : { first, second }) {
        EXPECT_EQ(staging.parent_path(), temporaryRoot) << "the start-up sweep must see it";
        EXPECT_THAT(staging.filename().string(), StartsWith("staging-"));
        EXPECT_EQ(modeOf(staging), 0700u);
        EXPECT_EQ(statOf(staging).st_uid, ::geteuid());
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(staging)));
        EXPECT_THAT(namesIn(staging), IsEmpty());
    }
    // Neither folder existed before the first call: staging makes the root and its parent on
    // demand, both private.
    EXPECT_EQ(modeOf(temporaryRoot), 0700u);
    EXPECT_EQ(modeOf(userTemporary), 0700u);
    EXPECT_THAT(namesIn(folder / "Applications"), IsEmpty());
}

TEST_F(LocalFileSystemTest, StagingOnAnotherVolumeIsBesideTheDestination)
{
    // Mounting on Applications itself puts the destination on another volume than the temporary
    // root, and a rename cannot cross from one to the other.
    const auto mounted = mountTmpfs(folder / "Volume" / "Applications", "4m");
    SKIP_WITHOUT_MOUNTS(mounted);
    const fs::path applications = folder / "Volume" / "Applications";

    const fs::path staging = files.stagingDirectory(applications);

    EXPECT_EQ(staging.parent_path(), applications);
    // The name starts with a dot here, unlike in the temporary root, because this folder stands
    // among the user's applications.
    EXPECT_THAT(staging.filename().string(), StartsWith(".pallwick-staging-"));
    EXPECT_EQ(modeOf(staging), 0700u);
    EXPECT_EQ(statOf(staging).st_dev, statOf(applications).st_dev);
    // What the staging folder is for: a rename into place.
    writeFile(staging / "Demo.app" / "file", "x");
    // Runs the real move. With staging and destination on one volume it needs no copying.
    files.move(staging / "Demo.app", applications / "Demo.app");
    EXPECT_EQ(readFile(applications / "Demo.app" / "file"), "x");
}

TEST_F(LocalFileSystemTest, StagingAcrossABindMountOfTheSameDeviceIsBesideTheDestination)
{
    fs::create_directory(folder / "real");
    const auto mounted = bindMount(folder / "real", folder / "Applications", false);
    SKIP_WITHOUT_MOUNTS(mounted);
    // Makes sure of the premise: both paths report the same device number. A choice based on
    // st_dev alone would pick the temporary root and be wrong.
    ASSERT_EQ(statOf(folder / "Applications").st_dev, statOf(folder.path()).st_dev);

    const fs::path staging = files.stagingDirectory(folder / "Applications");

    // The temporary root shares the device but not the mount: a rename from
    // there would fail with EXDEV.
    EXPECT_EQ(staging.parent_path(), folder / "Applications");
    writeFile(staging / "Demo.app" / "file", "x");
    files.move(staging / "Demo.app", folder / "Applications" / "Demo.app");
    EXPECT_EQ(readFile(folder / "Applications" / "Demo.app" / "file"), "x");
}

TEST_F(LocalFileSystemTest, RemoveStaleStagingTakesOnlyHiddenStagingFolders)
{
    const fs::path applications = folder / "Applications";
    // The one entry that has everything: the leading dot, the full prefix, a six-character ending,
    // and it is a real folder. The entries that follow each miss one of these.
    writeFile(applications / ".pallwick-staging-AbC123" / "Tally.app" / "Contents" / "file", "half a copy");
    writeFile(folder / "precious" / "file", "kept");
    fs::create_directory_symlink(folder / "precious", applications / ".pallwick-staging-XyZ789");
    writeFile(applications / ".pallwick-staging-Qq1234", "a file of that name");
    // "longer123" has nine characters after the prefix instead of six, so the length of the ending
    // is part of the match.
    fs::create_directories(applications / ".pallwick-staging-longer123");
    fs::create_directories(applications / "staging-Rr5678");
    writeFile(applications / "Tally.app" / "Contents" / "file", "installed");

    files.removeStaleStaging(applications);

    // Five of the six entries stay: the link, the file, the folder with the long ending, the one
    // without a dot and the installed app.
    EXPECT_THAT(namesIn(applications),
        UnorderedElementsAre(".pallwick-staging-XyZ789", ".pallwick-staging-Qq1234",
            ".pallwick-staging-longer123", "staging-Rr5678", "Tally.app"));
    EXPECT_EQ(readFile(folder / "precious" / "file"), "kept");
}

TEST_F(LocalFileSystemTest, RemoveStaleStagingDoesNotFollowALinkedFolder)
{
    writeFile(folder / "real" / ".pallwick-staging-AbC123" / "file", "x");
    fs::create_directory_symlink(folder / "real", folder / "Applications");

    // Has to return without an error and without effect. The folder behind the link holds a name
    // that would otherwise be removed.
    files.removeStaleStaging(folder / "Applications");

    EXPECT_TRUE(fs::exists(folder / "real" / ".pallwick-staging-AbC123" / "file"));
}

TEST_F(LocalFileSystemTest, StagingNearAMissingFolderFails)
{
    EXPECT_EQ(
        errorOf([&] { files.stagingDirectory(folder / "missing"); }), std::errc::no_such_file_or_directory);
}

// move

struct RenameCall {
    fs::path from;
    fs::path to;
    // 0 is a plain rename, which may replace its target. RENAME_NOREPLACE fails if the target
    // exists, and RENAME_EXCHANGE swaps two existing items in one step.
    unsigned int flags;
    // Lets whole calls be compared in ElementsAre and EXPECT_EQ.
    friend bool operator==(const RenameCall&, const RenameCall&) = default;
};

void PrintTo(const RenameCall& call, std::ostream* out)
{
    *out << call.from << " -> " << call.to << " flags " << call.flags;
}

// A renameat2 that records its calls and fails the ones a test picks.
struct ScriptedRename {
    std::vector<RenameCall> calls;
    // Returns 0 to let a call through or an errno value to fail it. The default lets everything
    // through, which turns the struct into a plain recorder.
    std::function<int(const RenameCall&)> failure = [](const RenameCall&) { return 0; };

    // The returned function keeps a pointer to this object, so the object must outlive the
    // LocalFileSystem that uses it and must not be moved. In return, failure can be set or changed
    // after that LocalFileSystem is built.
    LocalFileSystem::Renaming function()
    {
        return [this](const fs::path& from, const fs::path& to, unsigned int flags) {
            // Recorded before the failure is decided, so refused attempts are counted too.
            calls.push_back({ from, to, flags });
            // A failed call returns before the real rename and leaves the disk as it was.
            if (const int error = failure(calls.back()))
                return error;
            return LocalFileSystem::systemRename(from, to, flags);
        };
    }
};

TEST_F(LocalFileSystemTest, MoveNeverOverwrites)
{
    writeFile(folder / "staged" / "Demo.app" / "file", "new");
    // The two bundles differ in content, so the checks can tell a refusal from a swap or a merge.
    writeFile(folder / "Applications" / "Demo.app" / "file", "old");

    EXPECT_EQ(
        errorOf([&] { files.move(folder / "staged" / "Demo.app", folder / "Applications" / "Demo.app"); }),
        std::errc::file_exists);
    EXPECT_EQ(readFile(folder / "Applications" / "Demo.app" / "file"), "old");
    EXPECT_EQ(readFile(folder / "staged" / "Demo.app" / "file"), "new");
}

struct MoveCase {
    const char* name;
    int failingFlags; // renames with any of these flags fail
    int failure;

    friend void PrintTo(const MoveCase& row, std::ostream* out) { *out << row.name; }
};

class MoveFallbackTest : public LocalFileSystemTest, public ::testing::WithParamInterface<MoveCase> {
protected:
    // Declared before scripted, which takes a function pointing back to it. Destruction runs the
    // other way, so that pointer stays valid throughout.
    ScriptedRename rename;
    LocalFileSystem scripted { temporaryRoot, rename.function() };

    void SetUp() override
    {
        rename.failure = [param = GetParam()](const RenameCall& call) {
            // -1 needs its own test, because a plain rename has flags 0 and 0 & -1 is still 0.
            // With RENAME_NOREPLACE as the failing flag, a plain rename is no hit and goes
            // through, which leaves move a way out.
            const bool hit = param.failingFlags == -1 || (call.flags & unsigned(param.failingFlags)) != 0;
            return hit ? param.failure : 0;
        };
    }
};

// The first two rows take away just the no-replace flag. In the last one all renames fail with
// EXDEV, so the item can arrive only by being copied and then removed at its old place.
INSTANTIATE_TEST_SUITE_P(Cases, MoveFallbackTest,
    ::testing::Values(MoveCase { "NoReplaceUnsupported", RENAME_NOREPLACE, EINVAL },
        MoveCase { "NoReplaceUnknownToKernel", RENAME_NOREPLACE, ENOSYS },
        MoveCase { "AcrossVolumes", -1, EXDEV }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MoveFallbackTest, StillMoves)
{
    writeFile(folder / "staged" / "Demo.app" / "MacOS" / "demo", "new", 0755);
    fs::create_directory(folder / "Applications");

    scripted.move(folder / "staged" / "Demo.app", folder / "Applications" / "Demo.app");

    EXPECT_EQ(readFile(folder / "Applications" / "Demo.app" / "MacOS" / "demo"), "new");
    // In the copying row the mode does not come along by itself as it does with a rename, so it is
    // checked in all three.
    EXPECT_EQ(modeOf(folder / "Applications" / "Demo.app" / "MacOS" / "demo"), 0755u);
    EXPECT_FALSE(fs::exists(folder / "staged" / "Demo.app"));
}

TEST_P(MoveFallbackTest, StillNeverOverwrites)
{
    writeFile(folder / "staged" / "Demo.app" / "file", "new");
    writeFile(folder / "Applications" / "Demo.app" / "file", "old");

    // The error must be file_exists in every row, and not the EINVAL, ENOSYS or EXDEV that the
    // scripted rename returned. Without the no-replace flag, the check for an existing target has
    // to be made another way.
    EXPECT_EQ(
        errorOf([&] { scripted.move(folder / "staged" / "Demo.app", folder / "Applications" / "Demo.app"); }),
        std::errc::file_exists);
    EXPECT_EQ(readFile(folder / "Applications" / "Demo.app" / "file"), "old");
    EXPECT_EQ(readFile(folder / "staged" / "Demo.app" / "file"), "new");
}

// replaceItem

class ReplaceItemTest : public LocalFileSystemTest {
protected:
    fs::path original = folder / "Applications" / "Demo.app";
    fs::path staging;
    fs::path replacement;

    void SetUp() override
    {
        // Must come before the staging call: it also creates Applications, and stagingDirectory
        // fails for a missing folder.
        writeFile(original / "version", "old");
        staging = files.stagingDirectory(original.parent_path());
        replacement = staging / "Demo.app";
        writeFile(replacement / "version", "new");
    }
};

TEST_F(ReplaceItemTest, ExchangePutsTheNewItemInPlaceAndRemovesTheOld)
{
    ScriptedRename rename;
    LocalFileSystem recorded(temporaryRoot, rename.function());

    recorded.replaceItem(original, replacement);

    // One call and no more. After the exchange the old bundle stands at the replacement's path,
    // and that is where it is then removed from, leaving staging empty.
    EXPECT_THAT(rename.calls, ElementsAre(RenameCall { replacement, original, RENAME_EXCHANGE }));
    EXPECT_EQ(readFile(original / "version"), "new");
    EXPECT_THAT(namesIn(staging), IsEmpty()) << "the old copy is gone";
}

TEST_F(ReplaceItemTest, ExchangeNeverLeavesThePathEmpty)
{
    // Shared with the observer thread, hence atomic: one flag to stop it and two counters to read
    // afterwards.
    std::atomic<bool> swapping = true;
    std::atomic<long> looks = 0;
    std::atomic<long> missing = 0;
    std::thread observer([&] {
        while (swapping) {
            struct stat info { };
            if (::lstat(original.c_str(), &info) != 0)
                ++missing;
            ++looks;
        }
    });
    // Without this wait all rounds might be over before the thread has started, and zero misses
    // would prove nothing.
    while (looks == 0) // start swapping only once the observer looks
        std::this_thread::yield();

    // Many rounds, because a gap between two separate renames would be short and easily missed in
    // a single one.
    for (int round = 0; round < 200; ++round) {
        const fs::path next = files.stagingDirectory(original.parent_path()) / "Demo.app";
        writeFile(next / "version", std::to_string(round));
        files.replaceItem(original, next);
        // The old copy is already gone from it. This takes away the empty staging folder, so they
        // do not pile up over 200 rounds.
        files.remove(next.parent_path());
    }
    swapping = false;
    // Joined before the counters are read. A std::thread destroyed while still joinable would end
    // the whole program.
    observer.join();

    EXPECT_EQ(missing, 0) << "in " << looks << " looks";
    EXPECT_EQ(readFile(original / "version"), "199");
}

class ReplaceFallbackTest : public ReplaceItemTest, public ::testing::WithParamInterface<int> { };

// Three errno values that mean the exchange is not available, as opposed to not allowed. Each one
// must lead to the same fallback.
INSTANTIATE_TEST_SUITE_P(ExchangeUnsupported, ReplaceFallbackTest,
    ::testing::Values(EINVAL, ENOSYS, EOPNOTSUPP), [](const auto& info) {
        return info.param == EINVAL ? "EINVAL" : info.param == ENOSYS ? "ENOSYS" : "EOPNOTSUPP";
    });

TEST_P(ReplaceFallbackTest, RenamesTheOldItemAsideThenTheNewOneIn)
{
    ScriptedRename rename;
    // Refuses just the exchange, so the renames of the fallback really happen on disk.
    rename.failure = [](const RenameCall& call) { return call.flags & RENAME_EXCHANGE ? GetParam() : 0; };
    LocalFileSystem scripted(temporaryRoot, rename.function());

    scripted.replaceItem(original, replacement);

    // The three calls are the refused exchange, the old item going aside and the new one coming
    // in. Between the last two the path is empty for a moment, which is why the exchange is tried
    // first.
    ASSERT_EQ(rename.calls.size(), 3u);
    EXPECT_EQ(rename.calls[1].from, original);
    EXPECT_EQ(rename.calls[1].to.parent_path(), staging) << "aside into the private staging folder";
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(rename.calls[2], (RenameCall { replacement, original, 0 }));
    EXPECT_EQ(readFile(original / "version"), "new");
    EXPECT_THAT(namesIn(staging), IsEmpty());
}

TEST_P(ReplaceFallbackTest, PutsTheOldItemBackWhenTheNewOneCannotGoIn)
{
    ScriptedRename rename;
    rename.failure = [this](const RenameCall& call) {
        if (call.flags & RENAME_EXCHANGE)
            return GetParam();
        // Fails renames whose source is the replacement. The old item can still go aside and, with
        // its aside path as the source, come back.
        return call.from == replacement ? EIO : 0;
    };
    LocalFileSystem scripted(temporaryRoot, rename.function());

    // The caller learns of the EIO that stopped the new item, not of the earlier refusal of the
    // exchange.
    EXPECT_EQ(errorOf([&] { scripted.replaceItem(original, replacement); }), std::errc::io_error);
    EXPECT_EQ(readFile(original / "version"), "old");
    EXPECT_EQ(readFile(replacement / "version"), "new");
    // The replacement alone is left in staging, so the name used for setting the old item aside is
    // gone again.
    EXPECT_THAT(namesIn(staging), ElementsAre("Demo.app"));
}

TEST_F(ReplaceItemTest, OtherExchangeFailuresChangeNothing)
{
    ScriptedRename rename;
    // EACCES says that the change is forbidden, not that the exchange is unknown. Trying other
    // renames would work around a real refusal, so one call must be all.
    rename.failure = [](const RenameCall&) { return EACCES; };
    LocalFileSystem scripted(temporaryRoot, rename.function());

    EXPECT_EQ(errorOf([&] { scripted.replaceItem(original, replacement); }), std::errc::permission_denied);
    EXPECT_EQ(rename.calls.size(), 1u) << "no fallback for a real refusal";
    EXPECT_EQ(readFile(original / "version"), "old");
    EXPECT_EQ(readFile(replacement / "version"), "new");
}

TEST_F(ReplaceItemTest, MissingOriginalFails)
{
    fs::remove_all(original);

    EXPECT_EQ(
        errorOf([&] { files.replaceItem(original, replacement); }), std::errc::no_such_file_or_directory);
    // With nothing to exchange with, the replacement stays in staging. It is not moved into the
    // empty place.
    EXPECT_EQ(readFile(replacement / "version"), "new");
}

TEST_F(ReplaceItemTest, KeepingExchangesThenMovesTheOldItemToItsPlace)
{
    ScriptedRename rename;
    LocalFileSystem recorded(temporaryRoot, rename.function());
    // In the same folder as the original, so the old item can reach it by a rename.
    const fs::path kept = original.parent_path() / ".Demo.app.previous";

    recorded.replaceItemKeeping(original, replacement, kept);

    // The second call starts from the replacement's path because the exchange has just put the old
    // item there.
    EXPECT_THAT(rename.calls,
        ElementsAre(RenameCall { replacement, original, RENAME_EXCHANGE }, RenameCall { replacement, kept, 0 }));
    EXPECT_EQ(readFile(original / "version"), "new");
    EXPECT_EQ(readFile(kept / "version"), "old");
    EXPECT_THAT(namesIn(staging), IsEmpty());
}

TEST_F(ReplaceItemTest, KeepingExchangesBackWhenTheOldItemCannotBeKept)
{
    const fs::path kept = original.parent_path() / ".Demo.app.previous";
    ScriptedRename rename;
    // Lets the exchange succeed and fails the step after it. The new item is then already in
    // place, and a second exchange, which this rule lets through, is what brings the old one back.
    rename.failure = [&](const RenameCall& call) { return call.to == kept ? EIO : 0; };
    LocalFileSystem scripted(temporaryRoot, rename.function());

    EXPECT_EQ(errorOf([&] { scripted.replaceItemKeeping(original, replacement, kept); }), std::errc::io_error);
    EXPECT_EQ(readFile(original / "version"), "old");
    EXPECT_EQ(readFile(replacement / "version"), "new");
    // After the failure nothing may stand at the kept path, or a later reader would take it for an
    // earlier version.
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(ReplaceItemTest, KeepingNeverOverwritesWhatIsAlreadyKept)
{
    const fs::path kept = original.parent_path() / ".Demo.app.previous";
    writeFile(kept / "version", "older");

    // The rename to the kept path carries no flags, as the test of the successful case records, so
    // the refusal does not come from RENAME_NOREPLACE. All three items must be as they were.
    EXPECT_EQ(errorOf([&] { files.replaceItemKeeping(original, replacement, kept); }), std::errc::file_exists);
    EXPECT_EQ(readFile(original / "version"), "old");
    EXPECT_EQ(readFile(replacement / "version"), "new");
    EXPECT_EQ(readFile(kept / "version"), "older");
}

TEST_P(ReplaceFallbackTest, KeepingRenamesTheOldItemToItsPlaceThenTheNewOneIn)
{
    const fs::path kept = original.parent_path() / ".Demo.app.previous";
    ScriptedRename rename;
    rename.failure = [](const RenameCall& call) { return call.flags & RENAME_EXCHANGE ? GetParam() : 0; };
    LocalFileSystem scripted(temporaryRoot, rename.function());

    scripted.replaceItemKeeping(original, replacement, kept);

    ASSERT_EQ(rename.calls.size(), 3u);
    // The old item goes straight to its kept place instead of first into staging, so it is already
    // where it belongs when the new one comes in.
    EXPECT_EQ(rename.calls[1], (RenameCall { original, kept, 0 }));
    EXPECT_EQ(rename.calls[2], (RenameCall { replacement, original, 0 }));
    EXPECT_EQ(readFile(original / "version"), "new");
    EXPECT_EQ(readFile(kept / "version"), "old");
}

// trash

class TrashTest : public LocalFileSystemTest {
protected:
    fs::path dataHome = folder / "data";
    // Read when the fixture is built, before SetUp changes the variable.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");

    void SetUp() override
    {
        fs::create_directories(dataHome);
        // Sends the trash to the temporary folder, so the tests leave the real one of the user
        // alone.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.native()));
    }
    void TearDown() override
    {
        // isNull and not isEmpty: qgetenv returns a null array for an unset variable and an empty
        // one for a variable set to nothing. Each is put back as it was.
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }
};

TEST_F(TrashTest, BundleLandsInTheUsersTrash)
{
    const fs::path app = folder / "Applications" / "Demo.app";
    writeFile(app / "Contents" / "MacOS" / "demo", "exe", 0755);

    files.trash(app);

    EXPECT_FALSE(fs::exists(app));
    // The desktop trash layout has two halves: the item goes under "files", and a .trashinfo file
    // of the same name goes under "info".
    EXPECT_EQ(readFile(dataHome / "Trash" / "files" / "Demo.app" / "Contents" / "MacOS" / "demo"), "exe");
    // The recorded path is what a file manager needs to put the bundle back where it came from.
    EXPECT_THAT(readFile(dataHome / "Trash" / "info" / "Demo.app.trashinfo"),
        ::testing::HasSubstr("Path=" + app.native()));
}

TEST_F(TrashTest, MissingItemFails)
{
    EXPECT_EQ(errorOf([&] { files.trash(folder / "Applications" / "Gone.app"); }),
        std::errc::no_such_file_or_directory);
}

TEST_F(TrashTest, ItemOnReadOnlyMountFails)
{
    writeFile(folder / "source" / "Demo.app" / "file", "x");
    const auto mounted = bindMount(folder / "source", folder / "readonly", true);
    SKIP_WITHOUT_MOUNTS(mounted);

    // The data home is writable, so the failure comes from the source: an item cannot be taken out
    // of a read-only mount. Which code is reported is left open.
    EXPECT_TRUE(errorOf([&] { files.trash(folder / "readonly" / "Demo.app"); }));
    // Read through the writable path, to show that a failed trash call leaves the bundle whole.
    EXPECT_EQ(readFile(folder / "source" / "Demo.app" / "file"), "x");
}

// sync

TEST_F(LocalFileSystemTest, SyncFlushesTreesAndLinks)
{
    writeFile(folder / "Demo.app" / "file", "x");
    fs::create_directory_symlink("Demo.app", folder / "link");

    EXPECT_FALSE(errorOf([&] { files.sync(folder / "Demo.app"); }));
    // A link as the starting point must be accepted without an error, just like a folder.
    EXPECT_FALSE(errorOf([&] { files.sync(folder / "link"); }));
    // Reported and not passed over, so a caller does not take a copy that has vanished for one
    // that is on disk.
    EXPECT_EQ(errorOf([&] { files.sync(folder / "missing"); }), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace pallwick
