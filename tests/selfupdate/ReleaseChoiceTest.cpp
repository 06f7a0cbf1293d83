// Which release of a feed is offered: never an older or equal one, only one
// this system can run, and a skipped one only when the user asks.

#include "selfupdate/ReleaseChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace pallwick;

namespace {

// The version every row runs unless it names its own, so 1.5 counts as newer, 1.4.0 as equal and
// 1.3.9 as older.
constexpr const char* running = "1.4";
constexpr const char* thisSystem = "6.1.0";

// A row's release. With minimumSystem left empty the release states no requirement, and the rows
// expect it to be offered on this system.
struct Offered {
    const char* version;
    const char* minimumSystem = "";
};

struct ChoiceCase {
    const char* name;
    std::vector<Offered> feed;
    // Absent when the user has skipped nothing. The text is compared as a version, so a skipped
    // "1.5.0" also holds back 1.5.
    std::optional<QString> skipped;
    bool userInitiated;
    // The version text of the release offered; absent when none is.
    std::optional<QString> chosen;
    // Last and defaulted, so that a row leaves it out unless the running version is what it tests,
    // as "dev" does.
    const char* runningVersion = running;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row with it instead of
// dumping the bytes of the struct.
void PrintTo(const ChoiceCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReleaseChoices : public testing::TestWithParam<ChoiceCase> { };

TEST_P(ReleaseChoices, OfferTheNewestThatFits)
{
    const ChoiceCase& row = GetParam();
    std::vector<UpdateRelease> releases;
    for (const Offered& offered : row.feed) {
        // The reference holds only until the next emplace_back, which may move the vector's
        // elements, so the release is filled within this pass.
        UpdateRelease& release = releases.emplace_back();
        release.version = QString::fromLatin1(offered.version);
        release.minimumSystem = QString::fromLatin1(offered.minimumSystem);
        // The size already counts the release just added, so the first gets 1.zip and the second
        // 2.zip.
        release.archive = QUrl(QStringLiteral("https://updates.example/%1.zip").arg(releases.size()));
    }
    const ReleaseChoice choice { QString::fromLatin1(row.runningVersion), QString::fromLatin1(thisSystem),
        row.skipped, row.userInitiated };

    const std::optional<UpdateRelease> chosen = choice.choose(releases);

    // Only the version text is compared, as the feed wrote it. That tells 1.5 from 1.5.0 in
    // "firstOfEqualNewest", where both rank equal and the earlier must win.
    EXPECT_EQ(chosen ? std::optional(chosen->version) : std::nullopt, row.chosen);
}

// Names for the bool in the rows below, which would otherwise read as a bare true or false.
const bool scheduled = false;
const bool userInitiated = true;

// Rows that expect nothing mostly use userInitiated, the more lenient case, so that a skip cannot
// be the reason. In "newestThatRunsHere" 1.6 needs 6.1.1, above 6.1.0, so the choice falls back to
// 1.5. In "olderThanSkippedOnSchedule" skipping 1.6 holds back 1.5 as well.
INSTANTIATE_TEST_SUITE_P(Rules, ReleaseChoices,
    testing::Values(ChoiceCase { "newer", { { "1.5" } }, std::nullopt, scheduled, "1.5" },
        ChoiceCase { "equal", { { "1.4" } }, std::nullopt, userInitiated, std::nullopt },
        ChoiceCase { "equalWrittenLonger", { { "1.4.0" } }, std::nullopt, userInitiated, std::nullopt },
        ChoiceCase { "older", { { "1.3.9" } }, std::nullopt, userInitiated, std::nullopt },
        ChoiceCase { "newestOfSeveral", { { "1.5" }, { "1.7" }, { "1.3" }, { "1.6" } }, std::nullopt,
            scheduled, "1.7" },
        ChoiceCase { "comparedNumerically", { { "1.10" }, { "1.9" } }, std::nullopt, scheduled, "1.10" },
        ChoiceCase { "firstOfEqualNewest", { { "1.5" }, { "1.5.0" } }, std::nullopt, scheduled, "1.5" },
        ChoiceCase { "minimumBelowThisSystem", { { "1.5", "5.10" } }, std::nullopt, scheduled, "1.5" },
        ChoiceCase { "minimumEqualToThisSystem", { { "1.5", "6.1" } }, std::nullopt, scheduled, "1.5" },
        ChoiceCase {
            "minimumAboveThisSystem", { { "1.5", "6.2" } }, std::nullopt, userInitiated, std::nullopt },
        ChoiceCase {
            "newestThatRunsHere", { { "1.5", "6.1" }, { "1.6", "6.1.1" } }, std::nullopt, scheduled, "1.5" },
        ChoiceCase { "skippedOnSchedule", { { "1.5" } }, "1.5", scheduled, std::nullopt },
        ChoiceCase { "skippedWhenAsked", { { "1.5" } }, "1.5", userInitiated, "1.5" },
        ChoiceCase { "skippedWrittenLonger", { { "1.5" } }, "1.5.0", scheduled, std::nullopt },
        ChoiceCase { "olderThanSkippedOnSchedule", { { "1.5" }, { "1.6" } }, "1.6", scheduled, std::nullopt },
        ChoiceCase { "newerThanSkipped", { { "1.6" }, { "1.7" } }, "1.6", scheduled, "1.7" },
        ChoiceCase { "skippedUnreadable", { { "1.5" } }, "soon", scheduled, "1.5" },
        ChoiceCase {
            "runningVersionUnreadable", { { "1.5" } }, std::nullopt, userInitiated, std::nullopt, "dev" },
        ChoiceCase { "emptyFeed", {}, std::nullopt, userInitiated, std::nullopt }),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace
