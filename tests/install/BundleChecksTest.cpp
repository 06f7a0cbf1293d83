// Finding the app in an opened archive, scanning a bundle's entries and
// reading its identifier, against real folder trees.

#include "install/BundleChecks.h"
#include "install/InstallError.h"
#include "install/LocalFileSystem.h"

#include "fixtures/SigningFixtures.h"
#include "support/DeepPropertyLists.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

// Lies outside the namespaces below because the test library finds it through QString, which is a
// global type. It makes failed comparisons of identifiers readable.
inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

namespace pallwick {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;

// The identifier that findApp is asked for throughout. A row succeeds only if its bundle carries
// exactly this text.
constexpr const char* notes = "com.pallwick.notes";

// The least that these tests need of a bundle. The folders in between are not made here, so
// writeFile is relied on to create them. Some scan rows add links that refer to the App file.
void makeBundle(const fs::path& bundle, const std::string& bundleID)
{
    test::writeFile(bundle / "Contents/Info.plist", test::infoPlist(bundleID));
    test::writeFile(bundle / "Contents/MacOS/App", "app\n");
}

// Gives the same kind of property list in binary form, to show that the reader is not tied to XML.
std::string binaryInfoPlist(const std::string& bundleID)
{
    plist_t root = plist_new_dict();
    // The dictionary takes over each value put into it, so freeing the root later frees these as
    // well.
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string(bundleID.c_str()));
    plist_dict_set_item(root, "CFBundleVersion", plist_new_uint(7));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    // Built with its length, since binary property lists contain zero bytes that would end a C
    // string early. The copy must be made before the library's buffer is freed.
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    return result;
}

// Binding creates the entry on disk, and it stays there after the descriptor is closed, so the
// scan meets a socket that nobody listens on.
void makeSocket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path field of a socket address is short, about a hundred bytes, and strcpy also writes
    // the final zero, hence strictly less.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Some entries need rights this run may not have.
struct CannotBuildHere : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws instead of failing, so that a run without the needed rights is reported as skipped and
// not as a broken scan.
void makeDevice(const fs::path& path)
{
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        throw CannotBuildHere("mknod needs privileges");
}

// Turns a result into text that a table can hold. Only InstallError is caught; an exception of
// another type goes on to the test and fails it, so a raw file system error can never pass for an
// expected outcome.
std::string outcomeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const InstallError& error) {
        return caseName(error.kind());
    }
    return "passed";
}

class BundleChecksTest : public ::testing::Test {
protected:
    BundleChecksTest()
        : m_files(m_temporary.path())
    {
    }

    // Declared before m_files, which takes its path in the constructor. The trees under test go
    // into m_folder instead, apart from the folder that the file system was given.
    TemporaryFolder m_temporary;
    TemporaryFolder m_folder;
    LocalFileSystem m_files;
};

// ---- findApp ----

struct FindCase {
    const char* name;
    // The second folder lies outside the searched root and holds the targets of links that lead
    // out of it.
    std::function<void(const fs::path& root, const fs::path& elsewhere)> build;
    // "found NAME" with the path below the root, or the failure's case name.
    const char* outcome;
};

