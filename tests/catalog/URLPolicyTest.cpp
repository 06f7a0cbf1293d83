/*
 * Checks which URLs a catalog permits for three uses: downloading archives, following links such
 * as icons, and redirecting the catalog request itself. Each table row pairs a catalog with a URL
 * text; helpers turn these into a CatalogLocation and a QUrl, and a parameterized test builds a
 * fresh URLPolicy from the first and asks it about the second. A refused download shows up as a
 * thrown Refusal with a kind, while the other two questions are answered with a bool. Downloads
 * alone are also held to the catalog's own host. Two standalone tests cover the exception's type
 * and the gap between links and downloads.
 */
#include "catalog/URLPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace pallwick {
namespace {

using namespace Qt::StringLiterals;

// The catalogs the policy is asked about.
enum class Catalog {
    standard,          // the site's catalog
    httpsMirror,       // overridden to another https server
    loopbackHTTP,      // overridden to http on 127.0.0.1
    localhostHTTP,     // overridden to http on localhost
    loopbackNotOverridden, // http on localhost, but not from the override
    httpElsewhere,     // marked overridden, http on a host that is not loopback
    withoutHost,       // no host at all
};

// Goes through CatalogLocation::resolve, so these rows also depend on the override being accepted.
// The variable is passed in as an argument, which leaves the environment of the test process
// untouched.
CatalogLocation overriddenTo(const char* url)
{
    const CatalogLocation location = CatalogLocation::resolve({{u"PALLWICK_CATALOG"_s, QString::fromUtf8(url)}});
    // If resolve ignored the override, the location would not be the one the row means; this
    // reports the URL at the source instead of leaving only a puzzling policy failure.
    EXPECT_TRUE(location.overridden) << url;
    return location;
}

// Builds the location anew on each call, so rows share no state. The override catalogs take the
// resolve path; the last three are assembled by hand to fix the overridden flag independently of
// the URL.
CatalogLocation location(Catalog catalog)
{
    switch (catalog) {
    case Catalog::standard:
        return CatalogLocation::standard();
    case Catalog::httpsMirror:
        return overriddenTo("https://mirror.example:8443/catalog.json");
    case Catalog::loopbackHTTP:
        return overriddenTo("http://127.0.0.1:8080/catalog.json");
    case Catalog::localhostHTTP:
        // The mixed case matters: rows using this catalog expect the host to count as loopback
        // however it is written.
        return overriddenTo("http://LocalHost:8080/catalog.json");
    case Catalog::loopbackNotOverridden:
        // overriddenTo() cannot produce this, since it expects the flag to be true. The URL alone
        // would qualify for http, so a refusal here proves that the flag is consulted.
        return {QUrl(u"http://localhost:8080/catalog.json"_s), false};
    case Catalog::httpElsewhere:
        // The reverse of the case above: the flag is set but the host is not loopback. Downloads
        // and redirects then refuse http even to localhost, whereas allowsLink accepts it.
        return {QUrl(u"http://mirror.example/catalog.json"_s), true};
    case Catalog::withoutHost:
        // A relative URL has an empty host. It must not match a link whose host is empty too, nor
        // any real host.
        return {QUrl(u"catalog.json"_s), false};
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new Catalog value is not handled above.
    return {};
}

// "{site}" stands for the site's host, "{SITE}" for it in upper case.
QUrl link(const char* text)
{
    // Taken from the standard location, so the rows keep working if the site's host changes.
    const QString site = CatalogLocation::standard().url.host();
    QString url = QString::fromUtf8(text);
    // QString::replace is case-sensitive by default, which keeps the two placeholders apart. A
    // text without either passes through unchanged.
    url.replace(u"{site}"_s, site).replace(u"{SITE}"_s, site.toUpper());
    // Strict mode makes a malformed text an invalid QUrl instead of having Qt repair it, so the
    // policy sees the URL as the row spells it.
    return QUrl(url, QUrl::StrictMode);
}

// GoogleTest appends the result to the test name, so each name must be unique within its suite and
// consist of ASCII letters, digits and underscores.
template<typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// URLPolicy::checkDownload

constexpr std::optional<URLPolicy::Refusal::Kind> allowed = std::nullopt;

// One question to checkDownload. An empty refusal means the call must return without throwing;
// otherwise the kind must match exactly.
struct DownloadCase {
    const char* name;
    Catalog catalog;
    const char* url;
    std::optional<URLPolicy::Refusal::Kind> refusal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DownloadCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const DownloadCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.url;
}

class URLPolicyDownload : public testing::TestWithParam<DownloadCase> {};

// Turns the exception into an optional kind, so allowed and refused rows share one comparison.
TEST_P(URLPolicyDownload, StaysOnTheCatalogsHost)
{
    const URLPolicy policy{location(GetParam().catalog)};
    const QUrl url = link(GetParam().url);
    // A mistyped row stops here; otherwise an invalid URL could be refused for the wrong reason
    // and still match.
    ASSERT_TRUE(url.isValid()) << GetParam().url;
    // Stays empty when nothing is thrown, which equals the allowed constant.
    std::optional<URLPolicy::Refusal::Kind> refusal;
    try {
        policy.checkDownload(url);
    } catch (const URLPolicy::Refusal& error) {
        refusal = error.kind();
    }
    // Catches all three mistakes: a refusal of an allowed URL, a missing refusal, and a refusal of
    // the wrong kind.
    EXPECT_EQ(refusal, GetParam().refusal);
}

using Refusal = URLPolicy::Refusal;

INSTANTIATE_TEST_SUITE_P(Links, URLPolicyDownload, testing::Values(
    DownloadCase{"siteOverHTTPS", Catalog::standard, "https://{site}/downloads/notch.dmg", allowed},
    DownloadCase{"siteOtherPortAndPath", Catalog::standard, "https://{site}:8443/elsewhere/notch.zip?build=7#x",
                 allowed},
    DownloadCase{"siteUpperCaseHostAndScheme", Catalog::standard, "HTTPS://{SITE}/notch.dmg", allowed},
    DownloadCase{"siteOverHTTP", Catalog::standard, "http://{site}/notch.dmg", Refusal::notHTTPS},
    DownloadCase{"siteOverFTP", Catalog::standard, "ftp://{site}/notch.dmg", Refusal::notHTTPS},
    DownloadCase{"siteWithoutScheme", Catalog::standard, "//{site}/notch.dmg", Refusal::notHTTPS},
    DownloadCase{"otherHostOverHTTPS", Catalog::standard, "https://downloads.example/notch.dmg", Refusal::otherHost},
    DownloadCase{"subdomainOfTheSite", Catalog::standard, "https://cdn.{site}/notch.dmg", Refusal::otherHost},
    DownloadCase{"localhostOverHTTPWithoutOverride", Catalog::standard, "http://localhost/notch.dmg",
                 Refusal::notHTTPS},
    DownloadCase{"noHost", Catalog::standard, "https:///notch.dmg", Refusal::otherHost},
    DownloadCase{"relativeLinkHostCheckedBeforeScheme", Catalog::standard, "notch.dmg", Refusal::otherHost},
    DownloadCase{"fileURL", Catalog::standard, "file:///tmp/notch.dmg", Refusal::otherHost},
    DownloadCase{"userName", Catalog::standard, "https://user@{site}/notch.dmg", Refusal::credentials},
    DownloadCase{"password", Catalog::standard, "https://:secret@{site}/notch.dmg", Refusal::credentials},
    DownloadCase{"emptyUserInfo", Catalog::standard, "https://@{site}/notch.dmg", Refusal::credentials},
    DownloadCase{"credentialsWithoutHost", Catalog::standard, "https://user@/notch.dmg", Refusal::credentials},
    DownloadCase{"credentialsBeforeHostAndScheme", Catalog::standard, "ftp://user:pw@elsewhere.example/notch.dmg",
                 Refusal::credentials},
    DownloadCase{"mirrorHost", Catalog::httpsMirror, "https://mirror.example/notch.dmg", allowed},
    DownloadCase{"mirrorHostUpperCase", Catalog::httpsMirror, "https://MIRROR.example:9443/notch.dmg", allowed},
    DownloadCase{"siteRefusedForMirror", Catalog::httpsMirror, "https://{site}/notch.dmg", Refusal::otherHost},
    DownloadCase{"mirrorOverHTTP", Catalog::httpsMirror, "http://mirror.example/notch.dmg", Refusal::notHTTPS},
    DownloadCase{"localhostOverHTTPForHTTPSMirror", Catalog::httpsMirror, "http://localhost/notch.dmg",
                 Refusal::notHTTPS},
    DownloadCase{"loopbackFromLocalhost", Catalog::loopbackHTTP, "http://localhost:9000/notch.dmg", allowed},
    DownloadCase{"loopbackFromUpperCaseLocalhost", Catalog::loopbackHTTP, "HTTP://LOCALHOST/notch.dmg", allowed},
    DownloadCase{"loopbackFromSameAddress", Catalog::loopbackHTTP, "http://127.0.0.1:8080/notch.dmg", allowed},
    DownloadCase{"loopbackFromIPv6", Catalog::loopbackHTTP, "http://[::1]/notch.dmg", allowed},
    DownloadCase{"loopbackFromOtherHostOverHTTP", Catalog::loopbackHTTP, "http://downloads.example/notch.dmg",
                 Refusal::notHTTPS},
    DownloadCase{"loopbackFromSiteOverHTTP", Catalog::loopbackHTTP, "http://{site}/notch.dmg", Refusal::notHTTPS},
    DownloadCase{"loopbackSameHostOverHTTPS", Catalog::loopbackHTTP, "https://127.0.0.1/notch.dmg", allowed},
    DownloadCase{"loopbackOtherLoopbackOverHTTPS", Catalog::loopbackHTTP, "https://localhost/notch.dmg",
                 Refusal::otherHost},
    DownloadCase{"loopbackWithCredentials", Catalog::loopbackHTTP, "http://user@localhost/notch.dmg",
                 Refusal::credentials},
    DownloadCase{"localhostCatalogFromIPv4", Catalog::localhostHTTP, "http://127.0.0.1/notch.dmg", allowed},
    DownloadCase{"notOverriddenLoopbackCatalog", Catalog::loopbackNotOverridden, "http://localhost/notch.dmg",
                 Refusal::notHTTPS},
    DownloadCase{"httpCatalogElsewhere", Catalog::httpElsewhere, "http://localhost/notch.dmg", Refusal::notHTTPS},
    DownloadCase{"catalogWithoutHost", Catalog::withoutHost, "https://{site}/notch.dmg", Refusal::otherHost},
    DownloadCase{"catalogWithoutHostCheckedBeforeScheme", Catalog::withoutHost, "ftp://{site}/notch.dmg",
                 Refusal::otherHost},
    DownloadCase{"catalogWithoutHostCredentialsFirst", Catalog::withoutHost, "https://u@{site}/notch.dmg",
                 Refusal::credentials}),
    rowName<DownloadCase>);

// Callers may catch std::exception without knowing the policy, so the refusal must derive from it
// and still be recoverable with its kind.
TEST(URLPolicyRefusal, IsAStandardExceptionWithItsKind)
{
    const URLPolicy policy{CatalogLocation::standard()};
    try {
        policy.checkDownload(QUrl(u"https://downloads.example/notch.dmg"_s));
        // FAIL records the failure and returns from the test, so a call that does not throw cannot
        // pass unnoticed.
        FAIL() << "not refused";
    } catch (const std::exception& error) {
        // The cast yields null if some other standard exception was thrown, which the next
        // assertion catches before the pointer is used.
        const auto* refusal = dynamic_cast<const URLPolicy::Refusal*>(&error);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->kind(), URLPolicy::Refusal::otherHost);
        // Wrapping what() in a std::string compares the text; two bare char pointers would be
        // compared by address.
        EXPECT_NE(std::string(error.what()), "");
    }
}

// URLPolicy::allowsLink

struct LinkCase {
    const char* name;
    Catalog catalog;
    const char* url;
    // The expected answer. The redirect suite reuses this struct, so there it is the answer of
    // allowsCatalogRedirect.
    bool allowed;
};

void PrintTo(const LinkCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.url;
}

class URLPolicyLink : public testing::TestWithParam<LinkCase> {};

// No exception handling is needed here, as the answer is a plain bool; an unexpected throw would
// be reported by GoogleTest as a failure.
TEST_P(URLPolicyLink, AllowsHTTPSAnywhere)
{
    const URLPolicy policy{location(GetParam().catalog)};
    const QUrl url = link(GetParam().url);
    ASSERT_TRUE(url.isValid()) << GetParam().url;
    EXPECT_EQ(policy.allowsLink(url), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Links, URLPolicyLink, testing::Values(
    LinkCase{"httpsOtherHost", Catalog::standard, "https://images.example/notch.png", true},
    LinkCase{"httpsSite", Catalog::standard, "https://{site}/apps/notch", true},
    LinkCase{"httpsUpperCaseScheme", Catalog::standard, "HTTPS://images.example:444/notch.png", true},
    LinkCase{"httpOtherHost", Catalog::standard, "http://images.example/notch.png", false},
    LinkCase{"httpSite", Catalog::standard, "http://{site}/apps/notch", false},
    LinkCase{"httpLocalhostWithoutOverride", Catalog::standard, "http://localhost/notch.png", false},
    LinkCase{"userName", Catalog::standard, "https://user@images.example/notch.png", false},
    LinkCase{"password", Catalog::standard, "https://:secret@images.example/notch.png", false},
    LinkCase{"emptyUserInfo", Catalog::standard, "https://@images.example/notch.png", false},
    LinkCase{"noHost", Catalog::standard, "https:///notch.png", false},
    LinkCase{"credentialsWithoutHost", Catalog::loopbackHTTP, "http://user@:8080/notch.png", false},
    LinkCase{"relative", Catalog::standard, "notch.png", false},
    LinkCase{"noScheme", Catalog::standard, "//images.example/notch.png", false},
    LinkCase{"ftp", Catalog::standard, "ftp://images.example/notch.png", false},
    LinkCase{"file", Catalog::standard, "file:///tmp/notch.png", false},
    LinkCase{"mailto", Catalog::standard, "mailto:hello@{site}", false},
    LinkCase{"data", Catalog::standard, "data:image/png;base64,AAAA", false},
    LinkCase{"httpsMirrorAnyHTTPS", Catalog::httpsMirror, "https://images.example/notch.png", true},
    LinkCase{"httpsMirrorLocalhostOverHTTP", Catalog::httpsMirror, "http://localhost/notch.png", true},
    LinkCase{"httpsMirrorIPv6OverHTTP", Catalog::httpsMirror, "http://[::1]:8080/notch.png", true},
    LinkCase{"httpsMirrorOwnHostOverHTTP", Catalog::httpsMirror, "http://mirror.example/notch.png", false},
    LinkCase{"loopbackLocalhostOverHTTP", Catalog::loopbackHTTP, "http://LOCALHOST:9000/notch.png", true},
    LinkCase{"loopbackAddressOverHTTP", Catalog::loopbackHTTP, "http://127.0.0.1/notch.png", true},
    LinkCase{"loopbackOtherHostOverHTTP", Catalog::loopbackHTTP, "http://images.example/notch.png", false},
    LinkCase{"loopbackCredentialsOverHTTP", Catalog::loopbackHTTP, "http://user@localhost/notch.png", false},
    LinkCase{"httpCatalogElsewhereLocalhost", Catalog::httpElsewhere, "http://localhost/notch.png", true},
    LinkCase{"notOverriddenLoopbackCatalog", Catalog::loopbackNotOverridden, "http://localhost/notch.png", false},
    LinkCase{"catalogWithoutHostHTTPS", Catalog::withoutHost, "https://images.example/notch.png", true}),
    rowName<LinkCase>);

// URLPolicy::allowsCatalogRedirect

class URLPolicyCatalogRedirect : public testing::TestWithParam<LinkCase> {};

// Takes the same path as the link test, but the answer depends more on the catalog: the scheme it
// was fetched over decides whether http is open at all.
TEST_P(URLPolicyCatalogRedirect, StaysOnHTTPS)
{
    const URLPolicy policy{location(GetParam().catalog)};
    const QUrl url = link(GetParam().url);
    ASSERT_TRUE(url.isValid()) << GetParam().url;
    EXPECT_EQ(policy.allowsCatalogRedirect(url), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Redirects, URLPolicyCatalogRedirect, testing::Values(
    LinkCase{"siteToHTTPSElsewhere", Catalog::standard, "https://cdn.example/catalog.json", true},
    LinkCase{"siteToHTTPSUpperCase", Catalog::standard, "HTTPS://{SITE}/v2/catalog.json", true},
    LinkCase{"siteToHTTPOnSite", Catalog::standard, "http://{site}/catalog.json", false},
    LinkCase{"siteToHTTPElsewhere", Catalog::standard, "http://cdn.example/catalog.json", false},
    LinkCase{"siteToHTTPLocalhost", Catalog::standard, "http://localhost/catalog.json", false},
    LinkCase{"siteToFTP", Catalog::standard, "ftp://{site}/catalog.json", false},
    LinkCase{"siteToNoScheme", Catalog::standard, "//{site}/catalog.json", false},
    LinkCase{"mirrorToHTTPOnMirror", Catalog::httpsMirror, "http://mirror.example/catalog.json", false},
    LinkCase{"mirrorToHTTPLocalhost", Catalog::httpsMirror, "http://localhost/catalog.json", false},
    LinkCase{"loopbackToHTTPLocalhost", Catalog::loopbackHTTP, "http://LOCALHOST:9000/catalog.json", true},
    LinkCase{"loopbackToHTTPIPv6", Catalog::loopbackHTTP, "http://[::1]/catalog.json", true},
    LinkCase{"loopbackToHTTPElsewhere", Catalog::loopbackHTTP, "http://cdn.example/catalog.json", false},
    LinkCase{"loopbackToHTTPSElsewhere", Catalog::loopbackHTTP, "https://cdn.example/catalog.json", true},
    LinkCase{"localhostToHTTPAddress", Catalog::localhostHTTP, "http://127.0.0.1/catalog.json", true},
    LinkCase{"notOverriddenLoopbackToHTTP", Catalog::loopbackNotOverridden, "http://localhost/catalog.json",
             false},
    LinkCase{"httpCatalogElsewhereToHTTPLocalhost", Catalog::httpElsewhere, "http://localhost/catalog.json",
             false}),
    rowName<LinkCase>);

// Icons and pages may live anywhere over https; archives may not.
TEST(URLPolicyLinkAndDownload, AnHTTPSLinkElsewhereIsALinkButNoDownload)
{
    const URLPolicy policy{CatalogLocation::standard()};
    const QUrl icon(u"https://images.example/icons/notch.png"_s);
    EXPECT_TRUE(policy.allowsLink(icon));
    // Same policy, same URL: the scheme satisfies both checks, but the host is not the catalog's,
    // so only the download is refused.
    EXPECT_THROW(policy.checkDownload(icon), URLPolicy::Refusal);
}

} // namespace
} // namespace pallwick
