/*
 * Checks how version texts are parsed, ordered and shortened for display. Each of the three
 * sections has its own row type, a parameterized test and a table. Parsing yields a list of 64-bit
 * numbers or nothing; the comparison tests build on it by parsing both sides first, so a parsing
 * fault can surface there as well. The short form takes the raw text directly and must return it
 * untouched when it is not a version.
 */
#include "catalog/Version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace pallwick;

namespace {

// --- Parsing -------------------------------------------------------------

struct ParseCase {
    std::string name;
    QString text;
    // Empty means that parse must return nothing, which differs from a version with fewer numbers
    // than the text seems to hold.
    std::optional<std::vector<qint64>> components;
};

// Prints only the name, since GoogleTest would otherwise dump the bytes of the struct for a
// failing row.
void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name;
}

class VersionParse : public testing::TestWithParam<ParseCase> { };

TEST_P(VersionParse, CollectsTheLeadingNumbers)
{
    const ParseCase& row = GetParam();
    const std::optional<Version> version = Version::parse(row.text);
    // The message calls toString() on the version, which is fine because it is evaluated only if
    // the expectation fails, that is, when a version exists.
    if (!row.components) {
        EXPECT_FALSE(version.has_value()) << "parsed as " << version->toString().toStdString();
        return;
    }
    // Must be fatal: the next line dereferences the optional.
    ASSERT_TRUE(version.has_value());
    EXPECT_THAT(version->components(), testing::ElementsAreArray(*row.components));
}

// 9223372036854775807, the last value that fits; the row one above it must fail.
constexpr qint64 largest = std::numeric_limits<qint64>::max();

INSTANTIATE_TEST_SUITE_P(Texts, VersionParse,
    testing::Values(
        // The examples every reader of versions relies on.
        ParseCase { "dotted", "1.2.3", std::vector<qint64> { 1, 2, 3 } },
        ParseCase { "leadingLowerV", "v2.0", std::vector<qint64> { 2, 0 } },
        ParseCase { "leadingUpperV", "V7", std::vector<qint64> { 7 } },
        ParseCase { "suffixAfterDigitsKeepsThatComponent", "2.0b1", std::vector<qint64> { 2, 0 } },
        ParseCase { "buildNumberAfterSpace", "1.2 (45)", std::vector<qint64> { 1, 2 } },
        ParseCase { "emptyPartStops", "1..2", std::vector<qint64> { 1 } },
        ParseCase { "trailingDot", "1.", std::vector<qint64> { 1 } },
        ParseCase { "leadingDot", ".5", std::nullopt }, ParseCase { "empty", "", std::nullopt },
        ParseCase { "word", "beta", std::nullopt }, ParseCase { "onlyV", "v", std::nullopt },
        ParseCase { "vThenDot", "v.1", std::nullopt }, ParseCase { "twoVs", "vv1", std::nullopt },
        ParseCase { "spaceAfterV", "v 1", std::nullopt },
        ParseCase { "manyComponents", "1.2.3.4.5", std::vector<qint64> { 1, 2, 3, 4, 5 } },
        ParseCase { "leadingZeros", "007.010", std::vector<qint64> { 7, 10 } },
        ParseCase { "longRunOfZerosStillFits", "000000000000000000000000001", std::vector<qint64> { 1 } },
        ParseCase { "commaEndsThePart", "1,2", std::vector<qint64> { 1 } },
        ParseCase { "dashEndsThePart", "14-2", std::vector<qint64> { 14 } },
        ParseCase { "signIsNotADigit", "+1", std::nullopt },
        ParseCase { "minusIsNotADigit", "-1", std::nullopt },
        // Trimming: spaces and tabs only, then the "v".
        ParseCase { "spacesAndTabsAround", " \t 1.4\t ", std::vector<qint64> { 1, 4 } },
        ParseCase { "spaceBeforeV", "  v3.1", std::vector<qint64> { 3, 1 } },
        ParseCase { "noBreakSpaceIsASpace", QStringLiteral("\u00a01.4\u2003"), std::vector<qint64> { 1, 4 } },
        ParseCase { "leadingNewlineIsNotTrimmed", "\n1.4", std::nullopt },
        ParseCase { "trailingNewlineEndsThePart", "1.4\n", std::vector<qint64> { 1, 4 } },
        // Only ASCII digits, and only digits that stand alone as characters.
        ParseCase { "fullWidthDigits", QStringLiteral("\uff11.\uff12"), std::nullopt },
        ParseCase { "arabicIndicDigits", QStringLiteral("\u0661.\u0662"), std::nullopt },
        ParseCase { "digitWithCombiningMarkFirst", QStringLiteral("1\u0301.2"), std::nullopt },
        ParseCase { "digitWithCombiningMarkLater", QStringLiteral("1.2\u0301"), std::vector<qint64> { 1 } },
        ParseCase {
            "combiningMarkEndsTheDigitsOfAPart", QStringLiteral("1.23\u0301"), std::vector<qint64> { 1, 2 } },
        ParseCase { "dotWithCombiningMarkIsNoDot", QStringLiteral("1.\u03012"), std::vector<qint64> { 1 } },
        ParseCase { "vWithCombiningMarkIsNoV", QStringLiteral("v\u03011"), std::nullopt },
        ParseCase { "emojiAfterDigits", QStringLiteral("2.5\U0001F600"), std::vector<qint64> { 2, 5 } },
        // Components are 64-bit signed; one that does not fit ends the list.
        ParseCase { "largestComponent", "9223372036854775807", std::vector<qint64> { largest } },
        ParseCase { "firstComponentTooLarge", "9223372036854775808", std::nullopt },
        ParseCase { "laterComponentTooLarge", "1.9223372036854775808.3", std::vector<qint64> { 1 } },
        ParseCase { "farTooLarge", "2.123456789012345678901234567890", std::vector<qint64> { 2 } }),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// --- Comparing -----------------------------------------------------------

struct CompareCase {
    std::string name;
    QString smaller;
    QString larger; // equal to smaller when same is set
    // Left out in rows where the order is strict.
    bool same = false;
};

void PrintTo(const CompareCase& row, std::ostream* out)
{
    *out << row.name;
}

class VersionCompare : public testing::TestWithParam<CompareCase> { };

// Checks each pair in both directions, so an operator that is right one way round but not the
// other is caught.
TEST_P(VersionCompare, OrdersComponentByComponent)
{
    const CompareCase& row = GetParam();
    const std::optional<Version> a = Version::parse(row.smaller);
    const std::optional<Version> b = Version::parse(row.larger);
    // Both texts must parse, because the operators are applied to the dereferenced optionals.
    ASSERT_TRUE(a && b);
    if (row.same) {
        EXPECT_TRUE(*a == *b);
        EXPECT_TRUE(*b == *a);
        EXPECT_FALSE(*a < *b);
        EXPECT_FALSE(*b < *a);
        EXPECT_TRUE(*a >= *b);
        EXPECT_TRUE(*b >= *a);
    } else {
        // These follow from one strict order: exactly one of the two is smaller, and >= is the
        // opposite of <.
        EXPECT_TRUE(*a < *b);
        EXPECT_FALSE(*b < *a);
        EXPECT_FALSE(*a >= *b);
        EXPECT_TRUE(*b >= *a);
        EXPECT_FALSE(*a == *b);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, VersionCompare,
    testing::Values(CompareCase { "missingComponentIsZero", "1.2", "1.2.0", true },
        CompareCase { "manyTrailingZeros", "0", "0.0.0.0", true },
        CompareCase { "vAndSuffixIgnored", "v1.2b3", "1.2", true },
        CompareCase { "leadingZerosIgnored", "01.002", "1.2", true },
        CompareCase { "numericNotTextual", "1.9", "1.10" }, CompareCase { "extraComponent", "1.2", "1.2.1" },
        CompareCase { "firstComponentDecides", "1.99.99", "2" },
        CompareCase { "laterZeroThenOne", "1", "1.0.0.1" },
        CompareCase { "systemAgainstMinimum", "14.6.1", "15.0" },
        CompareCase { "largestComponents", "9223372036854775806", "9223372036854775807" }),
    [](const testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

// --- Short form ----------------------------------------------------------

struct SpokenCase {
    std::string name;
    QString text;
    // For a text that does not parse, this repeats the input exactly, including its spaces.
    QString spoken;
};

void PrintTo(const SpokenCase& row, std::ostream* out)
{
    *out << row.name;
}

class VersionSpoken : public testing::TestWithParam<SpokenCase> { };

// Calls the static function on the text itself, so parsing and the fallback for non-versions are
// both covered.
TEST_P(VersionSpoken, DropsTrailingZeros)
{
    EXPECT_EQ(Version::spoken(GetParam().text), GetParam().spoken);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionSpoken,
    testing::Values(SpokenCase { "allZerosAfterMajor", "2.0.0", "2" },
        SpokenCase { "oneTrailingZero", "2.1.0", "2.1" }, SpokenCase { "zeroKeepsOneComponent", "0.0", "0" },
        SpokenCase { "vAndSuffixDropped", "v3.0 beta", "3" },
        SpokenCase { "notAVersionUnchanged", "beta 2", "beta 2" }, SpokenCase { "emptyUnchanged", "", "" },
        SpokenCase { "spacesKeptWhenNotAVersion", "  Sonoma ", "  Sonoma " },
        SpokenCase { "nothingToDrop", "14.6.1", "14.6.1" },
        SpokenCase { "innerZeroKept", "1.0.2.0", "1.0.2" },
        SpokenCase { "zeroDigitInsideComponentKept", "10.0", "10" },
        SpokenCase { "leadingZerosDropped", "07.00", "7" }, SpokenCase { "trimmed", " 15.0\t", "15" }),
    [](const testing::TestParamInfo<SpokenCase>& info) { return info.param.name; });

} // namespace
