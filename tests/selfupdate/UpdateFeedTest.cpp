// What a feed document decodes to: the usable releases in document order, or
// unreadable as a whole.

#include "selfupdate/UpdateFeed.h"

#include "selfupdate/UpdateError.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <ostream>

using namespace pallwick;
using namespace Qt::StringLiterals;

namespace {

const QByteArray archiveSignature = QByteArray(64, 's');

// "<sig>" in a document stands for the base64 of a 64-byte signature.
QByteArray document(QByteArray text)
{
    return text.replace("<sig>", archiveSignature.toBase64());
}

// One release entry: its version and `fields`.
QByteArray entry(const char* version, const char* fields = "")
{
    QByteArray text = R"({"version": ")" + QByteArray(version)
        + R"(", "archive": "https://updates.example/Pallwick.zip", "length": 12345, "signature": "<sig>")";
    if (*fields)
        text += ", " + QByteArray(fields);
    return text + '}';
}

QByteArray releases(const QByteArray& entries)
{
    return R"({"releases": [)" + entries + "]}";
}

// The decoded versions, or nothing when the whole feed is unreadable.
std::optional<QStringList> versionsOf(const QByteArray& bytes)
{
    try {
        QStringList versions;
        for (const UpdateRelease& release : UpdateFeed::decode(document(bytes)).releases)
            versions << release.version;
        return versions;
    } catch (const UpdateError& error) {
        EXPECT_EQ(error, UpdateError::feedUnreadable);
        return std::nullopt;
    }
}

TEST(UpdateFeed, EveryFieldIsDecoded)
{
    const QByteArray feed = releases(R"({"version": "1.5", "minimumSystem": "6.1",
        "archive": "https://updates.example/Pallwick-1.5.zip", "length": 12345, "signature": "<sig>",
        "notes": "Faster start.\nFewer crashes."})");

    UpdateRelease expected;
    expected.version = u"1.5"_s;
    expected.minimumSystem = u"6.1"_s;
    expected.archive = QUrl(u"https://updates.example/Pallwick-1.5.zip"_s);
    expected.length = 12345;
    expected.signature = archiveSignature;
    expected.notes = u"Faster start.\nFewer crashes."_s;
    const UpdateFeed decoded = UpdateFeed::decode(document(feed));
    ASSERT_EQ(decoded.releases.size(), 1u);
    EXPECT_EQ(decoded.releases.front(), expected);
}

TEST(UpdateFeed, OptionalFieldsMissingNullOrNotTextAreEmpty)
{
    for (const char* fields : {"", R"("minimumSystem": null, "notes": null)", R"("notes": ["a", "b"])"}) {
        const UpdateFeed decoded = UpdateFeed::decode(document(releases(entry("1.5", fields))));
        ASSERT_EQ(decoded.releases.size(), 1u) << fields;
        EXPECT_EQ(decoded.releases.front().minimumSystem, QString()) << fields;
        EXPECT_EQ(decoded.releases.front().notes, QString()) << fields;
    }
}

struct FeedCase {
    const char* name;
    QByteArray feed;
    // Absent: the whole feed is unreadable.
    std::optional<QStringList> versions;
};

void PrintTo(const FeedCase& row, std::ostream* out)
{
    *out << row.name;
}

class UpdateFeedDocuments : public testing::TestWithParam<FeedCase> {};

TEST_P(UpdateFeedDocuments, DecodeToTheirUsableReleases)
{
    EXPECT_EQ(versionsOf(GetParam().feed), GetParam().versions);
}

const QByteArray required = R"("archive": "https://updates.example/P.zip", "length": 1, "signature": "<sig>")";

QByteArray only(const QByteArray& fields)
{
    return releases('{' + fields + '}');
}

INSTANTIATE_TEST_SUITE_P(Rules, UpdateFeedDocuments, testing::Values(
    FeedCase{"severalInDocumentOrder", releases(entry("1.4") + ',' + entry("1.6") + ',' + entry("1.5")),
             QStringList{u"1.4"_s, u"1.6"_s, u"1.5"_s}},
    FeedCase{"versionKeptAsWritten", releases(entry("v2.0 beta")), QStringList{u"v2.0 beta"_s}},
    FeedCase{"unknownKeysIgnored", releases(entry("1.5", R"("channel": "beta", "extra": {"deep": [1e3]})")),
             QStringList{u"1.5"_s}},
    FeedCase{"archiveOnAnotherHostIsLeftToThePolicy",
             only(R"("version": "1.5", "archive": "http://elsewhere.example/P.zip", "length": 1, "signature": "<sig>")"),
             QStringList{u"1.5"_s}},
    FeedCase{"missingVersion", only(required), QStringList{}},
    FeedCase{"missingArchive", only(R"("version": "1.5", "length": 1, "signature": "<sig>")"), QStringList{}},
    FeedCase{"missingLength",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"missingSignature",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": 1)"), QStringList{}},
    FeedCase{"keysAreCaseSensitive", only(R"("Version": "1.5", )" + required), QStringList{}},
    FeedCase{"versionNotAVersion", only(R"("version": "latest", )" + required), QStringList{}},
    FeedCase{"versionAsNumber", only(R"("version": 1.5, )" + required), QStringList{}},
    FeedCase{"archiveRelative",
             only(R"("version": "1.5", "archive": "/P.zip", "length": 1, "signature": "<sig>")"), QStringList{}},
    FeedCase{"archiveNotWeb",
             only(R"("version": "1.5", "archive": "ftp://updates.example/P.zip", "length": 1, "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"archiveNotText",
             only(R"("version": "1.5", "archive": ["https://updates.example/P.zip"], "length": 1, "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"lengthZero",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": 0, "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"lengthNegative",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": -5, "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"lengthFraction",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": 1.5, "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"lengthAsText",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": "1", "signature": "<sig>")"),
             QStringList{}},
    FeedCase{"signatureNotBase64",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": 1, "signature": "not base64!")"),
             QStringList{}},
    FeedCase{"signatureTooShort",
             only(R"("version": "1.5", "archive": "https://updates.example/P.zip", "length": 1, "signature": ")"
                  + QByteArray(63, 's').toBase64() + "\""),
             QStringList{}},
    FeedCase{"minimumSystemNotAVersion", releases(entry("1.5", R"("minimumSystem": "Bookworm")")), QStringList{}},
    FeedCase{"minimumSystemAsNumber", releases(entry("1.5", R"("minimumSystem": 6.1)")), QStringList{}},
    FeedCase{"badEntriesLeaveTheirNeighbours",
             releases(entry("1.4") + R"(, "1.5", [], null, {}, )" + entry("x") + ',' + entry("1.6")),
             QStringList{u"1.4"_s, u"1.6"_s}},
    FeedCase{"noReleases", "{}", QStringList{}},
    FeedCase{"releasesNotAList", R"({"releases": {"version": "1.5"}})", QStringList{}},
    FeedCase{"topLevelList", "[" + entry("1.5") + "]", std::nullopt},
    FeedCase{"topLevelText", R"("releases")", std::nullopt},
    FeedCase{"notJSON", "<html>maintenance</html>", std::nullopt},
    FeedCase{"cutShort", releases(entry("1.5")).chopped(2), std::nullopt},
    FeedCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

} // namespace
