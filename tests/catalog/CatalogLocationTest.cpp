#include "catalog/CatalogLocation.h"

#include "base/AppIdentity.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const QUrl& url, std::ostream* out)
{
    *out << '<' << url.toString().toStdString() << '>';
}

namespace pallwick {

void PrintTo(const CatalogLocation& location, std::ostream* out)
{
    *out << '<' << location.url.toString().toStdString() << ">, "
         << (location.overridden ? "overridden" : "standard");
}

namespace {

using namespace Qt::StringLiterals;

template<typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

TEST(CatalogLocationStandard, IsTheCatalogFileOnTheSiteOverHTTPS)
{
    const CatalogLocation standard = CatalogLocation::standard();
    EXPECT_FALSE(standard.overridden);
    EXPECT_TRUE(standard.url.isValid());
    EXPECT_EQ(standard.url.scheme(), u"https"_s);
    EXPECT_EQ(standard.url.host(), AppIdentity::siteHost());
    EXPECT_EQ(standard.url.port(), AppIdentity::website().port());
    EXPECT_EQ(standard.url.path(), u"/catalog.json"_s);
    EXPECT_FALSE(standard.url.hasQuery());
    EXPECT_EQ(standard.url, AppIdentity::website().resolved(QUrl(u"/catalog.json"_s)));
}

// CatalogLocation::resolve: the PALLWICK_CATALOG override, when usable.

struct ResolveCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    // The URL the override resolves to; null for the standard location.
    const char* overrideURL;
};

void PrintTo(const ResolveCase& row, std::ostream* out)
{
    *out << row.name;
}

class CatalogLocationResolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(CatalogLocationResolve, TakesAUsableOverrideOnly)
{
    QHash<QString, QString> environment{{u"HOME"_s, u"/home/someone"_s}, {u"PATH"_s, u"/usr/bin:/bin"_s}};
    for (const auto& [name, value] : GetParam().environment)
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));

    const CatalogLocation resolved = CatalogLocation::resolve(environment);
    if (!GetParam().overrideURL) {
        EXPECT_EQ(resolved, CatalogLocation::standard());
        return;
    }
    const QUrl expected(QString::fromUtf8(GetParam().overrideURL), QUrl::StrictMode);
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(resolved, (CatalogLocation{expected, true}));
}

constexpr const char* standard = nullptr;

INSTANTIATE_TEST_SUITE_P(Values, CatalogLocationResolve, testing::Values(
    ResolveCase{"noVariable", {}, standard},
    ResolveCase{"otherVariablesOnly", {{"PALLWICK_CATALOG_URL", "https://mirror.example/catalog.json"},
                                       {"pallwick_catalog", "https://mirror.example/catalog.json"}}, standard},
    ResolveCase{"empty", {{"PALLWICK_CATALOG", ""}}, standard},
    ResolveCase{"spacesOnly", {{"PALLWICK_CATALOG", "    "}}, standard},
    ResolveCase{"spacesAndTabsOnly", {{"PALLWICK_CATALOG", " \t \t "}}, standard},
    ResolveCase{"notAURL", {{"PALLWICK_CATALOG", "not a url"}}, standard},
    ResolveCase{"relativePath", {{"PALLWICK_CATALOG", "catalog.json"}}, standard},
    ResolveCase{"noScheme", {{"PALLWICK_CATALOG", "//mirror.example/catalog.json"}}, standard},
    ResolveCase{"httpsWithoutHost", {{"PALLWICK_CATALOG", "https:///catalog.json"}}, standard},
    ResolveCase{"httpsWithUserName", {{"PALLWICK_CATALOG", "https://user@mirror.example/catalog.json"}}, standard},
    ResolveCase{"httpsWithPassword", {{"PALLWICK_CATALOG", "https://:secret@mirror.example/catalog.json"}},
                standard},
    ResolveCase{"httpsWithEmptyUserInfo", {{"PALLWICK_CATALOG", "https://@mirror.example/catalog.json"}}, standard},
    ResolveCase{"httpLoopbackWithUserName", {{"PALLWICK_CATALOG", "http://user:pw@localhost:8080/catalog.json"}},
                standard},
    ResolveCase{"fileURL", {{"PALLWICK_CATALOG", "file:///tmp/catalog.json"}}, standard},
    ResolveCase{"fileURLWithHost", {{"PALLWICK_CATALOG", "file://localhost/tmp/catalog.json"}}, standard},
    ResolveCase{"ftpURL", {{"PALLWICK_CATALOG", "ftp://mirror.example/catalog.json"}}, standard},
    ResolveCase{"httpOnAnotherHost", {{"PALLWICK_CATALOG", "http://mirror.example/catalog.json"}}, standard},
    ResolveCase{"httpOnTheSite", {{"PALLWICK_CATALOG", "http://pallwick.example/catalog.json"}}, standard},
    ResolveCase{"httpOnANearlyLoopbackHost", {{"PALLWICK_CATALOG", "http://127.0.0.2:8080/catalog.json"}}, standard},
    ResolveCase{"httpOnALocalhostSubdomain", {{"PALLWICK_CATALOG", "http://localhost.example/catalog.json"}},
                standard},
    ResolveCase{"badPercentEscape", {{"PALLWICK_CATALOG", "https://mirror.example/%zz"}}, standard},
    ResolveCase{"trailingLineBreakNotTrimmed", {{"PALLWICK_CATALOG", "https://mirror.example/catalog.json\n"}},
                standard},
    ResolveCase{"leadingLineBreakNotTrimmed", {{"PALLWICK_CATALOG", "\r\nhttps://mirror.example/catalog.json"}},
                standard},
    ResolveCase{"httpsOnAnyHost", {{"PALLWICK_CATALOG", "https://mirror.example:8443/beta/catalog.json?channel=b"}},
                "https://mirror.example:8443/beta/catalog.json?channel=b"},
    ResolveCase{"httpsUpperCaseScheme", {{"PALLWICK_CATALOG", "HTTPS://Mirror.Example/catalog.json"}},
                "HTTPS://Mirror.Example/catalog.json"},
    ResolveCase{"httpsOnTheSiteItself", {{"PALLWICK_CATALOG", "https://pallwick.example/catalog.json"}},
                "https://pallwick.example/catalog.json"},
    ResolveCase{"httpOnUpperCaseLocalhostWithPort", {{"PALLWICK_CATALOG", "http://LOCALHOST:8080/catalog.json"}},
                "http://LOCALHOST:8080/catalog.json"},
    ResolveCase{"httpOnLoopbackAddress", {{"PALLWICK_CATALOG", "http://127.0.0.1:8080/catalog.json"}},
                "http://127.0.0.1:8080/catalog.json"},
    ResolveCase{"httpOnIPv6Loopback", {{"PALLWICK_CATALOG", "http://[::1]:8080/catalog.json"}},
                "http://[::1]:8080/catalog.json"},
    ResolveCase{"upperCaseHTTPScheme", {{"PALLWICK_CATALOG", "HTTP://localhost/catalog.json"}},
                "HTTP://localhost/catalog.json"},
    ResolveCase{"spacesAndTabsTrimmed", {{"PALLWICK_CATALOG", " \t https://mirror.example/catalog.json\t  "}},
                "https://mirror.example/catalog.json"}),
    rowName<ResolveCase>);

