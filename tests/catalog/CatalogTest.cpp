#include "catalog/Catalog.h"
#include "catalog/Lenient.h"

#include <QCborArray>
#include <QCborMap>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << '<' << url.toString().toStdString() << '>';
}

namespace pallwick {

void PrintTo(const CatalogApp& app, std::ostream* out)
{
    const auto text = [](const std::optional<QString>& value) {
        return value ? '"' + value->toStdString() + '"' : std::string("absent");
    };
    const auto url = [](const std::optional<QUrl>& value) {
        return value ? '<' + value->toString().toStdString() + '>' : std::string("absent");
    };
    *out << "{slug \"" << app.slug.toStdString() << "\", name \"" << app.name.toStdString()
         << "\", kind " << text(app.kind)
         << ", status " << (app.status == CatalogApp::Status::available ? "available" : "soon")
         << ", platforms [" << app.platforms.join(u',').toStdString() << "], bundleID " << text(app.bundleID)
         << ", summary \"" << app.summary.toStdString() << "\", tagline " << text(app.tagline)
         << ", icon " << url(app.icon) << ", minimumMacOS " << text(app.minimumMacOS)
         << ", version " << text(app.version)
         << ", size " << (app.size ? std::to_string(*app.size) : std::string("absent"))
         << ", download " << url(app.download) << ", page " << url(app.page)
         << ", notes [" << app.notes.join(u'|').toStdString() << "], releasedAt " << text(app.releasedAt)
         << '}';
}

void PrintTo(const Catalog& catalog, std::ostream* out)
{
    *out << "{generatedAt " << (catalog.generatedAt ? catalog.generatedAt->toStdString() : "absent") << ", apps [";
    for (const CatalogApp& app : catalog.apps) {
        PrintTo(app, out);
        *out << ' ';
    }
    *out << "]}";
}

namespace {

using namespace Qt::StringLiterals;

CatalogApp named(const QString& slug, const QString& name)
{
    CatalogApp app;
    app.slug = slug;
    app.name = name;
    return app;
}

QByteArray document(const QByteArray& apps)
{
    return R"({"generatedAt": "2025-06-01T10:00:00Z", "apps": [)" + apps + "]}";
}

// Decodes a document holding one entry made of "slug", "name" and `fields`.
std::optional<CatalogApp> decodeEntry(const QByteArray& fields)
{
    QByteArray entry = R"({"slug": "notch", "name": "Notch")";
    if (!fields.isEmpty())
        entry += ", " + fields;
    entry += '}';
    const std::optional<Catalog> catalog = Catalog::decode(document(entry));
    if (!catalog || catalog->apps.size() != 1)
        return std::nullopt;
    return catalog->apps.front();
}

QStringList slugs(const std::vector<CatalogApp>& apps)
{
    QStringList result;
    for (const CatalogApp& app : apps)
        result << app.slug;
    return result;
}

template<typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// Every field of an entry, with its rule for missing, null and wrong values.

struct EntryCase {
    const char* name;
    const char* fields;
    std::function<void(CatalogApp&)> expect;
};

void PrintTo(const EntryCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.fields;
}

class CatalogEntryFields : public testing::TestWithParam<EntryCase> {};

TEST_P(CatalogEntryFields, DecodeByTheirRule)
{
    CatalogApp expected = named(u"notch"_s, u"Notch"_s);
    GetParam().expect(expected);
    const std::optional<CatalogApp> decoded = decodeEntry(GetParam().fields);
    ASSERT_TRUE(decoded.has_value()) << "the entry was dropped";
    EXPECT_EQ(*decoded, expected);
}

const auto unchanged = [](CatalogApp&) {};

INSTANTIATE_TEST_SUITE_P(Rules, CatalogEntryFields, testing::Values(
    EntryCase{"onlySlugAndName", "", unchanged},
    EntryCase{"everyField",
              R"("kind": "utility", "status": "available", "platforms": ["mac", "ios"],
                 "bundleId": "com.pallwick.notch", "summary": "Counts things.", "tagline": "Count anything",
                 "icon": "https://pallwick.example/icons/notch.png", "minimumMacOS": "14.0",
                 "version": "2.3.1", "size": 48234112,
                 "download": "https://pallwick.example/downloads/notch.dmg",
                 "page": "https://pallwick.example/apps/notch", "notes": ["Faster.", "Fewer crashes."],
                 "releasedAt": "2025-05-30")",
              [](CatalogApp& app) {
                  app.kind = u"utility"_s;
                  app.status = CatalogApp::Status::available;
                  app.platforms = {u"mac"_s, u"ios"_s};
                  app.bundleID = u"com.pallwick.notch"_s;
                  app.summary = u"Counts things."_s;
                  app.tagline = u"Count anything"_s;
                  app.icon = QUrl(u"https://pallwick.example/icons/notch.png"_s);
                  app.minimumMacOS = u"14.0"_s;
                  app.version = u"2.3.1"_s;
                  app.size = 48234112;
                  app.download = QUrl(u"https://pallwick.example/downloads/notch.dmg"_s);
                  app.page = QUrl(u"https://pallwick.example/apps/notch"_s);
                  app.notes = {u"Faster."_s, u"Fewer crashes."_s};
                  app.releasedAt = u"2025-05-30"_s;
              }},
    EntryCase{"everyFieldNull",
              R"("kind": null, "status": null, "platforms": null, "bundleId": null, "summary": null,
                 "tagline": null, "icon": null, "minimumMacOS": null, "version": null, "size": null,
                 "download": null, "page": null, "notes": null, "releasedAt": null)",
              unchanged},
    EntryCase{"everyFieldAnotherType",
              R"("kind": 1, "status": true, "platforms": "mac", "bundleId": 2, "summary": 3,
                 "tagline": [], "icon": {}, "minimumMacOS": 14, "version": 2.1, "size": "12",
                 "download": 4, "page": false, "notes": {"a": "b"}, "releasedAt": 20250530)",
              unchanged},
    EntryCase{"unknownAndDifferentlyCasedKeysIgnored",
              R"("Status": "available", "SLUG": "other", "Kind": "utility", "extra": {"deep": [1, 2]})",
              unchanged},
    EntryCase{"statusAvailable", R"("status": "available")",
              [](CatalogApp& app) { app.status = CatalogApp::Status::available; }},
    EntryCase{"statusSoon", R"("status": "soon")", unchanged},
    EntryCase{"statusCapitalised", R"("status": "Available")", unchanged},
    EntryCase{"statusUpperCase", R"("status": "AVAILABLE")", unchanged},
    EntryCase{"statusWithTrailingSpace", R"("status": "available ")", unchanged},
    EntryCase{"statusUnknownWord", R"("status": "beta")", unchanged},
    EntryCase{"statusInAList", R"("status": ["available"])", unchanged},
    EntryCase{"platformsMixed", R"("platforms": ["Mac", 1, null, "linux"])",
              [](CatalogApp& app) { app.platforms = {u"Mac"_s, u"linux"_s}; }},
    EntryCase{"platformsNestedValuesDropped", R"("platforms": [["mac"], {"name": "mac"}, true, "ios"])",
              [](CatalogApp& app) { app.platforms = {u"ios"_s}; }},
    EntryCase{"platformsEmpty", R"("platforms": [])", unchanged},
    EntryCase{"bundleIdEmptyTextKept", R"("bundleId": "")", [](CatalogApp& app) { app.bundleID = QString(); }},
    EntryCase{"summaryEmpty", R"("summary": "")", unchanged},
    EntryCase{"summaryInAList", R"("summary": ["Counts things."])", unchanged},
    EntryCase{"notesMixed", R"("notes": ["First", 2, null, {"text": "x"}, ["y"], "Second"])",
              [](CatalogApp& app) { app.notes = {u"First"_s, u"Second"_s}; }},
    EntryCase{"notesKeepDuplicatesAndOrder", R"("notes": ["b", "a", "b"])",
              [](CatalogApp& app) { app.notes = {u"b"_s, u"a"_s, u"b"_s}; }},
    EntryCase{"textKeptAsWritten", R"("kind": "  Utility ", "version": "v2", "releasedAt": "last spring")",
              [](CatalogApp& app) {
                  app.kind = u"  Utility "_s;
                  app.version = u"v2"_s;
                  app.releasedAt = u"last spring"_s;
              }},
    EntryCase{"escapedText", R"("name": "N\u00f6tch \"Pro\"", "tagline": "a\nb")",
              [](CatalogApp& app) {
                  app.name = u"N\u00f6tch \"Pro\""_s;
                  app.tagline = u"a\nb"_s;
              }}),
    rowName<EntryCase>);

