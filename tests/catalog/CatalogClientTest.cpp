/*
 * Exercises the catalog fetch against real HTTP and HTTPS servers on the local machine and checks
 * what it leaves in the cache file. The fixture registers routes with known behaviour and starts
 * the server; tests then make clients for those routes, and what one client leaves for the next
 * goes through files in a temporary folder. Handlers run on the server's threads: those that
 * record conditional headers share a mutex with the tests, and the silent one waits on a gate that
 * teardown opens. Cached bytes are compared after failures too, since a failed check must leave
 * the previous cache alone.
 */
#include "catalog/CatalogClient.h"

#include "base/CancellationError.h"
#include "catalog/URLError.h"

#include "support/FifoWatch.h"
#include "support/Gate.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/ServerCertificates.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <QTimeZone>

#include <future>
#include <mutex>

#include <sys/stat.h>

using namespace pallwick;
using namespace std::chrono_literals;
using pallwick::test::FifoWatch;
using pallwick::test::Gate;
using pallwick::test::LoopbackServer;
using pallwick::test::TemporaryFolder;

namespace {

// Two entries, which is what the checks for size 2 count; the second has only a slug and a name
// and is still listed. The exact bytes matter too, because the cache is compared with this string.
const std::string catalogBody = R"({"generatedAt":"2026-12-01T00:00:00Z","apps":[)"
                                R"({"slug":"tally","name":"Tally","status":"available","platforms":["mac"],)"
                                R"("bundleId":"com.example.tally","version":"1.2"},)"
                                R"({"slug":"later","name":"Later"}]})";

// Binary mode and unformatted reading keep the bytes as stored, blanks and line ends included. A
// file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class CatalogClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers a route with a fixed answer. The inner lambda copies status, body and type,
        // which are gone when a request comes, and notes the Accept header for a later check.
        auto serve = [this](const std::string& path, int status, std::string body, std::string type) {
            server.server().Get(path, [=, this](const httplib::Request& request, httplib::Response& response) {
                accept = request.get_header_value("Accept");
                response.status = status;
                response.set_content(body, type);
            });
        };
        serve("/catalog.json", 200, catalogBody, "application/json");
        serve("/empty.json", 200, "{}", "application/json");
        serve("/page.html", 200, "<html><body>maintenance</body></html>", "text/html");
        serve("/array.json", 200, "[1,2]", "application/json");
        serve("/unmodified.json", 304, "", "application/json");
        serve("/broken.json", 500, "oops", "text/plain");
        // A good catalog padded with blanks past any sane size: sent whole
        // when the length is announced, as an endless stream otherwise (it
        // ends at 64 MiB only so that a client without a limit finishes).
        serve("/padded.json", 200, std::string(6 << 20, ' ') + catalogBody, "application/json");
        server.server().Get("/endless.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                static const std::string blanks(1 << 16, ' ');
                // offset counts the bytes sent so far, so 1024 blocks of 65,536 blanks reach the
                // 67,108,864 at which the stream closes with a valid empty object. A client that
                // read to the end would succeed, and the test expecting a failure would notice.
                if (offset >= std::size_t(64) << 20) {
                    sink.write("{}", 2);
                    sink.done();
                    return true;
                }
                // A failed write means that the client has hung up; returning its result ends the
                // stream.
                return sink.write(blanks.data(), blanks.size());
            });
        });
        // Compressed as a server does when asked: the catalog, and a catalog
        // padded past the ceiling that is a few kilobytes on the wire.
        const auto serveGzip = [this](const std::string& path, std::string body) {
            server.server().Get(path, [body](const httplib::Request& request, httplib::Response& response) {
                // A client that does not offer gzip gets 406, so the gzip tests also fail if the
                // Accept-Encoding header goes missing.
                if (request.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
                    response.status = 406;
                    return;
                }
                response.set_header("Content-Encoding", "gzip");
                // A type the test server does not compress again on its own.
                response.set_content(pallwick::test::gzip(body), "application/json; charset=utf-8");
            });
        };
        serveGzip("/gzip.json", catalogBody);
        serveGzip("/padded-gzip.json", std::string(6 << 20, ' ') + catalogBody);
        // Names its answer with an ETag, a Last-Modified date or both, and
        // answers 304 when asked about the same; counts whole answers.
        server.server().Get("/validated.json", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(validated.mutex);
            // Overwritten on each request, so the tests see the headers of the latest one; a
            // missing header reads as an empty string.
            validated.ifNoneMatch = request.get_header_value("If-None-Match");
            validated.ifModifiedSince = request.get_header_value("If-Modified-Since");
            if (!validated.etag.empty())
                response.set_header("ETag", validated.etag);
            if (!validated.lastModified.empty())
                response.set_header("Last-Modified", validated.lastModified);
            // An ETag decides alone when there is one; the date counts only without it. Both are
            // compared as exact text, so "v1" asked against W/"v2" is a change.
            const bool same = (!validated.etag.empty() && validated.ifNoneMatch == validated.etag)
                || (validated.etag.empty() && !validated.lastModified.empty()
                    && validated.ifModifiedSince == validated.lastModified);
            if (same || validated.alwaysNotModified) {
                response.status = 304;
                return;
            }
            ++validated.answers;
            response.set_content(validated.body, "application/json");
        });
        server.server().Get("/other.json", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(validated.mutex);
            // "(none)" tells an absent header from one sent empty, which get_header_value alone
            // would not.
            validated.otherIfNoneMatch
                = request.has_header("If-None-Match") ? request.get_header_value("If-None-Match") : "(none)";
            response.status = 304;
        });
        server.server().Get("/moved.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/catalog.json", 301);
        });
        server.server().Get("/silent.json", [this](const httplib::Request&, httplib::Response& response) {
            // Holds the request here until the gate opens, so the client gets no answer meanwhile.
            gate.arrive();
            response.set_content("{}", "application/json");
        });
        server.start();
        // Only the path is set; its folders do not exist yet. The first successful fetch makes
        // them, and a test that writes the file itself must create them first.
        cacheFile = folder / "cache" / "com.pallwick.launcher" / "catalog-override.json";
    }
    // Lets a handler still waiting in /silent.json return. This runs before the members are
    // destroyed, so the server is not taken down with a thread stuck at the gate.
    void TearDown() override { gate.open(); }

    // Each call makes a new client on the same cache file, so nothing carries over in memory. The
    // true marks the URL as an override, in the place where the redirect tests pass
    // row.overridden.
    CatalogClient client(const std::string& path, std::chrono::milliseconds timeout = 20s) const
    {
        return CatalogClient(CatalogLocation{server.url(path), true}, cacheFile, HTTPClient(), timeout);
    }

    // Handlers wait on the gate on the server's threads: it must outlive them.
    Gate gate;
    LoopbackServer server;
    TemporaryFolder folder;
    std::filesystem::path cacheFile;
    std::string accept;
    // What /validated.json serves, and what it was last asked.
    struct {
        std::mutex mutex;
        std::string body = catalogBody;
        std::string etag = "\"v1\"";
        std::string lastModified;
        bool alwaysNotModified = false;
        std::string ifNoneMatch;
        std::string ifModifiedSince;
        int answers = 0;
        // What /other.json, which always answers 304, was asked.
        std::string otherIfNoneMatch;
    } validated;

    // Handler threads use these fields while a test runs, so tests go through here to read them as
    // well as to change them. The lock is not recursive: a change must not fetch /validated.json
    // or /other.json, whose handlers would wait for the same mutex.
    template<typename Change>
    void changeValidated(Change change)
    {
        const std::lock_guard lock(validated.mutex);
        change();
    }
};

