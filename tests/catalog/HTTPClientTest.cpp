/*
 * Exercises HTTPClient::get against a loopback HTTP server run in the same process, so real
 * sockets, redirects, compression, time limits and TLS are covered without outside hosts. A test
 * registers its handlers, starts the server, builds an HTTPRequest from server.url() and checks
 * either the HTTPResponse or the exception that get() throws. Handlers run on the server's threads
 * and pass what they saw back through captured variables, which the test reads once get() has
 * returned. Where the server has to stay silent, a Gate holds its handler until the test or the
 * fixture's teardown opens it.
 */
#include "base/CancellationError.h"
#include "catalog/HTTPClient.h"
#include "catalog/URLError.h"

#include "support/Gate.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/ServerCertificates.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <future>

using namespace pallwick;
using pallwick::test::Gate;
using pallwick::test::LoopbackServer;
using pallwick::test::TemporaryFolder;

namespace {

// Runs the action and gives back the code of the URLError it throws. Other exception types are not
// caught here, so they reach the test and fail it. When nothing is thrown the failure is recorded
// first and unknown is returned just to satisfy the signature, so the test fails even if the
// caller compares with unknown.
URLError::Code urlErrorCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const URLError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no URL error";
    return URLError::unknown;
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty
    // string, so callers should compare with contents that are not empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Member order matters: members are destroyed in reverse, so the client goes first, then the
// server, and the gate and the chunk last.
class HTTPClientTest : public ::testing::Test {
protected:
    // A test that leaves early, through a failed ASSERT or an exception, never reaches its own
    // gate.open(). Opening it here, before the members are destroyed, keeps a held handler from
    // blocking the server's shutdown. Tests that did open the gate open it a second time here.
    void TearDown() override { gate.open(); }

    // Handlers use these on the server's threads: they must outlive it.
    Gate gate;
    const std::string chunk = std::string(64 * 1024, 'x');
    LoopbackServer server;
    HTTPClient client;
};

bool libcurlLoaded()
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does
    // not load it. A handle obtained this way still adds a reference, which the dlclose below
    // gives back.
    void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (library)
        dlclose(library);
    return library != nullptr;
}

// libcurl and what it brings (TLS, SSH, LDAP) are not paid for by a program
// that has not asked the network for anything yet. First in this file: no
// request may have been made in the process before it (CTest runs each test
// in a process of its own).
TEST_F(HTTPClientTest, LibcurlIsLoadedByTheFirstRequest)
{
    // The fixture's client already exists at this point, so this also shows that constructing one
    // does not load the library. It is an ASSERT because the later checks mean nothing if libcurl
    // is already present.
    ASSERT_FALSE(libcurlLoaded());
    server.server().Get("/doc", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello", "text/plain");
    });
    server.start();
    const HTTPClient another;
    EXPECT_FALSE(libcurlLoaded());

    HTTPRequest request;
    request.url = server.url("/doc");
    EXPECT_EQ(another.get(request).body, "hello");
    EXPECT_TRUE(libcurlLoaded());
}

TEST_F(HTTPClientTest, GetsBodyStatusAndSendsHeaders)
{
    std::string accept;
    server.server().Get("/doc", [&](const httplib::Request& request, httplib::Response& response) {
        accept = request.get_header_value("Accept");
        // An uncommon success status, so that a client reporting a fixed 200 would be noticed.
        response.status = 203;
        response.set_content("hello", "text/plain");
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/doc");
    request.headers = {{"Accept", "application/json"}};
    const HTTPResponse response = client.get(request);

    EXPECT_EQ(response.status, 203);
    EXPECT_EQ(response.body, "hello");
    EXPECT_EQ(accept, "application/json");
}

TEST_F(HTTPClientTest, KeepsTheFinalAnswersHeaderFields)
{
    server.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        // Both answers carry an ETag, so a client that merged the fields of all hops, or kept the
        // first, would fail the check below.
        response.set_header("ETag", "\"of-the-redirect\"");
        response.set_redirect("/doc", 302);
    });
    server.server().Get("/doc", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "W/\"v2\"");
        response.set_header("Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT");
        response.set_content("hello", "text/plain");
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/moved");
    request.allowRedirect = [](const QUrl&) { return true; };
    const HTTPResponse response = client.get(request);

    EXPECT_EQ(response.body, "hello");
    // The names are spelled in a different case from the one the server sent, since header lookup
    // has to ignore case. A field that was not sent gives nullopt rather than an empty string.
    EXPECT_EQ(response.header("etag"), "W/\"v2\"");
    EXPECT_EQ(response.header("LAST-MODIFIED"), "Wed, 16 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(response.header("Content-Length"), "5");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
}

// A server that compresses when the request offers gzip, as most do.
class HTTPClientCompressionTest : public HTTPClientTest {
protected:
    // Registers the handler and starts the server, so call it once per test and before get(). The
    // body is captured by value because the handler runs after this function has returned.
    void serve(const std::string& body)
    {
        server.server().Get("/doc", [this, body](const httplib::Request& request, httplib::Response& response) {
            acceptEncoding = request.get_header_value("Accept-Encoding");
            if (acceptEncoding.find("gzip") == std::string::npos) {
                response.set_content(body, "text/plain");
                return;
            }
            response.set_header("Content-Encoding", "gzip");
            // A type the test server does not compress again on its own.
            response.set_content(pallwick::test::gzip(body), "text/plain; charset=utf-8");
        });
        server.start();
    }

    // Leaving out maximumBodySize passes an empty optional, that is, no ceiling.
    HTTPResponse get(bool acceptCompressed, std::optional<qint64> maximumBodySize = {})
    {
        HTTPRequest request;
        request.url = server.url("/doc");
        request.acceptCompressed = acceptCompressed;
        request.maximumBodySize = maximumBodySize;
        return client.get(request);
    }

    // The Accept-Encoding of the latest request, empty if the header was absent. The next get()
    // overwrites it, so check it before making another.
    std::string acceptEncoding;
};

TEST_F(HTTPClientCompressionTest, CompressionIsOfferedOnlyWhenAskedForAndTheBodyComesDecoded)
{
    const std::string body = "hello, " + std::string(100'000, 'o');
    serve(body);

    const HTTPResponse compressed = get(true);
    EXPECT_NE(acceptEncoding.find("gzip"), std::string::npos) << acceptEncoding;
    // The header still says gzip although the body has been decoded, so callers must not use it to
    // decide whether to decompress.
    EXPECT_EQ(compressed.header("Content-Encoding"), "gzip");
    EXPECT_EQ(compressed.body.toStdString(), body);

    const HTTPResponse plain = get(false);
    EXPECT_EQ(acceptEncoding, "") << "archives are never asked for compressed";
    EXPECT_EQ(plain.header("Content-Encoding"), std::nullopt);
    EXPECT_EQ(plain.body.toStdString(), body);
}

TEST_F(HTTPClientCompressionTest, TheCeilingCountsTheDecodedBytesNotTheCompressedOnes)
{
    // About 10 KB on the wire.
    const std::string body(10'000'000, ' ');
    serve(body);
    // The limit is inclusive: with a body of 10,000,000 bytes, a ceiling of 9,999,999 fails and
    // one of exactly 10,000,000 passes. Counting compressed bytes would let both through.
    EXPECT_EQ(urlErrorCode([&] { get(true, 9'999'999); }), URLError::dataLengthExceedsMaximum);
    EXPECT_EQ(get(true, 10'000'000).body.size(), 10'000'000);
}

TEST_F(HTTPClientTest, RedirectsAreFollowedOnlyWhenAllowed)
{
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/new", 302);
        response.set_content("redirect body", "text/plain");
    });
    server.server().Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("new", "text/plain");
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/old");

    // No redirect test at all: the 3xx is the answer.
    EXPECT_EQ(client.get(request).status, 302);

    std::vector<QUrl> asked;
    // Returning false does not raise an error: the 302 itself becomes the answer, as it does with
    // no callback set.
    request.allowRedirect = [&](const QUrl& target) {
        asked.push_back(target);
        return false;
    };
    const HTTPResponse refused = client.get(request);
    EXPECT_EQ(refused.status, 302);
    // An ASSERT, because front() on an empty vector is undefined. The count also shows that one
    // redirect leads to one question.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), server.url("/new")) << "the target is made absolute before it is judged";

    request.allowRedirect = [](const QUrl&) { return true; };
    const HTTPResponse followed = client.get(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "new");
    // The response's url is that of the last hop, not the one requested.
    EXPECT_EQ(followed.url, server.url("/new"));
}

TEST_F(HTTPClientTest, TheFinalAnswersHeadersComeBeforeItsBodyAndOnlyItsOwn)
{
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "\"of the redirect\"");
        response.set_redirect("/new", 302);
    });
    server.server().Get("/new", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "\"v7\"");
        response.set_content("new body", "text/plain");
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/old");
    request.allowRedirect = [](const QUrl&) { return true; };
    std::vector<std::string> events;
    // This callback and the sink append to the same vector, so its order shows which ran first.
    // One entry with status 200 proves that the 302's headers were not reported.
    request.headersReceived = [&](int status, const HTTPHeaders& headers) {
        events.push_back(std::to_string(status) + " " + headerValue(headers, "etag").toStdString());
    };
    request.bodySink = [&](const char* data, std::size_t length) { events.emplace_back(data, length); };
    const HTTPResponse response = client.get(request);

    // The comparison is exact, so it also expects the eight body bytes to reach the sink in a
    // single call.
    EXPECT_EQ(events, (std::vector<std::string> { "200 \"v7\"", "new body" }));
    EXPECT_TRUE(response.body.isEmpty()) << "what the sink took is not kept as well";
    EXPECT_EQ(headerValue(response.headers, "ETAG"), "\"v7\"");

    // What a callback throws ends the transfer and comes out unchanged.
    struct Refused { };
    // Refused has no base class, so a client that carried over only exceptions derived from
    // std::exception would not pass this.
    request.headersReceived = [](int, const HTTPHeaders&) { throw Refused {}; };
    EXPECT_THROW(client.get(request), Refused);
}

TEST_F(HTTPClientTest, RedirectLoopEndsAsTooManyRedirects)
{
    server.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop", 302);
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/loop");
    // The callback never refuses, so the loop can only end through a limit on the number of
    // redirects.
    request.allowRedirect = [](const QUrl&) { return true; };
    EXPECT_EQ(urlErrorCode([&] { client.get(request); }), URLError::httpTooManyRedirects);
}

TEST_F(HTTPClientTest, RefusedConnectionIsCannotConnect)
{
    server.start();
    // Taken while the server is running, so the URL names a port that was really in use. Once the
    // server stops, nothing listens there and the connection is refused instead of timing out.
    const QUrl url = server.url("/");
    server.server().stop();

    HTTPRequest request;
    request.url = url;
    EXPECT_EQ(urlErrorCode([&] { client.get(request); }), URLError::cannotConnectToHost);
}

TEST_F(HTTPClientTest, SilentServerEndsAsTimedOutAfterTheIdleLimit)
{
    server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        gate.arrive();
        response.set_content("late", "text/plain");
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/silent");
    // Short, because the test has to wait out the whole limit.
    request.idleTimeout = std::chrono::seconds(1);
    EXPECT_EQ(urlErrorCode([&] { client.get(request); }), URLError::timedOut);
    // Releases the handler only after the result is checked; opened earlier, the answer could
    // arrive and get() would not time out.
    gate.open();
}

TEST_F(HTTPClientTest, StoppingWhileTheServerIsSilentCancelsAtOnce)
{
    server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        gate.arrive();
        response.set_content("late", "text/plain");
    });
    server.start();

    std::stop_source stop;
    HTTPRequest request;
    request.url = server.url("/silent");
    // Far longer than the test should take, so the idle limit cannot be what ends the call: that
    // would give timedOut, not CancellationError.
    request.idleTimeout = std::chrono::seconds(60);
    // get() blocks, so it runs on another thread while this one requests the stop. The lambda
    // refers to request and stop, which are declared before the future and so outlive it; the
    // future's destructor waits for the thread.
    auto call = std::async(std::launch::async, [&] { return client.get(request, stop.get_token()); });
    // Without this wait the stop could come before the request was sent, and the test would not
    // cover cancelling while waiting for an answer.
    gate.waitForArrival();
    stop.request_stop();

    // The exception thrown on the other thread is stored in the future and rethrown here.
    EXPECT_THROW(call.get(), CancellationError);
    gate.open();
}

TEST_F(HTTPClientTest, StoppingDuringTheTransferCancels)
{
    server.server().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
        // Announces 100 × 65,536 = 6,553,600 bytes and writes one chunk per call, so plenty is
        // left to send when the first progress report asks for the stop.
        response.set_content_provider(
            100 * chunk.size(), "application/octet-stream",
            [&](size_t, size_t, httplib::DataSink& sink) { return sink.write(chunk.data(), chunk.size()); });
    });
    server.start();

    std::stop_source stop;
    HTTPRequest request;
    request.url = server.url("/big");
    request.progress = [&](qint64 received, std::optional<qint64>) {
        // Reports made before any body byte has arrived are skipped, so the stop falls in the
        // middle of the transfer.
        if (received > 0)
            stop.request_stop();
    };
    EXPECT_THROW(client.get(request, stop.get_token()), CancellationError);
}

