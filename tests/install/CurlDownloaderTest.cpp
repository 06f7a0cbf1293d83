/*
 * Runs CurlDownloader against an HTTP server on the loopback interface and checks what ends up on
 * disk, which progress reports arrive and which error type comes out. The fixture registers one
 * route per server behaviour, starts the server, and points the destination at a file in a
 * temporary folder. Tests then fetch a route, read the destination back and list its folder, so
 * that a leftover partial file shows up as an extra name. The parameterised suites put failing
 * answers, failing disks and endless bodies through the same steps. A gate shared with the
 * server's threads holds one route silent until teardown opens it. The last test needs no server
 * and drives ProgressThrottle with a clock it moves by hand.
 */
#include "install/CurlDownloader.h"

#include "base/CancellationError.h"
#include "catalog/URLError.h"
#include "install/InstallError.h"

#include "support/FailingWrites.h"
#include "support/Gate.h"
#include "support/LoopbackServer.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <system_error>

using namespace pallwick;
using namespace std::chrono_literals;
using pallwick::test::Gate;
using pallwick::test::LoopbackServer;
using pallwick::test::TemporaryFolder;

namespace {

using Report = std::pair<qint64, std::optional<qint64>>;

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, so comparing with the expected
    // contents fails instead of throwing.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the caller starts a download over it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparing whole
    // lists repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

class CurlDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server().Get("/app.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(payload, "application/zip");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            // The error answer carries a body on purpose: a downloader that wrote bytes before
            // looking at the status would leave this text in the destination.
            response.status = 404;
            response.set_content("<html>not here, and this body must not land anywhere</html>", "text/html");
        });
        server.server().Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.url("/app.zip").toString().toStdString(), 302);
        });
        server.server().Get("/away", [this](const httplib::Request&, httplib::Response& response) {
            // The target is the same server under the host name "localhost", so the redirect
            // changes host and a test can recognise the target it is asked about.
            response.set_redirect(server.url("/app.zip", "localhost").toString().toStdString(), 301);
        });
        server.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            // The route points back to itself, so with redirects allowed only the client's own
            // limit can end the request.
            response.set_redirect("/loop", 302);
        });
        server.server().Get("/unsized", [this](const httplib::Request&, httplib::Response& response) {
            // Chunked encoding sends no length, so the client cannot know the total beforehand.
            // The offset is what has been sent so far: 3 MiB in steps of 65536 takes 48 writes,
            // and the call after them finds the offset at the end and finishes the body.
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= payload.size()) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      return sink.write(payload.data() + offset,
                                                                        std::min<size_t>(65536, payload.size() - offset));
                                                  });
        });
        server.server().Get("/short", [](const httplib::Request&, httplib::Response& response) {
            // Announces 1000 bytes, sends 4 and then returns false, which breaks off the answer
            // with 996 bytes still owed.
            response.set_content_provider(1000, "application/zip", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false;
                return sink.write("PK\x03\x04", 4);
            });
        });
        // Sends until the client hangs up.
        server.server().Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/zip",
                                                  [this](size_t offset, httplib::DataSink& sink) {
                                                      // Stored before the write, so it holds the offset at
                                                      // which the latest chunk began. Chunks are 3 MiB, so
                                                      // a client that never hung up would drive it to 258
                                                      // MiB, the first multiple past the 256 MiB end, and
                                                      // the test's upper bound would fail.
                                                      endlessSent = offset;
                                                      if (offset >= endlessEnd) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      return sink.write(payload.data(), payload.size());
                                                  });
        });
        server.server().Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
            // Tells the test that the request has reached the server, then holds the answer back
            // until the gate opens. No byte of the response is sent before that.
            gate.arrive();
            response.set_content("late", "application/zip");
        });
        // The routes are all registered before the server starts, so no request can arrive while
        // the table is still being filled.
        server.start();
        destination = folder / "download";
    }
    // Runs before the fixture's members are destroyed, so a handler still held at the gate can
    // return before the server is torn down.
    void TearDown() override { gate.open(); }

    // Downloads and returns every progress report.
    std::vector<Report> download(const std::string& path, Downloading::RedirectTest allow = {},
                                 std::stop_token stop = {}, std::chrono::milliseconds timeout = 60s)
    {
        // The reports reach the caller only when the download succeeds, since an exception
        // discards the vector. The first nullopt is the argument through which the endless test
        // passes a stated size, so downloads made here have none.
        std::vector<Report> reports;
        CurlDownloader(HTTPClient(), timeout)
            .download(server.url(path), destination, std::nullopt, allow,
                      [&](qint64 received, std::optional<qint64> total) { reports.emplace_back(received, total); },
                      std::move(stop), false);
        return reports;
    }

    std::string payload = std::string(3 * 1024 * 1024, 'z');
    // Written on a server thread and read by the test, hence atomic.
    std::atomic<std::size_t> endlessSent = 0;
    // Far past every limit the tests set; the server gives up there.
    std::size_t endlessEnd = std::size_t(256) << 20;
    // Handlers wait on the gate on the server's threads: it must outlive them.
    Gate gate;
    LoopbackServer server;
    TemporaryFolder folder;
    std::filesystem::path destination;
};