TEST_F(CatalogClientTest, GoodAnswerIsDecodedAndCachedByteForByte)
{
    const Catalog catalog = client("/catalog.json").fetch({});

    ASSERT_EQ(catalog.apps.size(), 2u);
    EXPECT_EQ(catalog.apps[0].slug, "tally");
    EXPECT_EQ(catalog.generatedAt, "2026-12-01T00:00:00Z");
    EXPECT_EQ(accept, "application/json");
    EXPECT_EQ(readFile(cacheFile), catalogBody) << "the cache folder is created on first write";

    const auto cached = client("/catalog.json").cached();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->catalog, catalog);
    // A minute either way allows for slow runs and for file times that are slightly off the system
    // clock.
    EXPECT_LE(std::abs(cached->date.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(CatalogClientTest, CompressedAnswerIsDecodedAndCachedAsTheDocument)
{
    const Catalog catalog = client("/gzip.json").fetch({});
    EXPECT_EQ(catalog.apps.size(), 2u);
    EXPECT_EQ(readFile(cacheFile), catalogBody);
}

// A second check asks whether the catalog changed; unchanged, the cached
// catalog is the answer, and the cache's age says it was current just now.
TEST_F(CatalogClientTest, UnchangedCatalogIsAnsweredFromTheCache)
{
    const Catalog first = client("/validated.json").fetch({});
    // A time in 2023 gives the age check below its meaning: if the 304 left the file's time alone,
    // the cache would look years old instead of current.
    const auto longAgo = std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(1700000000s));
    std::filesystem::last_write_time(cacheFile, longAgo);

    const Catalog second = client("/validated.json").fetch({});

    EXPECT_EQ(second, first);
    changeValidated([&] {
        EXPECT_EQ(validated.ifNoneMatch, "\"v1\"") << "the ETag kept beside the cache is sent";
        EXPECT_EQ(validated.answers, 1) << "the catalog was sent again";
    });
    EXPECT_EQ(readFile(cacheFile), catalogBody);
    const auto cached = client("/validated.json").cached();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->catalog, first);
    EXPECT_LE(std::abs(cached->date.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(CatalogClientTest, ChangedCatalogReplacesTheCacheAndItsETag)
{
    client("/validated.json").fetch({});
    changeValidated([&] {
        validated.body = R"({"apps":[{"slug":"new","name":"New"}]})";
        validated.etag = "W/\"v2\"";
    });

    EXPECT_EQ(client("/validated.json").fetch({}).apps.size(), 1u);
    EXPECT_EQ(readFile(cacheFile), R"({"apps":[{"slug":"new","name":"New"}]})");

    // The third request sends the new ETag and gets a 304, so the count of whole answers stays at
    // 2: one for v1 and one for v2. The weak prefix W/ has to be kept and returned as it came.
    EXPECT_EQ(client("/validated.json").fetch({}).apps.size(), 1u);
    changeValidated([&] {
        EXPECT_EQ(validated.ifNoneMatch, "W/\"v2\"");
        EXPECT_EQ(validated.answers, 2);
    });
}

TEST_F(CatalogClientTest, ADateAloneIsAskedAboutWithIfModifiedSince)
{
    changeValidated([&] {
        validated.etag.clear();
        validated.lastModified = "Wed, 16 Dec 2026 10:00:00 GMT";
    });
    client("/validated.json").fetch({});
    // The two entries come from the cache here, since the server answers the matching date with a
    // 304 that has no body.
    EXPECT_EQ(client("/validated.json").fetch({}).apps.size(), 2u);
    changeValidated([&] {
        EXPECT_EQ(validated.ifModifiedSince, "Wed, 16 Dec 2026 10:00:00 GMT");
        EXPECT_EQ(validated.ifNoneMatch, "");
        EXPECT_EQ(validated.answers, 1);
    });
}

// Whenever the cache cannot stand for the catalog asked about, the request
// asks nothing, and a 304 (which a server should then not send) fails the
// check like any other status and leaves the cache as it was.
struct UnaskedCase {
    const char* name;
    // Leaves the cache folder as the case needs after a first fetch of
    // /validated.json; `client` is the test's.
    void (*change)(const std::filesystem::path& cache, const std::filesystem::path& validator);

    friend void PrintTo(const UnaskedCase& row, std::ostream* stream) { *stream << row.name; }
};

class CatalogClientUnaskedTest : public CatalogClientTest, public ::testing::WithParamInterface<UnaskedCase> {};

// The rows break the link between cache and validator in different ways. "{}" is a readable
// catalog, yet not the bytes the ETag came with, so a 304 to that ETag would pass off the wrong
// catalog as current.
INSTANTIATE_TEST_SUITE_P(
    Caches, CatalogClientUnaskedTest,
    ::testing::Values(
        UnaskedCase{"noCacheAtAll",
            [](const std::filesystem::path& cache, const std::filesystem::path& validator) {
                std::filesystem::remove(cache);
                std::filesystem::remove(validator);
            }},
        UnaskedCase{"cacheGoneValidatorLeft",
            [](const std::filesystem::path& cache, const std::filesystem::path&) { std::filesystem::remove(cache); }},
        UnaskedCase{"cacheReplacedByOtherBytes",
            [](const std::filesystem::path& cache, const std::filesystem::path&) { writeFile(cache, "{}"); }},
        UnaskedCase{"validatorUnreadable",
            [](const std::filesystem::path&, const std::filesystem::path& validator) {
                writeFile(validator, "not json");
            }},
        UnaskedCase{"validatorWithALineBreak",
            [](const std::filesystem::path&, const std::filesystem::path& validator) {
                std::string text = readFile(validator);
                // The search text repeats how the client writes its JSON, without blanks. If that
                // form changes, find() gives npos and replace() throws std::out_of_range, so the
                // case fails instead of testing nothing.
                const std::string etag = R"("etag":"\"v1\"")";
                // In a raw string \r\n stays a JSON escape, so the file is still valid JSON and
                // the line break appears only in the decoded ETag. Sent as it is, it would start a
                // second header line.
                text.replace(text.find(etag), etag.size(), R"("etag":"\"v1\"\r\nX-Injected: yes")");
                writeFile(validator, text);
            }}),
    [](const ::testing::TestParamInfo<UnaskedCase>& info) { return std::string(info.param.name); });

TEST_P(CatalogClientUnaskedTest, AsksNothingAndA304Fails)
{
    client("/validated.json").fetch({});
    const CatalogClient validating = client("/validated.json");
    ASSERT_TRUE(std::filesystem::exists(validating.validatorFile()));
    GetParam().change(cacheFile, validating.validatorFile());
    // Taken after the change, so the last check compares with the state the row set up; "(none)"
    // also catches a cache that appears where there was none.
    const std::string before = std::filesystem::exists(cacheFile) ? readFile(cacheFile) : "(none)";
    changeValidated([&] { validated.alwaysNotModified = true; });

    try {
        validating.fetch({});
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const CatalogClient::Failure& failure) {
        EXPECT_EQ(failure, CatalogClient::Failure::status(304));
    }
    // The 304 in the failure shows that the request reached the handler, so this empty
    // If-None-Match belongs to it and not to the first fetch.
    changeValidated([&] { EXPECT_EQ(validated.ifNoneMatch, ""); });
    EXPECT_EQ(std::filesystem::exists(cacheFile) ? readFile(cacheFile) : "(none)", before);
}

// The override's cache file serves whichever URL the override names: another
// catalog's ETag is never sent.
TEST_F(CatalogClientTest, AnotherCatalogsETagIsNotSent)
{
    client("/validated.json").fetch({});
    try {
        client("/other.json").fetch({});
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const CatalogClient::Failure& failure) {
        EXPECT_EQ(failure, CatalogClient::Failure::status(304));
    }
    changeValidated([&] { EXPECT_EQ(validated.otherIfNoneMatch, "(none)"); });
    EXPECT_EQ(readFile(cacheFile), catalogBody);
}

TEST_F(CatalogClientTest, RedirectsAreFollowed)
{
    EXPECT_EQ(client("/moved.json").fetch({}).apps.size(), 2u);
}

// Every hop of the fetch: a plain and an https server, each serving the
// catalog and redirecting to the other's.
struct RedirectCase {
    const char* name;
    bool overridden;
    bool startsSecure;
    bool redirectsSecure;
    bool followed;

    friend void PrintTo(const RedirectCase& row, std::ostream* stream) { *stream << row.name; }
};

class CatalogClientRedirectTest : public CatalogClientTest, public ::testing::WithParamInterface<RedirectCase> {
protected:
    // The base class starts the plain server first. This adds the https one, whose certificate is
    // made in the test's folder, and gives both servers the same two redirects so that a row can
    // start on either.
    void SetUp() override
    {
        CatalogClientTest::SetUp();
        certificates = pallwick::test::ServerCertificates::make(folder.path());
        secure = std::make_unique<LoopbackServer>(certificates.certificate.string(), certificates.key.string());
        secure->server().Get("/catalog.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(catalogBody, "application/json");
        });
        for (LoopbackServer* from : {&server, secure.get()}) {
            from->server().Get("/to-http.json", [this](const httplib::Request&, httplib::Response& response) {
                // The target is built when a request comes, by which time both servers have been
                // started.
                response.set_redirect(server.url("/catalog.json").toString().toStdString());
            });
            from->server().Get("/to-https.json", [this](const httplib::Request&, httplib::Response& response) {
                response.set_redirect(secure->url("/catalog.json").toString().toStdString());
            });
        }
        secure->start();
    }

    CatalogClient redirectingClient() const
    {
        const RedirectCase& row = GetParam();
        const LoopbackServer& start = row.startsSecure ? *secure : server;
        const QUrl url = start.url(row.redirectsSecure ? "/to-https.json" : "/to-http.json");
        return CatalogClient(CatalogLocation{url, row.overridden}, cacheFile,
                             HTTPClient(HTTPClient::Configuration{.extraCertificates = certificates.authority}),
                             20s);
    }

    pallwick::test::ServerCertificates certificates;
    std::unique_ptr<LoopbackServer> secure;
};

INSTANTIATE_TEST_SUITE_P(
    Hops, CatalogClientRedirectTest,
    ::testing::Values(RedirectCase{"StandardHTTPSToHTTP", false, true, false, false},
                      RedirectCase{"StandardHTTPSToHTTPS", false, true, true, true},
                      RedirectCase{"OverriddenLoopbackHTTPSToHTTP", true, true, false, true},
                      RedirectCase{"OverriddenLoopbackHTTPToHTTPS", true, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CatalogClientRedirectTest, EveryHopIsHTTPSUnlessTheOverrideAllowsLoopbackHTTP)
{
    // An empty catalog goes in first, so a followed hop shows as a replaced file and a refused one
    // as an untouched file.
    std::filesystem::create_directories(cacheFile.parent_path());
    writeFile(cacheFile, "{}");
    if (GetParam().followed) {
        EXPECT_EQ(redirectingClient().fetch({}).apps.size(), 2u);
        EXPECT_EQ(readFile(cacheFile), catalogBody);
        return;
    }
    try {
        redirectingClient().fetch({});
        ADD_FAILURE() << "the redirect to plain http was followed";
    } catch (const CatalogClient::Failure& failure) {
        // The redirect answer itself becomes the failure: set_redirect sends 302 unless given
        // another status.
        EXPECT_EQ(failure, CatalogClient::Failure::status(302));
    }
    EXPECT_EQ(readFile(cacheFile), "{}") << "nothing from the plain http hop is cached";
}

TEST_F(CatalogClientTest, EmptyObjectIsAnEmptyCatalogAndReplacesTheCache)
{
    client("/catalog.json").fetch({});
    const Catalog catalog = client("/empty.json").fetch({});
    EXPECT_TRUE(catalog.apps.empty());
    EXPECT_EQ(readFile(cacheFile), "{}");
}

TEST_F(CatalogClientTest, CacheIsReplacedByANewFileNotRewrittenInPlace)
{
    client("/catalog.json").fetch({});
    const auto oldLink = folder / "old-cache";
    // A second name for the same file. Writing in place would change what both names show; putting
    // a new file at the cache's path leaves the old bytes under this one.
    std::filesystem::create_hard_link(cacheFile, oldLink);

    client("/empty.json").fetch({});
    EXPECT_EQ(readFile(cacheFile), "{}");
    EXPECT_EQ(readFile(oldLink), catalogBody) << "a reader holding the old file still sees it whole";
}

struct FailureCase {
    const char* name;
    const char* path;
    std::optional<CatalogClient::Failure> failure; // absent: a transport error

    friend void PrintTo(const FailureCase& row, std::ostream* stream) { *stream << row.name; }
};

class CatalogClientFailureTest : public CatalogClientTest, public ::testing::WithParamInterface<FailureCase> {};

// Bodies that are not JSON, have an array on top or grow too long end as unreadable despite their
// status 200. The gzip row is short on the wire, so the limit has to count decompressed bytes.
// /nowhere.json has no route, and the server answers 404 by itself.
INSTANTIATE_TEST_SUITE_P(
    Answers, CatalogClientFailureTest,
    ::testing::Values(FailureCase{"NotModified", "/unmodified.json", CatalogClient::Failure::status(304)},
                      FailureCase{"ServerError", "/broken.json", CatalogClient::Failure::status(500)},
                      FailureCase{"NotFound", "/nowhere.json", CatalogClient::Failure::status(404)},
                      FailureCase{"HTMLPage", "/page.html", CatalogClient::Failure::unreadable()},
                      FailureCase{"TopLevelArray", "/array.json", CatalogClient::Failure::unreadable()},
                      FailureCase{"TooLarge", "/padded.json", CatalogClient::Failure::unreadable()},
                      FailureCase{"TooLargeOnceDecompressed", "/padded-gzip.json",
                                  CatalogClient::Failure::unreadable()},
                      FailureCase{"Endless", "/endless.json", CatalogClient::Failure::unreadable()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CatalogClientFailureTest, FailsAndKeepsThePreviousCache)
{
    client("/catalog.json").fetch({});
    try {
        client(GetParam().path).fetch({});
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const CatalogClient::Failure& failure) {
        EXPECT_EQ(failure, *GetParam().failure);
    }
    EXPECT_EQ(readFile(cacheFile), catalogBody);
}

TEST_F(CatalogClientTest, SilentServerTimesOutAndKeepsTheCache)
{
    client("/catalog.json").fetch({});
    try {
        // One second instead of the helper's twenty keeps the test short, while the handler stays
        // at the gate until teardown.
        client("/silent.json", 1s).fetch({});
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::timedOut);
    }
    EXPECT_EQ(readFile(cacheFile), catalogBody);
}

TEST_F(CatalogClientTest, StoppingAWaitingFetchIsACancellation)
{
    std::stop_source stop;
    // std::launch::async is needed: a deferred call would start only at get(), and
    // waitForArrival() would wait for a request that is not sent.
    auto call = std::async(std::launch::async, [&] { return client("/silent.json").fetch(stop.get_token()); });
    // Makes sure that the stop meets a request the server already holds, not one that has yet to
    // begin.
    gate.waitForArrival();
    stop.request_stop();
    // get() rethrows what the fetch threw. Had the stop been ignored, the twenty-second limit
    // would end the call with a URLError and fail the check.
    EXPECT_THROW(call.get(), CancellationError);
}

TEST_F(CatalogClientTest, RefusedConnectionIsTheTransportErrorUnchanged)
{
    // Keeps the address of a server that is stopped next, so the connection is refused rather than
    // left unanswered.
    const QUrl url = server.url("/catalog.json");
    server.server().stop();
    try {
        CatalogClient(CatalogLocation{url, true}, cacheFile, HTTPClient(), 20s).fetch({});
        ADD_FAILURE() << "the fetch succeeded";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::cannotConnectToHost);
    }
    EXPECT_FALSE(std::filesystem::exists(cacheFile));
}

// Failing to store the catalog costs the stored copy, not the answer: the fetch returns both
// entries, and a later cached() has nothing to give.
TEST_F(CatalogClientTest, CacheFolderThatCannotBeMadeDoesNotFailTheFetch)
{
    // A file where the cache folder's parent should be: no user, not even
    // root, can create the folder.
    writeFile(folder / "cache", "in the way");
    const Catalog catalog = client("/catalog.json").fetch({});
    EXPECT_EQ(catalog.apps.size(), 2u);
    EXPECT_FALSE(client("/catalog.json").cached().has_value());
}

TEST_F(CatalogClientTest, NoOrUnreadableCacheGivesNothing)
{
    EXPECT_FALSE(client("/catalog.json").cached().has_value()) << "no file";

    std::filesystem::create_directories(cacheFile.parent_path());
    writeFile(cacheFile, "<html>");
    EXPECT_FALSE(client("/catalog.json").cached().has_value()) << "not a catalog";

    std::filesystem::remove(cacheFile);
    // Opening a folder for reading can succeed on POSIX systems, with the read failing afterwards,
    // so this takes another path than a missing file.
    std::filesystem::create_directory(cacheFile);
    EXPECT_FALSE(client("/catalog.json").cached().has_value()) << "a folder in its place";
}

TEST_F(CatalogClientTest, CacheIsReadUpToTheNetworksCeilingAndNoFurther)
{
    std::filesystem::create_directories(cacheFile.parent_path());
    // A good catalog after blanks, as long as an answer may be.
    const auto padded = [](std::size_t size) { return std::string(size - catalogBody.size(), ' ') + catalogBody; };

    // The blanks fill up what the catalog leaves, so the file is exactly sizeLimit bytes long and
    // must be read whole: the catalog sits at its very end. One byte more gives nothing, rather
    // than a cut-off read.
    writeFile(cacheFile, padded(CatalogClient::sizeLimit));
    const auto atTheCeiling = client("/catalog.json").cached();
    ASSERT_TRUE(atTheCeiling.has_value());
    EXPECT_EQ(atTheCeiling->catalog.apps.size(), 2u);

    writeFile(cacheFile, padded(CatalogClient::sizeLimit + 1));
    EXPECT_FALSE(client("/catalog.json").cached().has_value());
}

struct SpecialCacheCase {
    const char* name;
    // Puts something that is no regular file at `cache`; `aside` is a folder
    // for whatever it needs besides.
    void (*make)(const std::filesystem::path& cache, const std::filesystem::path& aside);

    friend void PrintTo(const SpecialCacheCase& row, std::ostream* stream) { *stream << row.name; }
};

class SpecialCacheTest : public CatalogClientTest, public ::testing::WithParamInterface<SpecialCacheCase> {};

INSTANTIATE_TEST_SUITE_P(
    InPlaceOfTheFile, SpecialCacheTest,
    ::testing::Values(
        SpecialCacheCase{"pipe",
            [](const std::filesystem::path& cache, const std::filesystem::path&) {
                // A failed ASSERT in a lambda leaves just the lambda, hence the HasFatalFailure()
                // check in the test body.
                ASSERT_EQ(::mkfifo(cache.c_str(), 0600), 0);
            }},
        SpecialCacheCase{"linkToAPipe",
            [](const std::filesystem::path& cache, const std::filesystem::path& aside) {
                ASSERT_EQ(::mkfifo((aside / "pipe").c_str(), 0600), 0);
                std::filesystem::create_symlink(aside / "pipe", cache);
            }}),
    [](const ::testing::TestParamInfo<SpecialCacheCase>& info) { return std::string(info.param.name); });

TEST_P(SpecialCacheTest, IsNoCacheAndNeverWaitsForAWriter)
{
    std::filesystem::create_directories(cacheFile.parent_path());
    GetParam().make(cacheFile, folder.path());
    if (HasFatalFailure())
        return;
    // The pipe is the cache file when the watch has to let a reader of it go.
    const std::filesystem::path pipe
        = std::filesystem::is_symlink(cacheFile) ? std::filesystem::read_symlink(cacheFile) : cacheFile;
    // Set up before the read: opening a pipe for reading normally blocks until a writer opens it,
    // and the watch frees a stuck reader, so a regression fails instead of hanging.
    FifoWatch watch(pipe);
    EXPECT_FALSE(client("/catalog.json").cached().has_value());
    EXPECT_FALSE(watch.tripped()) << "the read waited for a writer to the pipe";
}

TEST_F(CatalogClientTest, CachedDateIsTheFileModificationTime)
{
    std::filesystem::create_directories(cacheFile.parent_path());
    writeFile(cacheFile, catalogBody);
    const QDateTime written = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    // Set far back so that a date taken from the clock while reading would be off by years.
    std::filesystem::last_write_time(
        cacheFile, std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(1700000000s)));

    const auto cached = client("/catalog.json").cached();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->date.toSecsSinceEpoch(), written.toSecsSinceEpoch());
    EXPECT_EQ(cached->catalog.apps.size(), 2u);
}

} // namespace