// The empty bundle identifier must stay present, unlike a missing one.
TEST(CatalogEntry, EmptyBundleIDIsPresentButNotDownloadable)
{
    const std::optional<CatalogApp> app = decodeEntry(
        R"("bundleId": "", "status": "available", "download": "https://pallwick.example/a.dmg")");
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(app->bundleID.has_value());
    EXPECT_TRUE(app->bundleID->isEmpty());
    EXPECT_FALSE(app->isDownloadable());
}

// Entries that cannot be used are dropped without taking their neighbours down.

// Entries written into the "apps" list of a document, between others.
struct EntriesCase {
    const char* name;
    const char* entries;
};

void PrintTo(const EntriesCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.entries;
}

using DroppedCase = EntriesCase;

class CatalogDroppedEntry : public testing::TestWithParam<DroppedCase> {};

TEST_P(CatalogDroppedEntry, LeavesItsNeighbours)
{
    const QByteArray apps = R"({"slug": "before", "name": "Before"}, )" + QByteArray(GetParam().entries)
        + R"(, {"slug": "after", "name": "After", "status": "available"})";
    const std::optional<Catalog> catalog = Catalog::decode(document(apps));
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(slugs(catalog->apps), (QStringList{u"before"_s, u"after"_s}));
    ASSERT_EQ(catalog->apps.size(), 2u);
    EXPECT_EQ(catalog->apps[1].status, CatalogApp::Status::available);
    EXPECT_EQ(catalog->generatedAt, u"2025-06-01T10:00:00Z"_s);
}

INSTANTIATE_TEST_SUITE_P(Entries, CatalogDroppedEntry, testing::Values(
    DroppedCase{"string", R"("notch")"},
    DroppedCase{"number", "3"},
    DroppedCase{"null", "null"},
    DroppedCase{"boolean", "true"},
    DroppedCase{"array", R"([{"slug": "notch", "name": "Notch"}])"},
    DroppedCase{"emptyObject", "{}"},
    DroppedCase{"noSlug", R"({"name": "Notch", "status": "available"})"},
    DroppedCase{"noName", R"({"slug": "notch", "status": "available"})"},
    DroppedCase{"slugNumber", R"({"slug": 7, "name": "Notch"})"},
    DroppedCase{"slugNull", R"({"slug": null, "name": "Notch"})"},
    DroppedCase{"slugInAList", R"({"slug": ["notch"], "name": "Notch"})"},
    DroppedCase{"nameNumber", R"({"slug": "notch", "name": 7})"},
    DroppedCase{"nameNull", R"({"slug": "notch", "name": null})"},
    DroppedCase{"nameObject", R"({"slug": "notch", "name": {"en": "Notch"}})"},
    DroppedCase{"keysDifferentlyCased", R"({"Slug": "notch", "Name": "Notch"})"}),
    rowName<DroppedCase>);

// "size": a JSON number that is a whole signed 64-bit integer, else absent.

struct SizeCase {
    const char* name;
    const char* json;
    std::optional<qint64> expected;
};

void PrintTo(const SizeCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.json;
}

class CatalogSize : public testing::TestWithParam<SizeCase> {};

TEST_P(CatalogSize, IsAWhole64BitNumberOrAbsent)
{
    const std::optional<CatalogApp> app = decodeEntry("\"size\": " + QByteArray(GetParam().json));
    ASSERT_TRUE(app.has_value()) << "the entry was dropped";
    EXPECT_EQ(app->size, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Numbers, CatalogSize, testing::Values(
    SizeCase{"twelve", "12", 12},
    SizeCase{"zero", "0", 0},
    SizeCase{"negative", "-5", -5},
    SizeCase{"largestInt64", "9223372036854775807", std::numeric_limits<qint64>::max()},
    SizeCase{"smallestInt64", "-9223372036854775808", std::numeric_limits<qint64>::min()},
    SizeCase{"twoToThe63", "9223372036854775808", std::nullopt},
    SizeCase{"twoToThe64", "18446744073709551616", std::nullopt},
    SizeCase{"wholeNumberWithFraction", "12.0", 12},
    SizeCase{"wholeNumberWithExponent", "1.2e1", 12},
    SizeCase{"oneAndAHalf", "1.5", std::nullopt},
    SizeCase{"negativeFraction", "-0.5", std::nullopt},
    SizeCase{"beyondDouble", "1e400", std::nullopt},
    SizeCase{"negativeBeyondDouble", "-1E400", std::nullopt},
    SizeCase{"belowDouble", "1e-400", std::nullopt},
    SizeCase{"writtenAsString", R"("12")", std::nullopt},
    SizeCase{"null", "null", std::nullopt},
    SizeCase{"boolean", "true", std::nullopt},
    SizeCase{"inAList", "[12]", std::nullopt}),
    rowName<SizeCase>);

// "icon", "download" and "page": absolute http(s) URLs with a host, kept as parsed.

struct URLCase {
    const char* name;
    const char* json;
    // The text the URL is parsed from when it is present.
    const char* parsedFrom;
};

void PrintTo(const URLCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.json;
}

class CatalogURLField : public testing::TestWithParam<std::tuple<const char*, URLCase>> {};

std::optional<QUrl> urlField(const CatalogApp& app, std::string_view key)
{
    if (key == "icon")
        return app.icon;
    if (key == "download")
        return app.download;
    return app.page;
}

TEST_P(CatalogURLField, KeepsOnlyWebLinksWithAHost)
{
    const auto& [key, row] = GetParam();
    const std::optional<CatalogApp> app
        = decodeEntry('"' + QByteArray(key) + "\": " + QByteArray(row.json));
    ASSERT_TRUE(app.has_value()) << "the entry was dropped";
    const std::optional<QUrl> url = urlField(*app, key);
    if (!row.parsedFrom) {
        EXPECT_EQ(url, std::nullopt);
        return;
    }
    const QUrl expected(QString::fromUtf8(row.parsedFrom), QUrl::StrictMode);
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(url, expected);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), expected.toString(QUrl::FullyEncoded));
}