TEST_F(CurlDownloaderTest, ReplacesAnExistingFileAndEndsWithTheFileSize)
{
    // The old contents differ from the payload, so the comparison below can only hold if the file
    // was really replaced.
    writeFile(destination, "old archive");
    const std::vector<Report> reports = download("/app.zip");

    EXPECT_EQ(readFile(destination), payload);
    ASSERT_FALSE(reports.empty());
    const qint64 size = qint64(payload.size());
    // The last report must give the full size as both received and total, here 3145728 for each.
    EXPECT_EQ(reports.back(), Report(size, size));
    for (const Report& report : reports)
        EXPECT_EQ(report.second, size) << "the server announced its length";
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"download"}) << "nothing left beside it";
}

TEST_F(CurlDownloaderTest, UnknownLengthIsReportedAsAbsentUntilTheFinalReport)
{
    const std::vector<Report> reports = download("/unsized");
    ASSERT_GE(reports.size(), 1u);
    // Leaves out the last report, which is checked separately below. Adding one to the index,
    // rather than subtracting one from the size, avoids unsigned wraparound, and a single report
    // simply skips the loop.
    for (size_t index = 0; index + 1 < reports.size(); ++index)
        EXPECT_FALSE(reports[index].second.has_value());
    EXPECT_EQ(reports.back(), Report(qint64(payload.size()), qint64(payload.size())));
}

// How each failing answer ends, and that none of them touches the destination.
struct FailureCase {
    const char* name;
    const char* path;
    // Returned for each target the downloader asks about. The loop case allows redirects so that
    // the repetition ends it and not a refusal.
    bool allowRedirects;
    InstallError::Kind mapped; // through InstallError::from with downloadFailed

    // GoogleTest finds this through the argument's type and prints the row's name in messages
    // instead of its raw bytes.
    friend void PrintTo(const FailureCase& row, std::ostream* stream) { *stream << row.name; }
};

class CurlDownloaderFailureTest : public CurlDownloaderTest, public ::testing::WithParamInterface<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Answers, CurlDownloaderFailureTest,
    ::testing::Values(FailureCase{"NotFoundWithABody", "/missing", true, InstallError::downloadFailed},
                      FailureCase{"RedirectRefused", "/away", false, InstallError::downloadFailed},
                      FailureCase{"RedirectLoop", "/loop", true, InstallError::downloadFailed},
                      FailureCase{"CutShort", "/short", true, InstallError::offline}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CurlDownloaderFailureTest, LeavesTheDestinationAlone)
{
    writeFile(destination, "old archive");
    // The exception is kept as a pointer because it has to pass through InstallError::from after
    // the handler has ended.
    std::exception_ptr failure;
    try {
        download(GetParam().path, [&](const QUrl&) { return GetParam().allowRedirects; });
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the download succeeded";
    try {
        // The fallback kind is downloadFailed, yet the cut-off answer must come out as offline, so
        // the mapping has to look at the error itself. Anything other than an InstallError thrown
        // here escapes the test body and fails the test.
        std::rethrow_exception(InstallError::from(failure, InstallError::downloadFailed));
    } catch (const InstallError& error) {
        EXPECT_EQ(error.kind(), GetParam().mapped) << caseName(error.kind());
    }
    EXPECT_EQ(readFile(destination), "old archive");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"download"});
}

// The disk under the download fails its writes: a full one (a tiny file
// system), one over its quota or one failing (the writes made to fail).
struct WriteFailureCase {
    const char* name;
    // The errno value expected inside the URL error. Without a tiny disk it is also the error the
    // writes are made to fail with.
    int error;
    bool tinyDisk;

    friend void PrintTo(const WriteFailureCase& row, std::ostream* stream) { *stream << row.name; }
};

