/*
 * Checks how a catalog entry, an optional installed copy and a system version are turned into one
 * state, and how that state reports and compares itself. The first suite is a table: a row's edit
 * is applied to a fresh downloadable entry, AppState::resolve runs on the result, and the whole
 * state is compared, payload included. The plain tests after it build states directly and check
 * the kind, the case name, the installed copy and equality. The PrintTo overloads let a mismatch
 * be reported in words.
 */
#include "catalog/AppState.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace pallwick;

namespace {

// An entry that is available, downloadable and has no version rules.
CatalogApp downloadableApp()
{
    // Version and minimum system stay unset here, so a row that tests one of them has to set it
    // and no other rule interferes.
    CatalogApp app;
    app.slug = "tide";
    app.name = "Tide";
    app.status = CatalogApp::Status::available;
    app.platforms = { "mac" };
    app.bundleID = "com.example.tide";
    app.download = QUrl("https://example.com/downloads/Tide.dmg");
    return app;
}

// The installed copy the rows use. Its identifier equals the entry's and only the version varies;
// std::nullopt makes a copy without a version.
InstalledApp copy(std::optional<QString> version)
{
    return InstalledApp { "/Applications/Tide.app", "com.example.tide", std::move(version) };
}

struct ResolveCase {
    std::string name;
    // Edits a fresh entry just before it is resolved. It is a std::function because the rows pass
    // closures of different types, some with captures.
    std::function<void(CatalogApp&)> entry;
    std::optional<InstalledApp> installed;
    QString systemVersion;
    AppState expected;
};

void PrintTo(const ResolveCase& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace

namespace pallwick {
// Found by argument-dependent lookup, so a failure shows the value, not its bytes.
void PrintTo(const InstalledApp& app, std::ostream* out)
{
    *out << app.url << ' ' << app.bundleID.toStdString() << ' ' << app.version.value_or("-").toStdString();
}

// Writes the case name and then the payload, with a dash for an absent optional, for example
// "installed version=1.2 updateNeedsMac=15.0". as<T>() gives null for a state of another case, so
// at most one of the blocks below runs.
void PrintTo(const AppState& state, std::ostream* out)
{
    *out << state.caseName().toStdString();
    if (const auto* payload = state.as<AppState::NeedsNewerMac>())
        *out << " minimum=" << payload->minimum.toStdString();
    if (const auto* payload = state.as<AppState::Installed>())
        *out << " version=" << payload->app.version.value_or("-").toStdString()
             << " updateNeedsMac=" << payload->updateNeedsMac.value_or("-").toStdString();
    if (const auto* payload = state.as<AppState::UpdateAvailable>())
        *out << " version=" << payload->app.version.value_or("-").toStdString()
             << " latest=" << payload->latest.toStdString();
}
} // namespace pallwick

namespace {

class AppStateResolve : public testing::TestWithParam<ResolveCase> { };

TEST_P(AppStateResolve, DerivesTheState)
{
    const ResolveCase& row = GetParam();
    // Built anew for each row, so one row's edits cannot reach another.
    CatalogApp app = downloadableApp();
    row.entry(app);
    EXPECT_EQ(AppState::resolve(app, row.installed, row.systemVersion), row.expected);
}

const auto nothing = [](CatalogApp&) {};
const auto soon = [](CatalogApp& app) { app.status = CatalogApp::Status::soon; };
// Captures the bare pointer, which is enough for string literals, as they live as long as the
// program. A pointer into a temporary string would dangle by the time the row runs.
const auto minimum = [](const char* text) { return [text](CatalogApp& app) { app.minimumMacOS = text; }; };
const auto latest = [](const char* text) { return [text](CatalogApp& app) { app.version = text; }; };
// Runs two edits in order on the same entry. They are captured by value because the parameters are
// gone when the row runs, and the result can be passed in again, as in both(both(latest("1.3"),
// minimum("15.0")), noDownload).
const auto both = [](auto first, auto second) {
    return [first, second](CatalogApp& app) {
        first(app);
        second(app);
    };
};
const auto noDownload = [](CatalogApp& app) { app.download.reset(); };
// Present but empty, which the rows expect to count like the missing identifier in
// noBundleIdentifier.
const auto emptyBundleID = [](CatalogApp& app) { app.bundleID = QString(); };

// The rows pin the order of the rules. Soon is decided first. Without a copy, a minimum above the
// system is reported before a missing download, so both together give NeedsNewerMac. With a copy,
// the catalog version must be greater; then a minimum above the system keeps the state Installed
// and names that minimum, and a missing download keeps it Installed with nothing named. Versions
// compare number by number, so 1.10 beats 1.9 and 14 equals 14.0.0; one that cannot be parsed
// neither blocks nor offers an update. Payloads keep the catalog's own text.
INSTANTIATE_TEST_SUITE_P(Rules, AppStateResolve,
    testing::Values(
        // Coming soon wins over everything.
        ResolveCase {
            "soonWinsOverInstalledCopy", both(soon, latest("2.0")), copy("1.0"), "14.6", AppState::Soon {} },
        ResolveCase {
            "soonWinsOverTooOldMac", both(soon, minimum("15.0")), std::nullopt, "14.6", AppState::Soon {} },
        ResolveCase { "soonWithoutCopy", soon, std::nullopt, "14.6", AppState::Soon {} },

        // Not installed.
        ResolveCase { "downloadableNotInstalled", nothing, std::nullopt, "14.6", AppState::NotInstalled {} },
        ResolveCase {
            "tooOldMac", minimum("15.0"), std::nullopt, "14.6.1", AppState::NeedsNewerMac { "15.0" } },
        ResolveCase { "tooOldMacWithoutDownload", both(minimum("15.0"), noDownload), std::nullopt, "14.6.1",
            AppState::NeedsNewerMac { "15.0" } },
        ResolveCase { "minimumKeptAsWritten", minimum("v15.0 beta"), std::nullopt, "14.6.1",
            AppState::NeedsNewerMac { "v15.0 beta" } },
        ResolveCase {
            "minimumEqualToLongerSystem", minimum("14"), std::nullopt, "14.0.0", AppState::NotInstalled {} },
        ResolveCase { "minimumLongerThanEqualSystem", minimum("14.0.0"), std::nullopt, "14",
            AppState::NotInstalled {} },
        ResolveCase {
            "minimumBelowSystem", minimum("13.5"), std::nullopt, "14.6", AppState::NotInstalled {} },
        ResolveCase { "minimumComparedNumerically", minimum("14.10"), std::nullopt, "14.9",
            AppState::NeedsNewerMac { "14.10" } },
        ResolveCase { "unparsableMinimumNeverBlocks", minimum("Sequoia"), std::nullopt, "14.6",
            AppState::NotInstalled {} },
        ResolveCase { "unparsableSystemNeverBlocks", minimum("15.0"), std::nullopt, "unknown",
            AppState::NotInstalled {} },
        ResolveCase {
            "emptySystemNeverBlocks", minimum("15.0"), std::nullopt, "", AppState::NotInstalled {} },
        ResolveCase { "noDownloadLink", noDownload, std::nullopt, "14.6", AppState::Unavailable {} },
        ResolveCase {
            "emptyBundleID", emptyBundleID, std::nullopt, "14.6", AppState::Unavailable {} },
        ResolveCase { "noBundleIdentifier", [](CatalogApp& app) { app.bundleID.reset(); }, std::nullopt,
            "14.6", AppState::Unavailable {} },
        ResolveCase { "unparsableMinimumWithoutDownload", both(minimum("soon"), noDownload), std::nullopt,
            "14.6", AppState::Unavailable {} },

        // Installed, with a newer version in the catalog.
        ResolveCase { "updateComparedNumerically", latest("1.10"), copy("1.9"), "14.6",
            AppState::UpdateAvailable { copy("1.9"), "1.10" } },
        ResolveCase { "latestKeptAsWritten", latest("v1.3 (build 7)"), copy("1.2"), "14.6",
            AppState::UpdateAvailable { copy("1.2"), "v1.3 (build 7)" } },
        ResolveCase { "updateWithinMinimum", both(latest("1.3"), minimum("14.0")), copy("1.2"), "14.6",
            AppState::UpdateAvailable { copy("1.2"), "1.3" } },
        ResolveCase { "updateWithUnparsableMinimum", both(latest("1.3"), minimum("n/a")), copy("1.2"), "14.6",
            AppState::UpdateAvailable { copy("1.2"), "1.3" } },
        ResolveCase { "updateNeedsNewerMac", both(latest("1.3"), minimum("15.0")), copy("1.2"), "14.6.1",
            AppState::Installed { copy("1.2"), "15.0" } },
        ResolveCase { "updateNeedsNewerMacWithoutDownload",
            both(both(latest("1.3"), minimum("15.0")), noDownload), copy("1.2"), "14.6.1",
            AppState::Installed { copy("1.2"), "15.0" } },
        ResolveCase { "updateWithoutDownload", both(latest("1.3"), noDownload), copy("1.2"), "14.6",
            AppState::Installed { copy("1.2"), std::nullopt } },
        ResolveCase { "updateWithEmptyBundleID", both(latest("1.3"), emptyBundleID), copy("1.2"),
            "14.6", AppState::Installed { copy("1.2"), std::nullopt } },

        // Installed, nothing to offer.
        ResolveCase { "sameVersionWithTrailingZero", latest("1.2.0"), copy("1.2"), "14.6",
            AppState::Installed { copy("1.2"), std::nullopt } },
        ResolveCase { "copyNewerThanCatalog", latest("1.2"), copy("1.3"), "14.6",
            AppState::Installed { copy("1.3"), std::nullopt } },
        ResolveCase { "copyWithoutVersion", latest("9.0"), copy(std::nullopt), "14.6",
            AppState::Installed { copy(std::nullopt), std::nullopt } },
        ResolveCase { "copyVersionUnparsable", latest("9.0"), copy("nightly"), "14.6",
            AppState::Installed { copy("nightly"), std::nullopt } },
        ResolveCase { "catalogVersionUnparsable", latest("next"), copy("1.0"), "14.6",
            AppState::Installed { copy("1.0"), std::nullopt } },
        ResolveCase { "catalogWithoutVersion", nothing, copy("1.0"), "14.6",
            AppState::Installed { copy("1.0"), std::nullopt } },
        ResolveCase { "currentCopyOnTooOldMac", both(latest("1.2"), minimum("15.0")), copy("1.2"), "14.6",
            AppState::Installed { copy("1.2"), std::nullopt } },
        ResolveCase { "installedThoughNoLongerDownloadable", noDownload, copy("1.0"), "14.6",
            AppState::Installed { copy("1.0"), std::nullopt } }),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.name; });

// The states are built directly rather than through resolve(), so a slip in the rules cannot hide
// one in the kinds or names.
TEST(AppState, KindAndCaseNameFollowTheCase)
{
    const struct {
        AppState state;
        AppState::Kind kind;
        const char* name;
    } rows[] = {
        { AppState::NeedsNewerMac { "15" }, AppState::Kind::needsNewerMac, "needsNewerMac" },
        { AppState::Installed { copy("1"), std::nullopt }, AppState::Kind::installed, "installed" },
        { AppState::UpdateAvailable { copy("1"), "2" }, AppState::Kind::updateAvailable, "updateAvailable" },
        { AppState::Soon {}, AppState::Kind::soon, "soon" },
        { AppState::Unavailable {}, AppState::Kind::unavailable, "unavailable" },
        { AppState::NotInstalled {}, AppState::Kind::notInstalled, "notInstalled" },
    };
    for (const auto& row : rows) {
        // The row's name goes into the message because the loop runs the rows in one test;
        // otherwise a failed kind would not say which row it was.
        EXPECT_EQ(row.state.kind(), row.kind) << row.name;
        EXPECT_EQ(row.state.caseName(), QString::fromLatin1(row.name));
    }
}

// installed() takes the copy out of either payload that has one and gives no value for the other
// four cases, even for NeedsNewerMac, which has a payload but no copy.
TEST(AppState, InstalledOnlyForTheCasesWithACopy)
{
    const InstalledApp tide = copy("1.2");
    EXPECT_EQ(AppState(AppState::Installed { tide, "15.0" }).installed(), tide);
    EXPECT_EQ(AppState(AppState::UpdateAvailable { tide, "1.3" }).installed(), tide);
    EXPECT_EQ(AppState(AppState::NeedsNewerMac { "15.0" }).installed(), std::nullopt);
    EXPECT_EQ(AppState(AppState::Soon {}).installed(), std::nullopt);
    EXPECT_EQ(AppState(AppState::Unavailable {}).installed(), std::nullopt);
    EXPECT_EQ(AppState(AppState::NotInstalled {}).installed(), std::nullopt);
}

TEST(AppState, EqualityComparesCaseAndPayload)
{
    // The copies below differ from tide in one field each: elsewhere in the url, otherIdentifier
    // in the bundle identifier and copy(std::nullopt) in the version. A field left out of the
    // comparison would make its own line fail.
    const InstalledApp tide = copy("1.2");
    InstalledApp elsewhere = tide;
    elsewhere.url = "/home/user/Applications/Tide.app";
    InstalledApp otherIdentifier = tide;
    otherIdentifier.bundleID = "com.example.tide2";

    EXPECT_EQ(AppState(AppState::Installed { tide, std::nullopt }),
        AppState(AppState::Installed { tide, std::nullopt }));
    EXPECT_NE(
        AppState(AppState::Installed { tide, std::nullopt }), AppState(AppState::Installed { tide, "15" }));
    // Equality is by text, not by version order: "15" and "15.0" differ here although resolve()
    // ranks such versions the same. The same holds for the latest version and the minimum in the
    // lines below.
    EXPECT_NE(AppState(AppState::Installed { tide, "15" }), AppState(AppState::Installed { tide, "15.0" }));
    EXPECT_NE(AppState(AppState::Installed { tide, std::nullopt }),
        AppState(AppState::Installed { elsewhere, std::nullopt }));
    EXPECT_NE(AppState(AppState::Installed { tide, std::nullopt }),
        AppState(AppState::Installed { otherIdentifier, std::nullopt }));
    EXPECT_NE(AppState(AppState::Installed { tide, std::nullopt }),
        AppState(AppState::Installed { copy(std::nullopt), std::nullopt }));
    EXPECT_NE(AppState(AppState::UpdateAvailable { tide, "1.3" }),
        AppState(AppState::UpdateAvailable { tide, "1.3.0" }));
    EXPECT_NE(AppState(AppState::NeedsNewerMac { "15" }), AppState(AppState::NeedsNewerMac { "15.0" }));
    // Same copy, different case.
    EXPECT_NE(AppState(AppState::Installed { tide, std::nullopt }),
        AppState(AppState::UpdateAvailable { tide, "1.2" }));
    // Neither state is given a payload, so the case itself has to tell them apart.
    EXPECT_NE(AppState(AppState::Soon {}), AppState(AppState::NotInstalled {}));
    EXPECT_EQ(AppState(AppState::Unavailable {}), AppState(AppState::Unavailable {}));
}

} // namespace
