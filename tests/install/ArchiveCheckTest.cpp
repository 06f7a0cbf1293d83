/*
 * Feeds lists of archive entry names to ArchiveCheck::check, which returns quietly for a list it
 * accepts and throws an InstallError of kind unsafeContents for one it refuses. No archive is
 * opened, so the names alone decide. Some rows fail by a single name, such as one that climbs out
 * of the folder; others fail only by how two names in the list relate. Each table of rows feeds
 * its own suite, one for lists that pass and one for lists that are refused.
 */
#include "install/ArchiveCheck.h"

#include "install/InstallError.h"

#include <gtest/gtest.h>

#include <string>

using namespace pallwick;

namespace {

struct NamesCase {
    const char* name;
    QStringList names;

    // Found by the test library through the type, so a failure names the row rather than dumping
    // its contents.
    friend void PrintTo(const NamesCase& row, std::ostream* stream) { *stream << row.name; }
};

// Two classes, because a parameterised test runs for every row given to its fixture; with one
// class, the safe rows would also run the refusal test.
class ArchiveCheckSafeTest : public ::testing::TestWithParam<NamesCase> { };
class ArchiveCheckUnsafeTest : public ::testing::TestWithParam<NamesCase> { };

TEST_P(ArchiveCheckSafeTest, Passes)
{
    EXPECT_NO_THROW(ArchiveCheck::check(GetParam().names));
}

TEST_P(ArchiveCheckUnsafeTest, IsRefusedAsUnsafeContents)
{
    // Caught by hand rather than with EXPECT_THROW, so that the kind can be compared too. An
    // exception of another type leaves the test and fails it.
    try {
        ArchiveCheck::check(GetParam().names);
        ADD_FAILURE() << "passed";
    } catch (const InstallError& error) {
        EXPECT_EQ(error.kind(), InstallError::unsafeContents);
    }
}

const auto caseName = [](const auto& info) { return std::string(info.param.name); };

// An empty list passes, while a list holding one empty name does not. "ab" merely starts with the
// letters of "a/b"'s folder and is no clash. "^A.txt" looks like a printed control character, but
// dropping the pair leaves ".txt", which is harmless.
INSTANTIATE_TEST_SUITE_P(Names, ArchiveCheckSafeTest,
    ::testing::Values(NamesCase{"empty", {}}, NamesCase{"folderAndItsFile", {"a/", "a/b.txt"}},
        NamesCase{"bundle",
            {"Tally.app/", "Tally.app/Contents/", "Tally.app/Contents/Info.plist",
                "Tally.app/Contents/MacOS/Tally"}},
        // A "." component is not looked at.
        NamesCase{"dotComponent", {"./a"}}, NamesCase{"fileWithoutItsFolderEntry", {"a/b/c.txt"}},
        NamesCase{"siblingsSharingAPrefix", {"ab", "a/b"}},
        NamesCase{"twoDotsInsideAName", {"a..b/c", "..a"}}, NamesCase{"tildeInsideAPath", {"a/~b"}},
        // Past the control characters: a space, an accent, and what zipinfo prints for one.
        NamesCase{"spaceAccentAndCaret", {"A b/caf\u00e9/^A.txt"}}),
    caseName);

// Names are compared after cleaning, so "a//b.txt" equals "a/b.txt" and "a\b" equals "a/b". A name
// without a final slash may be a file or a link; nothing may lie below it, in whichever order the
// two are listed. The printed forms count as the controls they show: "^[/etc/x" without its pair
// is the absolute "/etc/x".
INSTANTIATE_TEST_SUITE_P(Names, ArchiveCheckUnsafeTest,
    ::testing::Values(NamesCase{"emptyName", {""}}, NamesCase{"onlySlashes", {"//"}},
        NamesCase{"parent", {"../x"}}, NamesCase{"parentInside", {"a/../b"}},
        NamesCase{"parentAtTheEnd", {"a/.."}}, NamesCase{"absolute", {"/abs"}},
        NamesCase{"home", {"~user/x"}}, NamesCase{"fileAndFolderOfOneName", {"a", "a/"}},
        NamesCase{"sameFileTwice", {"a/b.txt", "a/b.txt"}},
        NamesCase{"sameFileSpelledTwice", {"a//b.txt", "a/b.txt"}},
        NamesCase{"entryBelowALink", {"link", "link/x"}},
        NamesCase{"entryDeepBelowAFile", {"a/file", "a/file/b/c"}},
        NamesCase{"entryBelowALinkListedFirst", {"link/x", "link"}},
        NamesCase{"unsafeAmongSafe", {"a/", "a/b", "../c", "d"}},
        // unzip treats a backslash as a separator.
        NamesCase{"backslashParent", {"..\\x"}}, NamesCase{"backslashParentInside", {"a\\..\\b"}},
        NamesCase{"backslashAbsolute", {"\\abs"}}, NamesCase{"backslashBelowALink", {"link", "link\\x"}},
        NamesCase{"backslashDuplicate", {"a\\b", "a/b"}},
        // unzip drops control characters: ".\x01./x" would land as "../x".
        NamesCase{"controlCharacterHidingAParent", {QStringLiteral(".\x01./x")}},
        NamesCase{"nulInAName", {QString(QChar(0)) + "x"}}, NamesCase{"newLine", {"a\nb"}},
        NamesCase{"unitSeparator", {"a\x1F"}}, NamesCase{"delete", {"a\x7F"}},
        NamesCase{"escapeSequence", {"Tally.app/\x1B[2J"}},
        // The same names as zipinfo prints them.
        NamesCase{"listedControlCharacterHidingAParent", {".^A./x"}},
        NamesCase{"listedControlCharacterHidingAnAbsolutePath", {"^[/etc/x"}},
        NamesCase{"listedControlCharacterHidingABackslashParent", {"..^A\\x"}}),
    caseName);

} // namespace