// The loopback host list.

struct HostCase {
    const char* name;
    const char* host;
    bool loopback;
};

void PrintTo(const HostCase& row, std::ostream* out)
{
    *out << row.name << ": \"" << row.host << '"';
}

class LoopbackHost : public testing::TestWithParam<HostCase> {};

TEST_P(LoopbackHost, IsOneOfTheFourInAnyCase)
{
    EXPECT_EQ(isLoopbackHost(QString::fromUtf8(GetParam().host)), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LoopbackHost, testing::Values(
    HostCase{"localhost", "localhost", true},
    HostCase{"localhostUpperCase", "LOCALHOST", true},
    HostCase{"localhostMixedCase", "LocalHost", true},
    HostCase{"ipv4Loopback", "127.0.0.1", true},
    HostCase{"ipv6Loopback", "::1", true},
    HostCase{"ipv6LoopbackBracketed", "[::1]", true},
    HostCase{"otherIPv4Loopback", "127.0.0.2", false},
    HostCase{"anyAddress", "0.0.0.0", false},
    HostCase{"otherIPv6", "::2", false},
    HostCase{"localhostWithDot", "localhost.", false},
    HostCase{"localhostSubdomain", "localhost.example", false},
    HostCase{"paddedLocalhost", " localhost", false},
    HostCase{"site", "pallwick.example", false},
    HostCase{"empty", "", false}),
    rowName<HostCase>);

// The loopback list meets QUrl, which drops an IPv6 host's brackets and
// lower-cases host names.
TEST(LoopbackHostOfAURL, MatchesWhatQUrlReportsAsHost)
{
    for (const char* text : {"http://[::1]:8080/", "http://LOCALHOST/", "http://127.0.0.1:9/"})
        EXPECT_TRUE(isLoopbackHost(QUrl(QString::fromUtf8(text), QUrl::StrictMode).host())) << text;
}

// User info in a URL, even an empty one.

struct CredentialsCase {
    const char* name;
    const char* url;
    bool carries;
};

void PrintTo(const CredentialsCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.url;
}

class URLCredentials : public testing::TestWithParam<CredentialsCase> {};

TEST_P(URLCredentials, AreAnyUserInfo)
{
    const QUrl url(QString::fromUtf8(GetParam().url), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(carriesCredentials(url), GetParam().carries);
}

INSTANTIATE_TEST_SUITE_P(URLs, URLCredentials, testing::Values(
    CredentialsCase{"userName", "https://user@pallwick.example/a.dmg", true},
    CredentialsCase{"password", "https://:secret@pallwick.example/a.dmg", true},
    CredentialsCase{"userNameAndPassword", "https://user:secret@pallwick.example/a.dmg", true},
    CredentialsCase{"emptyUserInfo", "https://@pallwick.example/a.dmg", true},
    CredentialsCase{"emptyUserNameAndPassword", "https://:@pallwick.example/a.dmg", true},
    CredentialsCase{"none", "https://pallwick.example:8443/a.dmg", false},
    CredentialsCase{"atSignInPath", "https://pallwick.example/@notch/a.dmg", false},
    CredentialsCase{"atSignInQuery", "https://pallwick.example/a.dmg?by=me@pallwick.example", false},
    CredentialsCase{"mailto", "mailto:hello@pallwick.example", false}),
    rowName<CredentialsCase>);

} // namespace
} // namespace pallwick