class CurlDownloaderWriteFailureTest : public CurlDownloaderTest,
                                       public ::testing::WithParamInterface<WriteFailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Disks, CurlDownloaderWriteFailureTest,
    ::testing::Values(WriteFailureCase{"Full", ENOSPC, true}, WriteFailureCase{"OverQuota", EDQUOT, false},
                      WriteFailureCase{"Failing", EIO, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CurlDownloaderWriteFailureTest, IsACannotWriteURLErrorThatMapsToDiskFull)
{
    std::unique_ptr<test::Mounted> tinyDisk;
    if (GetParam().tinyDisk) {
        // The payload is 3 MiB and the file system holds 64 KiB, so the writes run out of room by
        // themselves. The holder is a local, so it is released before the fixture's temporary
        // folder, which contains the mount point.
        tinyDisk = test::mountTmpfs(folder / "tiny", "64k");
        if (!tinyDisk)
            GTEST_SKIP() << "needs CAP_SYS_ADMIN to mount a small file system";
        // Without this the download would go to the ordinary temporary folder and succeed.
        destination = tinyDisk->point() / "download";
    }
    const auto run = [&] { download("/app.zip"); };
    std::exception_ptr failure;
    if (GetParam().tinyDisk) {
        try {
            run();
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        failure = test::withFailingWrites(GetParam().error, run);
    }
    ASSERT_TRUE(failure) << "the download succeeded";

    try {
        std::rethrow_exception(failure);
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::cannotWriteToFile);
        try {
            // Does nothing when the error carries no nested exception, and control then reaches
            // the failure on the next line.
            std::rethrow_if_nested(error);
            ADD_FAILURE() << "no system error nested inside";
        } catch (const std::system_error& cause) {
            EXPECT_EQ(cause.code(), std::error_code(GetParam().error, std::generic_category()));
        }
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not a URL error: " << other.what();
    }
    try {
        // The same captured exception is mapped a second time here. All three causes, the I/O
        // error included, must become diskFull although the fallback is downloadFailed.
        std::rethrow_exception(InstallError::from(failure, InstallError::downloadFailed));
    } catch (const InstallError& error) {
        EXPECT_EQ(error.kind(), InstallError::diskFull) << caseName(error.kind());
    }
    // The parent is the mounted file system in the tiny case and the fixture's folder otherwise,
    // so this looks where a partial file would be.
    EXPECT_EQ(folderEntries(destination.parent_path()), std::vector<std::string>{}) << "a partial file was left";
}

TEST_F(CurlDownloaderTest, RedirectRefusalIsADownloadFailureNotAPolicyError)
{
    std::vector<QUrl> asked;
    // The inner handler checks the kind and throws the same exception on, because the macro can
    // judge only its type.
    EXPECT_THROW(
        {
            try {
                download("/away", [&](const QUrl& target) {
                    asked.push_back(target);
                    return false;
                });
            } catch (const InstallError& error) {
                EXPECT_EQ(error.kind(), InstallError::downloadFailed);
                throw;
            }
        },
        InstallError);
    // The callback is asked once, about the redirect's target and not about the address first
    // requested.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().host(), "localhost");
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlDownloaderTest, AllowedRedirectIsFollowed)
{
    download("/moved", [](const QUrl&) { return true; });
    EXPECT_EQ(readFile(destination), payload);
}

TEST_F(CurlDownloaderTest, StallPastTheIdleLimitIsATimeOut)
{
    try {
        // Without further tries: one stall is what this looks at.
        CurlDownloader(HTTPClient(), 1s, CurlDownloader::largestDownload, CurlDownloader::Resuming { .partials = std::nullopt, .pauses = {} })
            .download(server.url("/silent"), destination, std::nullopt, {}, {}, {}, false);
        ADD_FAILURE() << "no error";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::timedOut);
    }
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlDownloaderTest, CancelledWhileWaitingForTheServerEndsAsCancellation)
{
    std::stop_source stop;
    // The async policy forces a separate thread. A deferred call would not start before get(), and
    // waiting for the arrival would block for good.
    auto call = std::async(std::launch::async, [&] { download("/silent", {}, stop.get_token()); });
    // Stopping only after the handler has been reached makes sure the request is under way, so the
    // cancellation meets a client waiting for an answer and not one that has yet to connect.
    gate.waitForArrival();
    stop.request_stop();
    EXPECT_THROW(call.get(), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_TRUE(folderEntries(folder.path()).empty());
}

TEST_F(CurlDownloaderTest, CancelledDuringTheTransferEndsAsCancellation)
{
    writeFile(destination, "old archive");
    std::stop_source stop;
    std::vector<Report> reports;
    CurlDownloader downloader(HTTPClient(), 60s);
    EXPECT_THROW(downloader.download(
                     server.url("/app.zip"), destination, std::nullopt, {},
                     [&](qint64 received, std::optional<qint64>) {
                         // The stop is requested from inside the progress callback once data has
                         // come in, so it falls within the transfer without depending on timing.
                         if (received > 0)
                             stop.request_stop();
                     },
                     stop.get_token(), false),
                 CancellationError);
    EXPECT_EQ(readFile(destination), "old archive");
}

// An endless answer: the catalog's size, when it gives one, or else the
// fixed ceiling, ends it as a failed download.
struct EndlessCase {
    const char* name;
    std::optional<qint64> statedSize;
    qint64 ceiling; // a small one keeps the test quick
    // The client should give up at about this many bytes; the test adds 64 MiB for data already on
    // its way.
    qint64 stopsBy;
};

void PrintTo(const EndlessCase& row, std::ostream* out)
{
    *out << row.name;
}

class CurlDownloaderEndlessTest : public CurlDownloaderTest, public ::testing::WithParamInterface<EndlessCase> { };

// The smaller of the stated size and the ceiling decides. A stated 1000 bytes ends the first case
// long before its ceiling, while a stated 1 GiB does not raise the 8 MiB ceiling in the last. The
// server's offset must therefore stay below 66 MiB in the first case and 72 MiB in the others.
INSTANTIATE_TEST_SUITE_P(Cases, CurlDownloaderEndlessTest,
                         ::testing::Values(EndlessCase{"CatalogSaysAThousandBytes", 1000,
                                                                       CurlDownloader::largestDownload, 2 << 20},
                                           EndlessCase{"CatalogSaysNothing", std::nullopt, 8 << 20, 8 << 20},
                                           EndlessCase{"CatalogSaysMoreThanTheCeiling", qint64(1) << 30,
                                                       8 << 20, 8 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CurlDownloaderEndlessTest, StopsAsAFailedDownload)
{
    // Stays empty when the download returns normally, so the comparison below also catches an
    // endless answer accepted as complete.
    std::optional<InstallError::Kind> failure;
    try {
        CurlDownloader(HTTPClient(), 60s, GetParam().ceiling)
            .download(server.url("/endless"), destination, GetParam().statedSize, {},
                      [](qint64, std::optional<qint64>) {}, {}, false);
    } catch (const InstallError& error) {
        failure = error.kind();
    }

    EXPECT_EQ(failure, InstallError::downloadFailed);
    // What is still in flight when the client hangs up is a few buffers.
    EXPECT_LT(qint64(endlessSent.load()), GetParam().stopsBy + (qint64(64) << 20));
    EXPECT_TRUE(folderEntries(folder.path()).empty()) << "no partial file stays behind";
}

TEST_F(CurlDownloaderTest, MissingFolderFailsWithAFileError)
{
    // The folder "gone" is never created, so the destination cannot be opened for writing.
    destination = folder / "gone" / "download";
    EXPECT_THROW(download("/app.zip"), std::system_error);
}

TEST(ProgressThrottleTest, PassesAtMostOneReportPerTenthOfASecond)
{
    std::chrono::steady_clock::time_point now{};
    // The throttle reads the clock through a reference to the local variable, so each addition
    // below moves its time. Reports are tried at 0, 50, 99, 100, 110 and 200 ms, and those at 0,
    // 100 and 200 pass. Were the interval restarted by the refusal at 110, the one at 200 would
    // come only 90 ms later and be refused.
    ProgressThrottle throttle(CurlDownloader::progressInterval, [&] { return now; });

    EXPECT_TRUE(throttle.admit()) << "the first report always passes";
    now += 50ms;
    EXPECT_FALSE(throttle.admit()) << "50 ms later";
    now += 49ms;
    EXPECT_FALSE(throttle.admit()) << "99 ms after the first";
    now += 1ms;
    EXPECT_TRUE(throttle.admit()) << "100 ms after the first";
    now += 10ms;
    EXPECT_FALSE(throttle.admit()) << "a refused report does not restart the interval";
    now += 90ms;
    EXPECT_TRUE(throttle.admit());
}

} // namespace
