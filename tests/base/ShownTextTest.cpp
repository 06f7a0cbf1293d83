/*
 * Table-driven checks of two static functions that prepare text for showing: one drops the
 * controls that reorder text, the other picks the one character a tile displays. Both suites read
 * rows of the same type, turn the UTF-8 input and expectation into QStrings inside the test body,
 * and compare the results exactly.
 */
#include "base/ShownText.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>

using namespace pallwick;

namespace {

// Texts are UTF-8.
struct TextCase {
    const char* name;
    const char* text;
    const char* shown;

    friend void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }
};

// GoogleTest takes only letters, digits and underscores in these names and needs them unique
// within a suite, so a row's name is a single word.
std::string nameOf(const testing::TestParamInfo<TextCase>& info)
{
    return info.param.name;
}

// --- Bidirectional controls ----------------------------------------------

class WithoutBidiControls : public testing::TestWithParam<TextCase> { };

TEST_P(WithoutBidiControls, LeavesTheLettersInTheOrderWritten)
{
    EXPECT_EQ(ShownText::withoutBidiControls(QString::fromUtf8(GetParam().text)),
        QString::fromUtf8(GetParam().shown));
}

// The last row holds the code points just outside the removed ones: U+2029 and U+202F enclose
// U+202A to U+202E, U+206A follows U+2069, U+200D precedes U+200E and U+061B precedes U+061C. A
// range widened by one would fail there.
INSTANTIATE_TEST_SUITE_P(Texts, WithoutBidiControls,
    testing::Values(TextCase { "plainName", "Tally", "Tally" },
        TextCase { "overrideAndPop", "\u202EelppA\u202C Good", "elppA Good" },
        TextCase { "everyEmbeddingAndOverride", "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "abcde" },
        TextCase { "everyIsolate", "\u2066a\u2067b\u2068c\u2069", "abc" },
        TextCase { "everyMark", "a\u200Eb\u200Fc\u061Cd", "abcd" },
        TextCase { "onlyControls", "\u202E\u2066\u200F", "" },
        // Joiners shape scripts and emoji; they reorder nothing.
        TextCase { "joinersKept", "a\u200Db\u200Cc", "a\u200Db\u200Cc" },
        TextCase { "rightToLeftLettersKept", "\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD" },
        TextCase { "beyondTheFirstPlaneKept", "\U0001F600 Smile \U0001D400", "\U0001F600 Smile \U0001D400" },
        TextCase { "neighboursOfTheControlsKept", "\u2029\u202F\u206A\u200D\u061B",
            "\u2029\u202F\u206A\u200D\u061B" }),
    nameOf);

// --- The lettered tile's letter ------------------------------------------

class Initial : public testing::TestWithParam<TextCase> { };

TEST_P(Initial, IsTheFirstLetterOfTheName)
{
    EXPECT_EQ(ShownText::initial(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().shown));
}

// A letter wins over an earlier digit, so "  7 Zip" gives Z, while " 123" has no letter and gives
// 1. The result may take more than one QChar, as with e plus U+0301 or a surrogate pair.
INSTANTIATE_TEST_SUITE_P(Names, Initial,
    testing::Values(TextCase { "plainName", "Tally", "T" }, TextCase { "lowerCaseAsWritten", "ledger", "l" },
        TextCase { "behindAnOverride", "\u202EelppA\u202C Good", "e" },
        TextCase { "behindAnIsolateAndAMark", "\u2067\u200FQuill\u2069", "Q" },
        TextCase { "pastDigitsAndSpaces", "  7 Zip", "Z" },
        TextCase { "withItsCombiningMark", "e\u0301lan", "e\u0301" },
        TextCase { "rightToLeft", "\u05E9\u05DC\u05D5\u05DD", "\u05E9" },
        TextCase { "beyondTheFirstPlane", "\U0001D400bc", "\U0001D400" },
        TextCase { "noLetterGivesTheFirstVisible", " 123", "1" },
        TextCase { "onlyAnEmoji", "\U0001F600", "\U0001F600" },
        TextCase { "nothingVisible", "\u202E \u200B\u0301", "" }, TextCase { "empty", "", "" }),
    nameOf);

} // namespace