// Only the field under test changes; the other two stay absent.
TEST_P(CatalogURLField, LeavesTheOtherLinksAlone)
{
    const auto& [key, row] = GetParam();
    const std::optional<CatalogApp> app
        = decodeEntry('"' + QByteArray(key) + "\": " + QByteArray(row.json));
    ASSERT_TRUE(app.has_value());
    for (const char* other : {"icon", "download", "page"}) {
        if (std::string_view(other) != key) {
            EXPECT_EQ(urlField(*app, other), std::nullopt) << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, CatalogURLField, testing::Combine(
    testing::Values("icon", "download", "page"),
    testing::Values(
        URLCase{"https", R"("https://pallwick.example/downloads/notch.dmg")",
                "https://pallwick.example/downloads/notch.dmg"},
        URLCase{"http", R"("http://localhost:8080/notch.dmg")", "http://localhost:8080/notch.dmg"},
        URLCase{"upperCaseScheme", R"("HTTPS://pallwick.example/notch.dmg")", "HTTPS://pallwick.example/notch.dmg"},
        URLCase{"mixedCaseHostAndScheme", R"("Http://Pallwick.Example/Notch.dmg")",
                "Http://Pallwick.Example/Notch.dmg"},
        URLCase{"portPathQueryAndFragmentKept", R"("https://pallwick.example:8443/a/notch.dmg?build=7#top")",
                "https://pallwick.example:8443/a/notch.dmg?build=7#top"},
        URLCase{"ipv6Host", R"("http://[::1]:8080/notch.dmg")", "http://[::1]:8080/notch.dmg"},
        URLCase{"credentialsLeftToThePolicy", R"("https://user@pallwick.example/notch.dmg")",
                "https://user@pallwick.example/notch.dmg"},
        URLCase{"ftpScheme", R"("ftp://pallwick.example/notch.dmg")", nullptr},
        URLCase{"fileScheme", R"("file:///Applications/Notch.app")", nullptr},
        URLCase{"mailtoScheme", R"("mailto:hello@pallwick.example")", nullptr},
        URLCase{"relativePath", R"("downloads/notch.dmg")", nullptr},
        URLCase{"absolutePathOnly", R"("/downloads/notch.dmg")", nullptr},
        URLCase{"noScheme", R"("//pallwick.example/notch.dmg")", nullptr},
        URLCase{"httpsWithoutHost", R"("https:///notch.dmg")", nullptr},
        URLCase{"httpsWithoutSlashes", R"("https:notch.dmg")", nullptr},
        URLCase{"httpWithPortButNoHost", R"("http://:8080/notch.dmg")", nullptr},
        URLCase{"spaceInHost", R"("https://pallwick example/notch.dmg")", nullptr},
        URLCase{"badPercentEscape", R"("https://pallwick.example/%zz")", nullptr},
        URLCase{"portOutOfRange", R"("https://pallwick.example:99999/notch.dmg")", nullptr},
        URLCase{"emptyText", R"("")", nullptr},
        URLCase{"number", "42", nullptr},
        URLCase{"null", "null", nullptr},
        URLCase{"inAList", R"(["https://pallwick.example/notch.dmg"])", nullptr})),
    [](const testing::TestParamInfo<std::tuple<const char*, URLCase>>& info) {
        return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// The document as a whole: only bytes that are not JSON, or a top level that
// is not an object, fail.

struct DocumentCase {
    const char* name;
    const char* json;
    bool decodes;
    std::optional<QString> generatedAt;
    QStringList slugs;
};

void PrintTo(const DocumentCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.json;
}

class CatalogDocument : public testing::TestWithParam<DocumentCase> {};

TEST_P(CatalogDocument, DecodesOrFailsAsAWhole)
{
    const std::optional<Catalog> catalog = Catalog::decode(QByteArray(GetParam().json));
    if (!GetParam().decodes) {
        EXPECT_EQ(catalog, std::nullopt);
        return;
    }
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->generatedAt, GetParam().generatedAt);
    EXPECT_EQ(slugs(catalog->apps), GetParam().slugs);
}

const QString stamp = u"2025-06-01T10:00:00Z"_s;

INSTANTIATE_TEST_SUITE_P(Documents, CatalogDocument, testing::Values(
    DocumentCase{"emptyBytes", "", false, {}, {}},
    DocumentCase{"notJSON", "catalog", false, {}, {}},
    DocumentCase{"truncated", R"({"apps": [{"slug": "a", "name": "A"})", false, {}, {}},
    DocumentCase{"trailingGarbage", R"({"apps": []} x)", false, {}, {}},
    DocumentCase{"trailingComma", R"({"apps": [],})", false, {}, {}},
    DocumentCase{"topLevelArray", R"([{"slug": "a", "name": "A"}])", false, {}, {}},
    DocumentCase{"topLevelString", R"("apps")", false, {}, {}},
    DocumentCase{"topLevelNumber", "12", false, {}, {}},
    DocumentCase{"topLevelNull", "null", false, {}, {}},
    DocumentCase{"topLevelHugeNumber", "1e400", false, {}, {}},
    DocumentCase{"notJSONAndAHugeNumber", R"({"apps": [1e400,]})", false, {}, {}},
    DocumentCase{"hugeNumberAfterALeadingZero", R"({"apps": [01e400]})", false, {}, {}},
    DocumentCase{"hugeNumberBeforeAFraction", R"({"apps": [1e400.5]})", false, {}, {}},
    DocumentCase{"hugeNumberGluedToAWord", R"({"apps": [x1e400]})", false, {}, {}},
    DocumentCase{"emptyObject", "{}", true, {}, {}},
    DocumentCase{"appsNull", R"({"apps": null})", true, {}, {}},
    DocumentCase{"appsObject", R"({"apps": {"slug": "a", "name": "A"}})", true, {}, {}},
    DocumentCase{"appsString", R"({"apps": "a"})", true, {}, {}},
    DocumentCase{"appsNumber", R"({"apps": 3})", true, {}, {}},
    DocumentCase{"appsDifferentlyCased", R"({"Apps": [{"slug": "a", "name": "A"}]})", true, {}, {}},
    DocumentCase{"generatedAtText", R"({"generatedAt": "2025-06-01T10:00:00Z"})", true, stamp, {}},
    DocumentCase{"generatedAtNotInterpreted", R"({"generatedAt": "yesterday"})", true, u"yesterday"_s, {}},
    DocumentCase{"generatedAtNumber", R"({"generatedAt": 1748772000})", true, {}, {}},
    DocumentCase{"generatedAtNull", R"({"generatedAt": null})", true, {}, {}},
    DocumentCase{"generatedAtDifferentlyCased", R"({"GeneratedAt": "2025-06-01"})", true, {}, {}},
    DocumentCase{"documentOrderKept",
                 R"({"apps": [{"slug": "c", "name": "C"}, {"slug": "a", "name": "A"}, {"slug": "b", "name": "B"}]})",
                 true, {}, {u"c"_s, u"a"_s, u"b"_s}},
    DocumentCase{"badElementsAmongGoodOnes",
                 R"({"apps": ["x", {"slug": "b", "name": "B"}, 1, null, {"slug": "a", "name": "A"}, [], true,
                               {"name": "nameless"}, {"slug": "c", "name": "C"}]})",
                 true, {}, {u"b"_s, u"a"_s, u"c"_s}},
    DocumentCase{"hugeNumbersAnywhere",
                 R"({"generatedAt": 1e400, "extra": [1E+999, -1e-999],
                     "apps": [{"slug": "a", "name": "A", "size": 1e400, "kind": -2.5e-400}, 1e400,
                              {"slug": "b", "name": "B", "platforms": ["mac", 2e308]}]})",
                 true, {}, {u"a"_s, u"b"_s}},
    DocumentCase{"hugeNumberTextInStringsUntouched",
                 R"({"generatedAt": "1e400", "apps": [{"slug": "s\"1e400", "name": "-1e999\\"},
                                                      {"slug": "z", "name": "Z", "size": 1e400}]})",
                 true, u"1e400"_s, {u"s\"1e400"_s, u"z"_s}},
    // Keys and separators around and between the entries.
    DocumentCase{"escapedKeyNamingAppsLast",
                 R"({"apps": [{"slug": "a", "name": "A"}], "app\u0073": [{"slug": "b", "name": "B"}]})",
                 true, {}, {u"b"_s}},
    DocumentCase{"appsTwiceTheLastCounts",
                 R"({"apps": [{"slug": "a", "name": "A"}], "apps": [{"slug": "b", "name": "B"}]})",
                 true, {}, {u"b"_s}},
    DocumentCase{"membersAfterTheEntries",
                 R"({"apps": [{"slug": "a", "name": "A"}], "generatedAt": "2025-06-01T10:00:00Z"})",
                 true, stamp, {u"a"_s}},
    DocumentCase{"escapedKeyInAnEntry", R"({"apps": [{"slug": "a", "n\u0061me": "A"}]})", true, {}, {u"a"_s}},
    DocumentCase{"entriesWithoutAComma",
                 R"({"apps": [{"slug": "a", "name": "A"} {"slug": "b", "name": "B"}]})", false, {}, {}},
    DocumentCase{"twoCommasBetweenEntries",
                 R"({"apps": [{"slug": "a", "name": "A"},, {"slug": "b", "name": "B"}]})", false, {}, {}},
    DocumentCase{"commaAfterTheLastEntry", R"({"apps": [{"slug": "a", "name": "A"},]})", false, {}, {}},
    DocumentCase{"formFeedBetweenEntries",
                 "{\"apps\": [{\"slug\": \"a\", \"name\": \"A\"},\f{\"slug\": \"b\", \"name\": \"B\"}]}",
                 false, {}, {}},
    DocumentCase{"garbageAfterTheEntries", R"({"apps": [{"slug": "a", "name": "A"}]} x)", false, {}, {}}),
    rowName<DocumentCase>);

// The parser limits how deeply a document nests, entries included.
TEST(CatalogDocumentDepth, AnEntryNestsOnlyAsDeepAsTheWholeDocumentMay)
{
    const auto nested = [](int depth) {
        return document(R"({"slug": "a", "name": "A", "deep": )" + QByteArray(depth, '[') + QByteArray(depth, ']')
                        + '}');
    };
    // Object, "apps", entry and 1021 lists: the parser's 1024 levels.
    const std::optional<Catalog> deepest = Catalog::decode(nested(1021));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(slugs(deepest->apps), QStringList{u"a"_s});
    EXPECT_EQ(Catalog::decode(nested(1022)), std::nullopt);
}

// Numbers beyond a double's range are valid JSON: they must not cost the rest
// of the document, and the strings around them must come through unchanged.
TEST(CatalogDocumentNumbers, HugeNumbersOnlyLoseTheirOwnField)
{
    const std::optional<Catalog> catalog = Catalog::decode(QByteArray(R"({"apps": [
        {"slug": "a", "name": "A \"1e400\"", "size": 1e400, "version": "1e400", "platforms": ["mac", -1e999]},
        {"slug": "b", "name": "B", "size": 12, "kind": 1e-400, "notes": ["1e999", 5e-324]}]})"));
    ASSERT_TRUE(catalog.has_value());
    ASSERT_EQ(catalog->apps.size(), 2u);
    CatalogApp a = named(u"a"_s, u"A \"1e400\""_s);
    a.version = u"1e400"_s;
    a.platforms = {u"mac"_s};
    CatalogApp b = named(u"b"_s, u"B"_s);
    b.size = 12;
    b.notes = {u"1e999"_s};
    EXPECT_EQ(catalog->apps[0], a);
    EXPECT_EQ(catalog->apps[1], b);
}

// A whole catalog as the maker might publish it, with broken entries mixed in.
TEST(CatalogFixture, MixedDocumentKeepsTheUsableEntries)
{
    QFile file(QStringLiteral(PALLWICK_TEST_DATA "/catalog/mixed.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<Catalog> catalog = Catalog::decode(file.readAll());
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->generatedAt, u"2025-06-01T10:00:00Z"_s);
    EXPECT_EQ(slugs(catalog->apps), (QStringList{u"notch"_s, u"tallow"_s, u"launcher"_s, u"quill"_s}));
    ASSERT_EQ(catalog->apps.size(), 4u);

    CatalogApp notch = named(u"notch"_s, u"Notch"_s);
    notch.kind = u"utility"_s;
    notch.status = CatalogApp::Status::available;
    notch.platforms = {u"Mac"_s, u"linux"_s};
    notch.bundleID = u"com.pallwick.notch"_s;
    notch.summary = u"Keeps a tally of whatever you are counting."_s;
    notch.tagline = u"Count anything"_s;
    notch.icon = QUrl(u"https://pallwick.example/icons/notch.png"_s);
    notch.minimumMacOS = u"14.0"_s;
    notch.version = u"2.3.1"_s;
    notch.size = 48234112;
    notch.download = QUrl(u"HTTPS://pallwick.example:8443/downloads/notch-2.3.1.dmg?build=7"_s);
    notch.page = QUrl(u"https://pallwick.example/apps/notch"_s);
    notch.notes = {u"Faster start-up."_s, u"Fixes a crash when renaming tallies."_s};
    notch.releasedAt = u"2025-05-30"_s;
    EXPECT_EQ(catalog->apps[0], notch);
    EXPECT_TRUE(catalog->apps[0].isDownloadable());
    EXPECT_EQ(catalog->apps[0].download->port(), 8443);

    CatalogApp tallow = named(u"tallow"_s, u"Tallow"_s);
    tallow.platforms = {u"mac"_s};
    tallow.bundleID = u"com.pallwick.tallow"_s;
    EXPECT_EQ(catalog->apps[1], tallow);

    EXPECT_EQ(catalog->apps[2].size, std::nullopt);
    EXPECT_EQ(catalog->apps[3].size, std::nullopt);

    const std::vector<CatalogApp> mac = catalog->macApps(u"com.pallwick.launcher"_s);
    EXPECT_EQ(slugs(mac), (QStringList{u"notch"_s, u"tallow"_s}));
}

// Equality covers every field: the model republishes only a changed list.
TEST(CatalogEquality, ADifferenceInAnyFieldCounts)
{
    const QByteArray base = R"({"slug": "a", "name": "A", "notes": ["x"], "releasedAt": "2025-05-30"})";
    const std::optional<Catalog> first = Catalog::decode(document(base));
    const std::optional<Catalog> again = Catalog::decode(document(base));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    for (const char* changed : {R"({"slug": "a", "name": "A", "notes": ["x"], "releasedAt": "2025-05-31"})",
                                R"({"slug": "a", "name": "A", "notes": ["x", "y"], "releasedAt": "2025-05-30"})",
                                R"({"slug": "a", "name": "A", "notes": ["x"]})"}) {
        const std::optional<Catalog> other = Catalog::decode(document(changed));
        ASSERT_TRUE(other.has_value());
        EXPECT_NE(*first, *other) << changed;
    }
    const std::optional<Catalog> otherStamp
        = Catalog::decode(R"({"generatedAt": "2025-06-02", "apps": [)" + base + "]}");
    ASSERT_TRUE(otherStamp.has_value());
    EXPECT_NE(*first, *otherStamp);
}

// Lenient<T> and its lists, on their own.

TEST(Lenient, KeepsAUsableValueAndDropsTheRest)
{
    EXPECT_EQ(Lenient<QString>::decode(QCborValue(u"x"_s)).value, u"x"_s);
    EXPECT_EQ(Lenient<QString>::decode(QCborValue(3)).value, std::nullopt);
    EXPECT_EQ(Lenient<QString>::decode(QCborValue(QCborValue::Null)).value, std::nullopt);
    EXPECT_EQ(Lenient<QString>::decode(QCborValue()).value, std::nullopt);
    EXPECT_EQ(Lenient<qint64>::decode(QCborValue(7)).value, 7);
    EXPECT_EQ(Lenient<qint64>::decode(QCborValue(2.5)).value, std::nullopt);
    EXPECT_EQ(Lenient<qint64>::decode(QCborValue(9.0)).value, 9);
    EXPECT_EQ(Lenient<qint64>::decode(QCborValue(0x1p63)).value, std::nullopt);
    EXPECT_EQ(Lenient<qint64>::decode(QCborValue(u"7"_s)).value, std::nullopt);
}

TEST(Lenient, ListKeepsThePresentValuesInOrder)
{
    const QCborArray mixed{u"b"_s, 1, QCborValue(QCborValue::Null), u"a"_s, QCborArray{u"c"_s}, u"b"_s};
    EXPECT_EQ(decodeLenientList<QString>(mixed), (QStringList{u"b"_s, u"a"_s, u"b"_s}));
    EXPECT_EQ(decodeLenientList<qint64>(mixed), (QList<qint64>{1}));
    EXPECT_TRUE(decodeLenientList<QString>(QCborValue(u"b"_s)).isEmpty());
    EXPECT_TRUE(decodeLenientList<QString>(QCborMap{{u"a"_s, u"b"_s}}).isEmpty());
    EXPECT_TRUE(decodeLenientList<QString>(QCborValue()).isEmpty());
}

// Catalog::macApps: entries for this platform, without the launcher itself.

struct MacAppsCase {
    const char* name;
    QStringList platforms;
    std::optional<QString> bundleID;
    std::optional<QString> own;
    bool kept;
};

void PrintTo(const MacAppsCase& row, std::ostream* out)
{
    *out << row.name;
}

class CatalogMacApps : public testing::TestWithParam<MacAppsCase> {};

TEST_P(CatalogMacApps, KeepsMacEntriesButTheLauncher)
{
    Catalog catalog;
    CatalogApp before = named(u"before"_s, u"Before"_s);
    before.platforms = {u"mac"_s};
    CatalogApp app = named(u"app"_s, u"App"_s);
    app.platforms = GetParam().platforms;
    app.bundleID = GetParam().bundleID;
    CatalogApp after = named(u"after"_s, u"After"_s);
    after.platforms = {u"mac"_s};
    after.bundleID = u"com.pallwick.after"_s;
    catalog.apps = {before, app, after};

    const QStringList expected = GetParam().kept ? QStringList{u"before"_s, u"app"_s, u"after"_s}
                                                 : QStringList{u"before"_s, u"after"_s};
    const std::vector<CatalogApp> mac = catalog.macApps(GetParam().own);
    EXPECT_EQ(slugs(mac), expected);
    if (GetParam().kept && mac.size() == 3) {
        EXPECT_EQ(mac[1], app);
    }
}

const std::optional<QString> launcher = u"com.pallwick.launcher"_s;

INSTANTIATE_TEST_SUITE_P(Entries, CatalogMacApps, testing::Values(
    MacAppsCase{"mac", {u"mac"_s}, u"com.pallwick.notch"_s, launcher, true},
    MacAppsCase{"macCapitalised", {u"Mac"_s}, u"com.pallwick.notch"_s, launcher, true},
    MacAppsCase{"macUpperCase", {u"MAC"_s}, u"com.pallwick.notch"_s, launcher, true},
    MacAppsCase{"macAmongOthers", {u"ios"_s, u"linux"_s, u"mac"_s}, u"com.pallwick.notch"_s, launcher, true},
    MacAppsCase{"otherPlatformsOnly", {u"ios"_s, u"linux"_s}, u"com.pallwick.notch"_s, launcher, false},
    MacAppsCase{"noPlatforms", {}, u"com.pallwick.notch"_s, launcher, false},
    MacAppsCase{"similarPlatformName", {u"macos"_s, u" mac"_s}, u"com.pallwick.notch"_s, launcher, false},
    MacAppsCase{"theLauncher", {u"mac"_s}, u"com.pallwick.launcher"_s, launcher, false},
    MacAppsCase{"theLauncherDifferentlyCased", {u"mac"_s}, u"Com.Pallwick.LAUNCHER"_s,
                u"com.pallwick.Launcher"_s, false},
    MacAppsCase{"noBundleID", {u"mac"_s}, std::nullopt, launcher, true},
    MacAppsCase{"emptyBundleID", {u"mac"_s}, QString(), launcher, true},
    MacAppsCase{"noOwnBundleID", {u"mac"_s}, u"com.pallwick.launcher"_s, std::nullopt, true},
    MacAppsCase{"ownBundleIDIsAPrefix", {u"mac"_s}, u"com.pallwick.launcher.helper"_s, launcher, true}),
    rowName<MacAppsCase>);

// A platforms list with a capitalised mac, a number, a null and another
// platform decodes to two texts and counts as a "mac" entry.
TEST(CatalogMacAppsDecoded, MixedPlatformsCountAsMac)
{
    const std::optional<Catalog> catalog
        = Catalog::decode(document(R"({"slug": "a", "name": "A", "platforms": ["Mac", 1, null, "linux"]},
                                      {"slug": "b", "name": "B", "platforms": ["linux", 2]})"));
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(slugs(catalog->macApps(std::nullopt)), QStringList{u"a"_s});
}

// CatalogApp::isDownloadable.

struct DownloadableCase {
    const char* name;
    const char* fields;
    bool downloadable;
};

void PrintTo(const DownloadableCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.fields;
}

class CatalogDownloadable : public testing::TestWithParam<DownloadableCase> {};

TEST_P(CatalogDownloadable, NeedsStatusLinkAndBundleID)
{
    const std::optional<CatalogApp> app = decodeEntry(GetParam().fields);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->isDownloadable(), GetParam().downloadable);
}

INSTANTIATE_TEST_SUITE_P(Entries, CatalogDownloadable, testing::Values(
    DownloadableCase{"availableWithLinkAndBundleID",
                     R"("status": "available", "download": "https://pallwick.example/a.dmg", "bundleId": "com.a")",
                     true},
    DownloadableCase{"httpLinkStillCounts",
                     R"("status": "available", "download": "http://localhost/a.dmg", "bundleId": "com.a")", true},
    DownloadableCase{"soon",
                     R"("status": "soon", "download": "https://pallwick.example/a.dmg", "bundleId": "com.a")", false},
    DownloadableCase{"statusCapitalised",
                     R"("status": "Available", "download": "https://pallwick.example/a.dmg", "bundleId": "com.a")",
                     false},
    DownloadableCase{"noLink", R"("status": "available", "bundleId": "com.a")", false},
    DownloadableCase{"linkDroppedByDecoding",
                     R"("status": "available", "download": "ftp://pallwick.example/a.dmg", "bundleId": "com.a")",
                     false},
    DownloadableCase{"noBundleID", R"("status": "available", "download": "https://pallwick.example/a.dmg")",
                     false},
    DownloadableCase{"emptyBundleID",
                     R"("status": "available", "download": "https://pallwick.example/a.dmg", "bundleId": "")",
                     false}),
    rowName<DownloadableCase>);

} // namespace
} // namespace pallwick