TEST_F(HTTPClientTest, ProgressCarriesTheAnnouncedLengthOrNone)
{
    server.server().Get("/sized", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(300000, 'a'), "application/octet-stream");
    });
    server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](size_t offset, httplib::DataSink& sink) {
                                                  // The provider is called with offsets 0, 100000 and
                                                  // 200000, writing a part each time, and at 300000 it
                                                  // ends the body with done(). Chunked encoding sends
                                                  // no Content-Length, so the total stays unknown.
                                                  if (offset >= 300000) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  const std::string part(100000, 'b');
                                                  return sink.write(part.data(), part.size());
                                              });
    });
    server.start();

    for (const auto& [path, expectedTotal] :
         std::vector<std::pair<std::string, std::optional<qint64>>>{{"/sized", 300000}, {"/chunked", {}}}) {
        std::vector<std::pair<qint64, std::optional<qint64>>> reports;
        HTTPRequest request;
        request.url = server.url(path);
        request.progress = [&](qint64 received, std::optional<qint64> total) { reports.emplace_back(received, total); };
        const HTTPResponse response = client.get(request);
        ASSERT_EQ(response.body.size(), 300000) << path;
        ASSERT_FALSE(reports.empty()) << path;
        // The last report must cover the whole body, and the loop below requires the same total in
        // all of them, from the first one on.
        EXPECT_EQ(reports.back().first, 300000) << path;
        for (const auto& report : reports)
            EXPECT_EQ(report.second, expectedTotal) << path;
    }
}

TEST_F(HTTPClientTest, BodyFileHoldsTheBodyAndAMissingFolderIsCannotCreateFileWithItsErrno)
{
    server.server().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("file contents", "application/octet-stream");
    });
    server.start();
    TemporaryFolder folder;

    HTTPRequest request;
    request.url = server.url("/file");
    request.bodyFile = folder / "body";
    const HTTPResponse response = client.get(request);
    EXPECT_EQ(response.status, 200);
    // With bodyFile set the body goes to the file and is not kept in memory as well.
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(readFile(folder / "body"), "file contents");

    // The parent folder does not exist, so opening the file fails with ENOENT.
    request.bodyFile = folder / "missing" / "body";
    try {
        client.get(request);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::cannotCreateFile);
        try {
            // Throws the nested exception if there is one and otherwise just returns, in which
            // case the next line records the failure. The outer error gives callers a stable code,
            // while the nested one keeps the system's reason.
            std::rethrow_if_nested(error);
            ADD_FAILURE() << "no system error nested inside";
        } catch (const std::system_error& cause) {
            EXPECT_EQ(cause.code(), std::errc::no_such_file_or_directory);
        }
    }
}

TEST_F(HTTPClientTest, ConnectionClosedBeforeTheAnnouncedLengthIsALostConnection)
{
    server.server().Get("/short", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          // The first call, at offset 0, sends 500 of the 1000
                                          // announced bytes. The second comes at offset 500 and
                                          // returns false, which makes the server drop the
                                          // connection.
                                          if (offset > 0)
                                              return false; // hang up halfway
                                          const std::string half(500, 'h');
                                          return sink.write(half.data(), half.size());
                                      });
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/short");
    EXPECT_EQ(urlErrorCode([&] { client.get(request); }), URLError::networkConnectionLost);
}

// Does not use the fixture, because this server needs a certificate and key when it is
// constructed. The folder is declared first so that the files outlive the server.
TEST(HTTPClientSecureTest, TrustsOnlyTheSystemStoreUnlessGivenMoreCertificates)
{
    TemporaryFolder folder;
    const auto certificates = pallwick::test::ServerCertificates::make(folder.path());
    LoopbackServer server(certificates.certificate.string(), certificates.key.string());
    server.server().Get("/catalog.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.start();

    HTTPRequest request;
    request.url = server.url("/catalog.json");

    // A client with the default configuration must reject the server, whose certificate was made
    // for this test and is not in the system store.
    EXPECT_EQ(urlErrorCode([&] { HTTPClient().get(request); }), URLError::serverCertificateUntrusted);

    // The same request now succeeds, so the added certificates alone make the difference. What is
    // added is the authority, not the certificate the server was given.
    HTTPClient trusting(HTTPClient::Configuration{.extraCertificates = certificates.authority});
    const HTTPResponse response = trusting.get(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
}

} // namespace
