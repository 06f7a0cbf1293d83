// The launcher's updater runs only when its Info.plist is set up for it, and
// its callbacks become one quiet reminder flag that changes only for real.

#include "app/Updates.h"

#include "selfupdate/UpdateRelease.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pallwick;

namespace {

// The rows and helpers index a QVariantMap, which is keyed by QString, so both constants are
// converted once here.
const QString feedKey = QString::fromLatin1(updateFeedURLKey);
const QString publicKeyKey = QString::fromLatin1(updatePublicKeyKey);

// Counts requests instead of checking for anything. The count lives outside the object because the
// starter gives the controller away as a unique_ptr, leaving the test no handle of its own.
class RecordingController final : public UpdaterController {
public:
    explicit RecordingController(int& checks) : m_checks(checks) {}
    void checkForUpdates() override { ++m_checks; }

private:
    // Refers to Starts::checks, so the Starts must outlive the controller; the tests declare it
    // before the Updates, which makes it the later of the two to be destroyed.
    int& m_checks;
};

// Starts a recording controller and keeps what it was started with.
struct Starts {
    int count = 0;
    int checks = 0;
    UpdaterConfiguration configuration;
    // Not owned, and null until a start happens.
    UpdaterUserDelegate* delegate = nullptr;

    // The returned function captures this object's address: starts are recorded here, so the
    // object must stay in place for as long as the function may be called.
    Updates::StartUpdater starter()
    {
        return [this](const UpdaterConfiguration& given, UpdaterUserDelegate& to) {
            ++count;
            configuration = given;
            delegate = &to;
            return std::make_unique<RecordingController>(checks);
        };
    }
};

QVariantMap configured()
{
    return { { feedKey, QStringLiteral("https://updates.example/feed.json") },
        { publicKeyKey, QStringLiteral("a2V5") }, { QStringLiteral("CFBundleIdentifier"), QStringLiteral("x") } };
}

struct InfoCase {
    const char* name;
    // No map at all and an empty map are separate inputs; neither counts as configured.
    std::optional<QVariantMap> info;
    bool configured;
};

void PrintTo(const InfoCase& row, std::ostream* out) { *out << row.name; }

// A value of {} is an invalid QVariant and removes the key. A null QString still makes a valid
// QVariant, so the emptyFeed row keeps its key with an empty text.
QVariantMap with(const QString& key, const QVariant& value)
{
    QVariantMap info = configured();
    if (value.isValid())
        info.insert(key, value);
    else
        info.remove(key);
    return info;
}

class UpdatesConfiguration : public ::testing::TestWithParam<InfoCase> { };

TEST_P(UpdatesConfiguration, StartsTheUpdaterOnlyWithBothKeysAsTexts)
{
    const InfoCase& row = GetParam();
    EXPECT_EQ(Updates::isConfigured(row.info), row.configured);
    Starts starts;
    Updates updates(row.info, starts.starter());
    EXPECT_EQ(starts.count, row.configured ? 1 : 0);
    EXPECT_EQ(updates.controller() != nullptr, row.configured);
    // Asked for in the unconfigured rows too: without a controller the request must do nothing,
    // and the count stays 0.
    updates.checkForUpdates();
    EXPECT_EQ(starts.checks, row.configured ? 1 : 0);
    EXPECT_FALSE(updates.updateAvailable());
}

// QVariant::toString would turn 42 into "42" and the byte array into "a2V5", so those rows hold
// only if the stored type counts, not whether a text can be made from it. The two empty rows
// differ as well: one is a null QString, the other is empty but not null.
INSTANTIATE_TEST_SUITE_P(Updates, UpdatesConfiguration,
    ::testing::Values(InfoCase { "both", configured(), true },
        InfoCase { "noInfoPlist", std::nullopt, false },
        InfoCase { "emptyInfoPlist", QVariantMap(), false },
        InfoCase { "noFeed", with(feedKey, {}), false },
        InfoCase { "noPublicKey", with(publicKeyKey, {}), false },
        InfoCase { "emptyFeed", with(feedKey, QString()), false },
        InfoCase { "emptyPublicKey", with(publicKeyKey, QStringLiteral("")), false },
        InfoCase { "feedAsNumber", with(feedKey, 42), false },
        InfoCase { "publicKeyAsData", with(publicKeyKey, QByteArray("a2V5")), false },
        InfoCase { "feedAsList", with(feedKey, QVariantList { QStringLiteral("https://updates.example/") }), false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Updates, TheUpdaterGetsBothTextsAndReportsToTheUpdatesObject)
{
    Starts starts;
    Updates updates(configured(), starts.starter());
    EXPECT_EQ(starts.configuration.feedURL, QStringLiteral("https://updates.example/feed.json"));
    EXPECT_EQ(starts.configuration.publicKey, QStringLiteral("a2V5"));
    // The Updates object passes itself as the delegate; the comparison converts its address to the
    // base type.
    EXPECT_EQ(starts.delegate, &updates);
}

// The five answers, and what each does to the reminder.
TEST(Updates, AScheduledFindOutsideTheFocusBecomesTheReminderUntilAttendedTo)
{
    Starts starts;
    Updates updates(configured(), starts.starter());
    // Set during construction, since both keys are present. The calls below play the updater's
    // part.
    UpdaterUserDelegate& delegate = *starts.delegate;
    QSignalSpy changed(&updates, &Updates::updateAvailableChanged);
    UpdateRelease release;
    release.version = QStringLiteral("1.5");

    EXPECT_TRUE(delegate.supportsGentleReminders());
    EXPECT_TRUE(delegate.shouldShowScheduledUpdate(release, true)) << "in focus: its own window";
    EXPECT_FALSE(delegate.shouldShowScheduledUpdate(release, false)) << "in the background: the reminder";

    delegate.willShowUpdate(release, true, false);
    delegate.willShowUpdate(release, false, true);
    delegate.willShowUpdate(release, true, true);
    EXPECT_FALSE(updates.updateAvailable()) << "shown, or asked for by the user: no reminder";
    EXPECT_EQ(changed.count(), 0);

    // Both flags false is the one combination of the four that raises the reminder.
    delegate.willShowUpdate(release, false, false);
    EXPECT_TRUE(updates.updateAvailable());
    delegate.willShowUpdate(release, false, false);
    EXPECT_EQ(changed.count(), 1) << "no second notification for the same value";

    delegate.updateReceivedAttention(release);
    EXPECT_FALSE(updates.updateAvailable());
    EXPECT_EQ(changed.count(), 2);

    // Raised again so that ending the session has something to clear. The signal count runs 1
    // raised, 2 attended to, 3 raised, 4 session ended; the second end finds the flag already
    // false and adds nothing.
    delegate.willShowUpdate(release, false, false);
    delegate.willEndUpdateSession();
    EXPECT_FALSE(updates.updateAvailable());
    delegate.willEndUpdateSession();
    EXPECT_EQ(changed.count(), 4);
}

} // namespace
