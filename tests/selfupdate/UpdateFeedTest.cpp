// What a feed document decodes to: the usable releases in document order, or
// unreadable as a whole.

#include "selfupdate/UpdateFeed.h"

#include "selfupdate/UpdateError.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QStringList>

#include <optional>
#include <ostream>
#include <utility>

using namespace pallwick;
using namespace Qt::StringLiterals;

namespace {

// Feeds hand-built JSON to UpdateFeed::decode() and compares what comes out. Small builders put
// the text together from the inside out: entry() or one() makes a release, releases() wraps the
// list, and document() fills in the signature just before decoding. versionsOf() then reduces the
// result to a list of versions, or to nullopt when decoding throws. That keeps two outcomes apart
// throughout: a feed that was read but has no usable release, and one that could not be read.
const QByteArray archiveSignature = QByteArray(64, 's');

// "<sig>" in a document stands for the base64 of a 64-byte signature.
QByteArray document(QByteArray text)
{
    // Replaces every marker, and leaves a text without one as it is, so all documents can pass
    // through here.
    return text.replace("<sig>", archiveSignature.toBase64());
}

// One release entry: its version and `fields`.
QByteArray entry(const char* version, const char* fields = "")
{
    // The marker stays in the text; an entry that is decoded without document() would be dropped
    // for its bad signature.
    QByteArray text = R"({"version": ")" + QByteArray(version)
        + R"(", "archive": "https://updates.example/Pallwick.zip", "length": 12345, "signature": "<sig>")";
    // `fields` comes without a leading comma. It is added only when something follows, since a
    // comma before the closing brace would make the JSON invalid.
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
        // Whatever the reason, an unreadable feed must be told as this one error. EXPECT is used
        // because ASSERT can't stand in a function that returns a value.
        EXPECT_EQ(error, UpdateError::feedUnreadable);
        return std::nullopt;
    }
}