// Without this, a failing row would be printed as the raw bytes of its struct.
void PrintTo(const FindCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The search covers the root and the folders directly in it. With no candidate the answer is
// appNotFound; with candidates but no match, wrongApp; with two matches, moreThanOneApp. A link
// named like a bundle gives unsafeContents, unless the right app is there as well.
const FindCase findCases[] = {
    { "appBesideApplicationsLinkOnDiskImage",
        [](const fs::path& r, const fs::path&) {
            makeBundle(r / "Notes.app", notes);
            // The usual shortcut on a disk image. Its name does not end in ".app", so this link is
            // no reason to refuse, and whether its target exists does not matter.
            fs::create_directory_symlink("/Applications", r / "Applications");
            test::writeFile(r / ".DS_Store", "x");
        },
        "found Notes.app" },
    { "appOneFolderDown",
        [](const fs::path& r, const fs::path&) { makeBundle(r / "Notes 1.2" / "Notes.app", notes); },
        "found Notes 1.2/Notes.app" },
    { "appTwoFoldersDown",
        [](const fs::path& r, const fs::path&) { makeBundle(r / "a" / "b" / "Notes.app", notes); },
        "appNotFound" },
    { "nothing", [](const fs::path& r, const fs::path&) { test::writeFile(r / "README", "x"); },
        "appNotFound" },
    { "fileNamedLikeBundle",
        [](const fs::path& r, const fs::path&) { test::writeFile(r / "Notes.app", "x"); }, "appNotFound" },
    { "anotherIdentifier",
        [](const fs::path& r, const fs::path&) { makeBundle(r / "Notes.app", "com.pallwick.other"); },
        "wrongApp" },
    { "identifierInAnotherCase",
        [](const fs::path& r, const fs::path&) { makeBundle(r / "Notes.app", "com.Pallwick.notes"); },
        "wrongApp" },
    { "identifierNotText",
        [](const fs::path& r, const fs::path&) {
            // The key is present, but its value is a number. That counts as no match, not as an
            // error of its own.
            test::writeFile(r / "Notes.app/Contents/Info.plist",
                "<plist><dict><key>CFBundleIdentifier</key><integer>1</integer></dict></plist>");
        },
        "wrongApp" },
    { "infoNotADictionary",
        [](const fs::path& r, const fs::path&) {
            // The right text is in the file, but not under the key in a dictionary. Searching the
            // bytes for it would wrongly succeed.
            test::writeFile(r / "Notes.app/Contents/Info.plist",
                "<plist><array><string>com.pallwick.notes</string></array></plist>");
        },
        "wrongApp" },
    { "infoUnreadable",
        [](const fs::path& r, const fs::path&) {
            // The folder's name already makes it a candidate, so a file that cannot be parsed
            // means wrongApp and not appNotFound.
            test::writeFile(r / "Notes.app/Contents/Info.plist", "not a plist");
        },
        "wrongApp" },
    { "infoMissing",
        [](const fs::path& r, const fs::path&) { fs::create_directories(r / "Notes.app/Contents/MacOS"); },
        "wrongApp" },
    { "besideAppsWithTooDeepInfo",
        [](const fs::path& r, const fs::path&) {
            // Neighbours whose property lists nest far too deep, in both formats. They must count
            // as apps that do not match; a crash or an error here would hide the right app beside
            // them.
            test::writeFile(r / "Deep.app/Contents/Info.plist", test::deepXmlPlist(300000));
            test::writeFile(r / "Deeper.app/Contents/Info.plist", test::deepBinaryPlist(300000));
            makeBundle(r / "Notes.app", notes);
        },
        "found Notes.app" },
    { "binaryInfo",
        [](const fs::path& r, const fs::path&) {
            test::writeFile(r / "Notes.app/Contents/Info.plist", binaryInfoPlist(notes));
        },
        "found Notes.app" },
    { "contentsIsALink",
        [](const fs::path& r, const fs::path& e) {
            // The linked folder holds the right identifier, so following the link would give
            // "found". The expected wrongApp proves that it is not followed. The bundle folder
            // itself is real, which is why this is not unsafeContents.
            makeBundle(e / "Real.app", notes);
            fs::create_directory(r / "Notes.app");
            fs::create_directory_symlink(e / "Real.app/Contents", r / "Notes.app/Contents");
        },
        "wrongApp" },
    { "infoIsALink",
        [](const fs::path& r, const fs::path& e) {
            test::writeFile(e / "Info.plist", test::infoPlist(notes));
            fs::create_directories(r / "Notes.app/Contents");
            // The same one level deeper: the folders are real and only the file is a link to a
            // fitting property list.
            fs::create_symlink(e / "Info.plist", r / "Notes.app/Contents/Info.plist");
        },
        "wrongApp" },
    { "infoIsAPipe",
        [](const fs::path& r, const fs::path&) {
            fs::create_directories(r / "Notes.app/Contents");
            // Opening a pipe for reading normally waits until someone opens it for writing, and
            // nobody does here. The kind of entry has to be settled without such a wait, or the
            // test would hang.
            ASSERT_EQ(::mkfifo((r / "Notes.app/Contents/Info.plist").c_str(), 0600), 0);
        },
        "wrongApp" },
    { "linkNamedLikeBundle",
        [](const fs::path& r, const fs::path& e) {
            makeBundle(e / "Notes.app", notes);
            // Here the bundle itself is the link. Even with the right app behind it, the archive
            // is refused.
            fs::create_directory_symlink(e / "Notes.app", r / "Notes.app");
        },
        "unsafeContents" },
    { "linkNamedLikeBundleOneFolderDown",
        [](const fs::path& r, const fs::path& e) {
            makeBundle(e / "Notes.app", notes);
            fs::create_directory(r / "Notes");
            // The rule for links also holds in the second level that is searched.
            fs::create_directory_symlink(e / "Notes.app", r / "Notes/Notes.app");
        },
        "unsafeContents" },
    { "linkNamedLikeBundleBesideAnotherApp",
        [](const fs::path& r, const fs::path& e) {
            makeBundle(r / "Other.app", "com.pallwick.other");
            // With both a wrong app and a link to report, the link decides: unsafeContents comes
            // before wrongApp.
            fs::create_directory_symlink(e, r / "Notes.app");
        },
        "unsafeContents" },
    { "linkNamedLikeBundleBesideTheRightApp",
        [](const fs::path& r, const fs::path& e) {
            makeBundle(r / "Notes.app", notes);
            // A real match comes before the link, so an extra alias does not spoil an otherwise
            // good archive.
            fs::create_directory_symlink(e, r / "Alias.app");
        },
        "found Notes.app" },
    { "danglingLinkNamedLikeBundle",
        [](const fs::path& r, const fs::path&) { fs::create_symlink("nowhere", r / "Notes.app"); },
        "unsafeContents" },
    { "rightAppTwice",
        [](const fs::path& r, const fs::path&) {
            makeBundle(r / "Notes.app", notes);
            // One match at the top and one a folder down: both levels count together, and the
            // first one found is not simply taken.
            makeBundle(r / "Copy" / "Notes.app", notes);
        },
        "moreThanOneApp" },
    { "rightAppBesideAnotherApp",
        [](const fs::path& r, const fs::path&) {
            // Several apps are fine as long as just one has the wanted identifier.
            makeBundle(r / "Other.app", "com.pallwick.other");
            makeBundle(r / "Notes.app", notes);
        },
        "found Notes.app" },
    { "upperCaseExtension", [](const fs::path& r, const fs::path&) { makeBundle(r / "Notes.APP", notes); },
        "found Notes.APP" },
    { "mixedCaseExtension", [](const fs::path& r, const fs::path&) { makeBundle(r / "Notes.aPp", notes); },
        "found Notes.aPp" },
    { "appInsideAnotherAppIsNotSearched",
        [](const fs::path& r, const fs::path&) {
            makeBundle(r / "Wrapper.app", "com.pallwick.wrapper");
            // A folder ending in ".app" is a candidate and is not entered, so the right app inside
            // goes unseen and only the wrapper is judged. Other endings do not stop the search, as
            // the row with the framework folder shows.
            makeBundle(r / "Wrapper.app" / "Notes.app", notes);
        },
        "wrongApp" },
    { "appInsideAFolderNamedLikeAFrameworkIsFound",
        [](const fs::path& r, const fs::path&) { makeBundle(r / "Kit.framework" / "Notes.app", notes); },
        "found Kit.framework/Notes.app" },
};

// Uses WithParamInterface because BundleChecksTest is already a Test; TestWithParam would bring in
// a second Test base.
class FindAppTest : public BundleChecksTest, public ::testing::WithParamInterface<FindCase> { };

TEST_P(FindAppTest, findsTheOneAppOrSaysWhyNot)
{
    const fs::path root = m_folder / "root";
    fs::create_directory(root);
    // Lives until the test ends, so the targets of the links still exist while findApp runs.
    TemporaryFolder elsewhere;
    GetParam().build(root, elsewhere.path());

    std::string outcome;
    try {
        const fs::path found = BundleChecks::findApp(QString::fromUtf8(notes), root, m_files);
        // Made relative because the temporary folder's own path is not known to the table.
        outcome = "found " + fs::relative(found, root).string();
    } catch (const InstallError& error) {
        outcome = caseName(error.kind());
    }
    EXPECT_EQ(outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(BundleChecks, FindAppTest, ::testing::ValuesIn(findCases),
    [](const auto& info) { return std::string(info.param.name); });

// The folder is never created. Failing to list it must read as an empty result, since outcomeOf
// would let a file system error through.
TEST_F(BundleChecksTest, aRootThatCannotBeListedHasNoApp)
{
    EXPECT_EQ(
        outcomeOf([&] { BundleChecks::findApp(QString::fromUtf8(notes), m_folder / "missing", m_files); }),
        "appNotFound");
}

// ---- scan ----

struct ScanCase {
    const char* name;
    // Runs after makeBundle, so Contents and Contents/MacOS are already there.
    std::function<void(const fs::path& app)> build; // adds to a plain bundle
    const char* outcome;
};

void PrintTo(const ScanCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// The text is stored exactly as given and never resolved, so a row can write links that dangle,
// climb or point to absolute paths.
void link(const std::string& text, const fs::path& at)
{
    fs::create_directories(at.parent_path());
    fs::create_symlink(text, at);
}

// Links are judged by their text, not by where they lead. An absolute path, a leading "~" or a
// ".." component anywhere is refused, even "../Info.plist" in MacOS, which would stay inside the
// bundle. Names that merely begin with dots, such as "..data" or "...", pass, and so does a link
// to nothing. Pipes, sockets and devices are refused outright.
const ScanCase scanCases[] = {
    { "plainBundle", [](const fs::path&) {}, "passed" },
    { "frameworkVersionLinks",
        [](const fs::path& a) {
            // The common layout of a macOS framework, which must pass or ordinary apps could not
            // be installed. Its links all point downwards. Resources is never written, so that
            // link dangles, which is allowed.
            const fs::path kit = a / "Contents/Frameworks/Kit.framework";
            test::writeFile(kit / "Versions/A/Kit", "kit");
            link("A", kit / "Versions/Current");
            link("Versions/Current/Kit", kit / "Kit");
            link("Versions/Current/Resources", kit / "Resources");
        },
        "passed" },
    { "linkWithinItsFolder", [](const fs::path& a) { link("./App", a / "Contents/MacOS/Alias"); }, "passed" },
    { "linkToNameStartingWithDots", [](const fs::path& a) { link("..data/x", a / "Contents/x"); }, "passed" },
    { "linkToThreeDots", [](const fs::path& a) { link(".../x", a / "Contents/x"); }, "passed" },
    { "danglingRelativeLink", [](const fs::path& a) { link("Missing", a / "Contents/x"); }, "passed" },
    { "linkToAbsolutePath", [](const fs::path& a) { link("/usr/lib/x", a / "Contents/Frameworks/x"); },
        "unsafeContents" },
    { "linkClimbingOut", [](const fs::path& a) { link("../../x", a / "Contents/Frameworks/x"); },
        "unsafeContents" },
    { "linkClimbingInTheMiddle", [](const fs::path& a) { link("A/../../x", a / "Contents/x"); },
        "unsafeContents" },
    { "linkEndingInParent", [](const fs::path& a) { link("Versions/..", a / "Contents/x"); },
        "unsafeContents" },
    { "linkClimbingOneLevelOnly", [](const fs::path& a) { link("../Info.plist", a / "Contents/MacOS/Info"); },
        "unsafeContents" },
    { "linkToHome", [](const fs::path& a) { link("~/Library", a / "Contents/x"); }, "unsafeContents" },
    { "linkToRoot", [](const fs::path& a) { link("/", a / "Contents/x"); }, "unsafeContents" },
    { "pipe",
        [](const fs::path& a) { ASSERT_EQ(::mkfifo((a / "Contents/Resources.pipe").c_str(), 0600), 0); },
        "unsafeContents" },
    { "socket", [](const fs::path& a) { makeSocket(a / "Contents/s"); }, "unsafeContents" },
    { "device", [](const fs::path& a) { makeDevice(a / "Contents/MacOS/null"); }, "unsafeContents" },
    { "unsafeLinkInNestedBundle",
        [](const fs::path& a) {
            // The outer bundle has nothing wrong in it, so this row fails only if the scan goes
            // down into bundles within the bundle.
            makeBundle(a / "Contents/Library/Helper.app", "com.pallwick.helper");
            link("/bin/sh", a / "Contents/Library/Helper.app/Contents/MacOS/Helper");
        },
        "unsafeContents" },
};

class ScanTest : public BundleChecksTest, public ::testing::WithParamInterface<ScanCase> { };

TEST_P(ScanTest, judgesEveryEntry)
{
    const fs::path app = m_folder / "Notes.app";
    makeBundle(app, notes);
    try {
        GetParam().build(app);
    } catch (const CannotBuildHere& reason) {
        // Ends the test here, before the scan. Only the exception for missing rights leads to a
        // skip.
        GTEST_SKIP() << reason.what();
    }

    EXPECT_EQ(outcomeOf([&] { BundleChecks::scan(app, m_files); }), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(BundleChecks, ScanTest, ::testing::ValuesIn(scanCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BundleChecksTest, theBundleItselfMustBeARealFolder)
{
    const fs::path app = m_folder / "Notes.app";
    makeBundle(app, notes);
    // The target is a bundle that would pass, so the link itself is the sole reason for the
    // refusal.
    fs::create_directory_symlink(app, m_folder / "Link.app");
    test::writeFile(m_folder / "File.app", "x");

    EXPECT_EQ(outcomeOf([&] { BundleChecks::scan(m_folder / "Link.app", m_files); }), "unsafeContents");
    EXPECT_EQ(outcomeOf([&] { BundleChecks::scan(m_folder / "File.app", m_files); }), "unsafeContents");
    EXPECT_EQ(outcomeOf([&] { BundleChecks::scan(m_folder / "Missing.app", m_files); }), "unsafeContents");
}

// A file system whose walk is scripted, for what a real disk cannot show.
class ScriptedWalk final : public FileSystem {
public:
    // Keeps a reference to the real file system, which therefore has to outlive this object.
    // Questions about single paths go to the real disk and only the walk is replaced. Most calls
    // that would change something throw a logic_error, which outcomeOf does not catch, so a scan
    // that tried one would fail its test.
    ScriptedWalk(const FileSystem& real, std::function<std::vector<FileEntry>(const fs::path&)> walk)
        : m_real(real)
        , m_walk(std::move(walk))
    {
    }

    QByteArray readPrefix(const fs::path& url, std::int64_t count) const override
    {
        return m_real.readPrefix(url, count);
    }
    fs::path stagingDirectory(const fs::path&) override { throw std::logic_error("not used"); }
    bool isSymlink(const fs::path& url) const override { return m_real.isSymlink(url); }
    bool isDirectory(const fs::path& url) const override { return m_real.isDirectory(url); }
    std::vector<FileEntry> walk(const fs::path& root) const override { return m_walk(root); }
    bool isWritable(const fs::path& url) const override { return m_real.isWritable(url); }
    void createDirectory(const fs::path&) override { throw std::logic_error("not used"); }
    std::optional<std::int64_t> availableCapacity(const fs::path& at) const override
    {
        return m_real.availableCapacity(at);
    }
    void copy(const fs::path&, const fs::path&) override { throw std::logic_error("not used"); }
    void move(const fs::path&, const fs::path&) override { throw std::logic_error("not used"); }
    // Declared noexcept, so a throw here would end the whole program; it does nothing instead.
    void remove(const fs::path&) noexcept override { }
    void trash(const fs::path&) override { throw std::logic_error("not used"); }
    bool exists(const fs::path& url) const override { return m_real.exists(url); }
    std::vector<fs::path> list(const fs::path& folder) const override { return m_real.list(folder); }
    void replaceItem(const fs::path&, const fs::path&) override { throw std::logic_error("not used"); }
    void replaceItemKeeping(const fs::path&, const fs::path&, const fs::path&) override
    {
        throw std::logic_error("not used");
    }
    void sync(const fs::path&) override { }

private:
    const FileSystem& m_real;
    // Called with the root that the scan passes, so a script can build its entries below the right
    // folder.
    std::function<std::vector<FileEntry>(const fs::path&)> m_walk;
};

TEST_F(BundleChecksTest, aBundleThatCannotBeWalkedCouldNotBeOpened)
{
    const fs::path app = m_folder / "Notes.app";
    // The bundle is real because the checks on the app folder itself still go to the disk; only
    // then is the scripted walk reached.
    makeBundle(app, notes);
    // The return type is spelled out because a body that only throws would be taken to return
    // void, which does not fit the walk's type. The scan has to translate this error into an
    // InstallError.
    const ScriptedWalk files(m_files, [](const fs::path& root) -> std::vector<FileEntry> {
        throw fs::filesystem_error(
            "cannot list folder", root, std::make_error_code(std::errc::permission_denied));
    });

    EXPECT_EQ(outcomeOf([&] { BundleChecks::scan(app, files); }), "couldNotOpen");
}

struct ScriptedEntryCase {
    const char* name;
    FileEntry entry; // url relative to the app
    const char* outcome;
};

void PrintTo(const ScriptedEntryCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// Entries that a walk of a real disk does not normally deliver: a path with ".." in it, a link
// with empty text and an entry of no known kind. The ordinary file is the control row, showing
// that the scripted set-up alone causes no refusal.
const ScriptedEntryCase scriptedEntryCases[] = {
    { "parentComponentInAPath", { "Contents/../../etc", FileEntry::directory, {} }, "unsafeContents" },
    { "emptyLinkText", { "Contents/x", FileEntry::symlink, "" }, "unsafeContents" },
    { "unknownKind", { "Contents/x", FileEntry::other, {} }, "unsafeContents" },
    { "ordinaryFile", { "Contents/x", FileEntry::file, {} }, "passed" },
};

class ScriptedEntryTest : public BundleChecksTest,
                          public ::testing::WithParamInterface<ScriptedEntryCase> { };

TEST_P(ScriptedEntryTest, isJudged)
{
    const fs::path app = m_folder / "Notes.app";
    makeBundle(app, notes);
    const ScriptedWalk files(m_files, [&](const fs::path& root) {
        // A copy, since the parameter is constant and shared, while the url must be completed with
        // a root known only now.
        FileEntry entry = GetParam().entry;
        entry.url = root / entry.url;
        // The folder comes before the entry under test, so the list reads like a walk from the top
        // down.
        return std::vector<FileEntry> { { root / "Contents", FileEntry::directory, {} }, entry };
    });

    EXPECT_EQ(outcomeOf([&] { BundleChecks::scan(app, files); }), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(BundleChecks, ScriptedEntryTest, ::testing::ValuesIn(scriptedEntryCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---- bundleID ----

struct IdentifierCase {
    const char* name;
    std::function<void(const fs::path& bundle, const fs::path& elsewhere)> build;
    // Holds nothing where no identifier can be read. The reason is not told apart.
    std::optional<QString> identifier;
};

void PrintTo(const IdentifierCase& row, std::ostream* stream)
{
    *stream << row.name;
}

// Where findApp reports a kind of failure, bundleID just returns nothing, whatever is wrong with
// the bundle. Bytes outside ASCII are read as UTF-8: the two bytes c3 a9 come back as the single
// letter é.
const IdentifierCase identifierCases[] = {
    { "xml", [](const fs::path& b, const fs::path&) { makeBundle(b, notes); },
        QStringLiteral("com.pallwick.notes") },
    { "binary",
        [](const fs::path& b, const fs::path&) {
            test::writeFile(b / "Contents/Info.plist", binaryInfoPlist("com.pallwick.bin"));
        },
        QStringLiteral("com.pallwick.bin") },
    { "nonASCII", [](const fs::path& b, const fs::path&) { makeBundle(b, "com.pallwick.caf\xc3\xa9"); },
        QStringLiteral("com.pallwick.caf\u00e9") },
    { "noInfo", [](const fs::path& b, const fs::path&) { fs::create_directories(b / "Contents"); },
        std::nullopt },
    { "noContents", [](const fs::path& b, const fs::path&) { fs::create_directories(b); }, std::nullopt },
    { "identifierMissing",
        [](const fs::path& b, const fs::path&) {
            // A valid dictionary without the key. The name that it does hold must not be taken as
            // a substitute.
            test::writeFile(b / "Contents/Info.plist",
                "<plist><dict><key>CFBundleName</key><string>Notes</string></dict></plist>");
        },
        std::nullopt },
    { "identifierIsData",
        [](const fs::path& b, const fs::path&) {
            // Data is not text, even if its bytes could be read as letters, so the value is not
            // converted.
            test::writeFile(b / "Contents/Info.plist",
                "<plist><dict><key>CFBundleIdentifier</key><data>YWJj</data></dict></plist>");
        },
        std::nullopt },
    { "emptyFile", [](const fs::path& b, const fs::path&) { test::writeFile(b / "Contents/Info.plist", ""); },
        std::nullopt },
    { "truncatedBinary",
        [](const fs::path& b, const fs::path&) {
            const std::string bytes = binaryInfoPlist(notes);
            // A binary property list ends with a trailer that tells where its objects are. Cutting
            // ten bytes damages it while the start of the file still looks right.
            test::writeFile(b / "Contents/Info.plist", bytes.substr(0, bytes.size() - 10));
        },
        std::nullopt },
    { "contentsIsALink",
        [](const fs::path& b, const fs::path& e) {
            makeBundle(e / "Real.app", notes);
            fs::create_directories(b);
            // The link leads to a readable identifier, so a result of nothing shows that bundleID
            // refuses links just as findApp does.
            fs::create_directory_symlink(e / "Real.app/Contents", b / "Contents");
        },
        std::nullopt },
    { "infoIsALink",
        [](const fs::path& b, const fs::path& e) {
            test::writeFile(e / "Info.plist", test::infoPlist(notes));
            fs::create_directories(b / "Contents");
            fs::create_symlink(e / "Info.plist", b / "Contents/Info.plist");
        },
        std::nullopt },
    { "infoIsAFolder",
        [](const fs::path& b, const fs::path&) { fs::create_directories(b / "Contents/Info.plist"); },
        std::nullopt },
    { "infoIsAPipe",
        [](const fs::path& b, const fs::path&) {
            fs::create_directories(b / "Contents");
            // As in the search, reading must not wait for a writer that never comes.
            ASSERT_EQ(::mkfifo((b / "Contents/Info.plist").c_str(), 0600), 0);
        },
        std::nullopt },
    { "hugeInfo",
        [](const fs::path& b, const fs::path&) {
            makeBundle(b, notes);
            // Grows the valid file to 17 MiB, that is 17,825,792 bytes, by adding zeros after the
            // property list. A good beginning is not enough: the result must still be nothing.
            fs::resize_file(b / "Contents/Info.plist", 17u << 20);
        },
        std::nullopt },
};

class BundleIDTest : public BundleChecksTest, public ::testing::WithParamInterface<IdentifierCase> { };

TEST_P(BundleIDTest, readsTheIdentifierOrNothing)
{
    // Not created here. Each row builds it, because some need a bundle without Contents or without
    // Info.plist.
    const fs::path bundle = m_folder / "Notes.app";
    TemporaryFolder elsewhere;
    GetParam().build(bundle, elsewhere.path());

    // Compares optionals, so an empty identifier would not pass for a missing one.
    EXPECT_EQ(BundleChecks::bundleID(bundle, m_files), GetParam().identifier);
}

INSTANTIATE_TEST_SUITE_P(BundleChecks, BundleIDTest, ::testing::ValuesIn(identifierCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pallwick