TEST(UpdateFeed, EveryFieldIsDecoded)
{
    // In a raw string \n is two characters, so the document holds JSON's own escape; the expected
    // notes below hold a real line break.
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
    // Notes of the wrong type are dropped and the release is kept. minimumSystem is stricter: null
    // is fine, but the minimumSystemAsNumber row shows that a number costs the whole release.
    for (const char* fields : { "", R"("minimumSystem": null, "notes": null)", R"("notes": ["a", "b"])" }) {
        const UpdateFeed decoded = UpdateFeed::decode(document(releases(entry("1.5", fields))));
        // Must stop the test when it fails, because front() on an empty list is undefined.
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

class UpdateFeedDocuments : public testing::TestWithParam<FeedCase> { };

TEST_P(UpdateFeedDocuments, DecodeToTheirUsableReleases)
{
    // An empty list and nullopt compare unequal, so a row can't confuse "nothing usable" with
    // "unreadable".
    EXPECT_EQ(versionsOf(GetParam().feed), GetParam().versions);
}

// A release's required values as raw JSON; nullptr leaves the key out.
struct Values {
    // The defaults make a usable release, and a row overrides a single value. Being raw JSON, text
    // carries its own quotes: "1.5" with inner quotes is a string, while versionAsNumber passes it
    // bare and gets a number.
    const char* version = R"("1.5")";
    const char* archive = R"("https://updates.example/P.zip")";
    const char* length = "1";
    const char* signature = R"("<sig>")";
};

// A feed of one release with those values.
QByteArray one(const Values& values)
{
    QByteArrayList fields;
    // The first pair names its type so that the element type can be deduced; the braces after it
    // follow suit.
    for (const auto& [key, value] : { std::pair { "version", values.version }, { "archive", values.archive },
             { "length", values.length }, { "signature", values.signature } }) {
        // The key goes together with its value, and join() puts commas only between the fields
        // that remain, so the JSON stays valid whichever one is left out.
        if (value)
            fields << '"' + QByteArray(key) + "\": " + value;
    }
    return releases('{' + fields.join(", ") + '}');
}

// Read without error, yet with nothing usable in it; rows for unreadable feeds use std::nullopt
// instead.
const QStringList none;
const QStringList justOne { u"1.5"_s };

// Faults inside an entry cost that entry alone: badEntriesLeaveTheirNeighbours lists seven items
// and keeps 1.4 and 1.6. Faults of the document cost everything: cutShort chops the last two
// characters, "]}", and even its complete 1.5 entry is lost. A missing or mistyped "releases" key
// in a valid object still counts as read.
INSTANTIATE_TEST_SUITE_P(Rules, UpdateFeedDocuments,
    testing::Values(
        FeedCase { "severalInDocumentOrder", releases(entry("1.4") + ',' + entry("1.6") + ',' + entry("1.5")),
            QStringList { u"1.4"_s, u"1.6"_s, u"1.5"_s } },
        FeedCase { "onlyTheRequired", one({}), justOne },
        FeedCase {
            "versionKeptAsWritten", one({ .version = R"("v2.0 beta")" }), QStringList { u"v2.0 beta"_s } },
        FeedCase { "unknownKeysIgnored",
            releases(entry("1.5", R"("channel": "beta", "extra": {"deep": [1e3]})")), justOne },
        FeedCase { "archiveOnAnotherHostIsLeftToThePolicy",
            one({ .archive = R"("http://elsewhere.example/P.zip")" }), justOne },
        FeedCase { "missingVersion", one({ .version = nullptr }), none },
        FeedCase { "missingArchive", one({ .archive = nullptr }), none },
        FeedCase { "missingLength", one({ .length = nullptr }), none },
        FeedCase { "missingSignature", one({ .signature = nullptr }), none },
        FeedCase { "keysAreCaseSensitive",
            releases(
                R"({"Version": "1.5", "archive": "https://updates.example/P.zip", "length": 1, "signature": "<sig>"})"),
            none },
        FeedCase { "versionNull", one({ .version = "null" }), none },
        FeedCase { "versionNotAVersion", one({ .version = R"("latest")" }), none },
        FeedCase { "versionAsNumber", one({ .version = "1.5" }), none },
        FeedCase { "archiveRelative", one({ .archive = R"("/P.zip")" }), none },
        FeedCase { "archiveNotWeb", one({ .archive = R"("ftp://updates.example/P.zip")" }), none },
        FeedCase { "archiveNotText", one({ .archive = R"(["https://updates.example/P.zip"])" }), none },
        FeedCase { "lengthZero", one({ .length = "0" }), none },
        FeedCase { "lengthNegative", one({ .length = "-5" }), none },
        FeedCase { "lengthFraction", one({ .length = "1.5" }), none },
        FeedCase { "lengthAsText", one({ .length = R"("1")" }), none },
        FeedCase { "signatureNotBase64", one({ .signature = R"("not base64!")" }), none },
        // The base64 of 63 bytes.
        FeedCase { "signatureTooShort",
            one({ .signature
                = R"("c3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nz")" }),
            none },
        FeedCase {
            "minimumSystemNotAVersion", releases(entry("1.5", R"("minimumSystem": "Bookworm")")), none },
        FeedCase { "minimumSystemAsNumber", releases(entry("1.5", R"("minimumSystem": 6.1)")), none },
        FeedCase { "badEntriesLeaveTheirNeighbours",
            releases(entry("1.4") + R"(, "1.5", [], null, {}, )" + entry("x") + ',' + entry("1.6")),
            QStringList { u"1.4"_s, u"1.6"_s } },
        FeedCase { "noReleases", "{}", none },
        FeedCase { "releasesNotAList", R"({"releases": {"version": "1.5"}})", none },
        FeedCase { "topLevelList", "[" + entry("1.5") + "]", std::nullopt },
        FeedCase { "topLevelText", R"("releases")", std::nullopt },
        FeedCase { "notJSON", "<html>maintenance</html>", std::nullopt },
        FeedCase { "cutShort", releases(entry("1.5")).chopped(2), std::nullopt },
        FeedCase { "empty", "", std::nullopt }),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

} // namespace
