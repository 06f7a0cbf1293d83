/*
 * Drives the downloader against a loopback HTTP server that can drop connections, misreport
 * ranges, swap its archive or answer 404, and checks what is resumed, refetched or thrown away. A
 * test sets the archive and the server's behaviour, runs a download through the fixture, then
 * compares the finished file and digest with the source and the logged request headers with what
 * should have been asked. Kept bytes live in one temporary folder, so a second downloader built
 * over it acts as the next run. The last test works on the store of kept bytes directly, with no
 * server.
 */
#include "install/CurlDownloader.h"

#include "base/CancellationError.h"
#include "catalog/URLError.h"
#include "install/InstallError.h"

#include "support/LoopbackServer.h"
#include "support/TemporaryFolder.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>

using namespace pallwick;
using namespace std::chrono_literals;
using pallwick::test::LoopbackServer;
using pallwick::test::TemporaryFolder;

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing download fails the comparison
// instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Different bytes at every offset, so a splice at the wrong place shows.
std::string archiveBytes(std::size_t size, char seed)
{
    // The generator's arithmetic wraps at 32 bits, which is well defined for unsigned values. The
    // top byte is taken because the low bits of such a generator repeat after short cycles.
    std::string bytes(size, '\0');
    std::uint32_t state = std::uint32_t(seed) * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// Serves one archive the way a real server does: ranges and a validator when
// told, If-Range honoured, and a connection that drops partway through the
// first answers when told. Counts every body byte it sends.
class ArchiveServer {
public:
    struct Behaviour {
        // When false, the validator headers are withheld too, whatever etag and dated say.
        bool ranges = true;
        // Sent as ETag when set; else Last-Modified when `dated`.
        std::string etag = "\"v1\"";
        bool dated = false;
        // The first this many answers stop after this share of the archive.
        int drops = 1;
        // A share of the whole archive, not of one answer: a resumed answer that starts at this
        // point sends nothing before it drops.
        double dropAt = 0.4;
        // Answers a range with a part that starts elsewhere.
        bool wrongContentRange = false;
        bool missing = false;
    };

    ArchiveServer()
    {
        server.server().Get("/app.zip", [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        });
        server.start();
    }

    // Swaps the archive and behaviour under one lock, so a request sees a matching pair. The
    // counters and header logs carry on, so drops is measured against all answers since the server
    // was built.
    void set(std::string bytes, Behaviour behaviour)
    {
        const std::lock_guard lock(mutex);
        archive = std::move(bytes);
        how = behaviour;
    }

    QUrl url() const { return server.url("/app.zip"); }

    // The Range and If-Range fields of each request so far, in order.
    std::vector<std::string> rangesAsked() const
    {
        const std::lock_guard lock(mutex);
        return ranges;
    }
    std::vector<std::string> ifRangesAsked() const
    {
        const std::lock_guard lock(mutex);
        return ifRanges;
    }

    // Atomic because the tests read these while a server thread is still answering.
    std::atomic<std::int64_t> sent = 0;
    std::atomic<int> answers = 0;

private:
    void serve(const httplib::Request& request, httplib::Response& response)
    {
        // The ranges are this handler's to answer, as a real server's are.
        const_cast<httplib::Request&>(request).ranges.clear();
        // Copied under the lock so that the slow sending below neither holds it nor sees a later
        // set().
        std::string bytes;
        Behaviour behaviour;
        bool drop = false;
        {
            const std::lock_guard lock(mutex);
            bytes = archive;
            behaviour = how;
            // Decided before the count goes up: with drops = 1 the first answer compares 0 < 1 and
            // drops, the second compares 1 < 1 and runs to the end.
            drop = answers < behaviour.drops;
            // An absent header is logged as an empty string, which keeps both logs in step with
            // the order of requests.
            ranges.push_back(request.get_header_value("Range"));
            ifRanges.push_back(request.get_header_value("If-Range"));
        }
        // Raised only after the copies and logs are made, so a test that sees the count move knows
        // this request is already bound to the old archive and behaviour.
        ++answers;
        if (behaviour.missing) {
            response.status = 404;
            response.set_content("not here", "text/plain");
            return;
        }
        // What If-Range has to equal for a part to be served. A stale one leaves first at 0 and
        // the whole archive goes out as a plain answer.
        const std::string validator = behaviour.etag.empty() ? "Fri, 18 Dec 2026 08:00:00 GMT" : behaviour.etag;
        if (behaviour.ranges) {
            response.set_header("Accept-Ranges", "bytes");
            if (!behaviour.etag.empty())
                response.set_header("ETag", behaviour.etag);
            else if (behaviour.dated)
                response.set_header("Last-Modified", validator);
        }
        std::size_t first = 0;
        const std::string range = request.get_header_value("Range");
        const std::string ifRange = request.get_header_value("If-Range");
        // Only the open-ended form is honoured, such as "bytes=1677721-", where the number parse
        // below stops at the dash.
        if (behaviour.ranges && range.starts_with("bytes=") && range.ends_with("-")
            && (ifRange.empty() || ifRange == validator)) {
            first = std::stoull(range.substr(6));
            // Only the header lies: the body still starts at first. For a request from 1677721 the
            // stated start is 838860.
            const std::size_t stated = behaviour.wrongContentRange ? first / 2 : first;
            response.status = 206;
            response.set_header("Content-Range",
                "bytes " + std::to_string(stated) + "-" + std::to_string(bytes.size() - 1) + "/"
                    + std::to_string(bytes.size()));
        }
        // The full remaining length is announced even when the answer will be cut, so the client
        // can tell that bytes are missing.
        const std::size_t length = bytes.size() - first;
        const std::size_t cut = drop ? std::size_t(double(bytes.size()) * behaviour.dropAt) : bytes.size();
        // The provider runs after this handler has returned, so it holds its own copies. Its
        // offset counts from the start of this answer and first is added to get the place in the
        // archive, where cut is measured. Returning false ends the connection early.
        response.set_content_provider(length, "application/zip",
            [this, bytes, first, cut](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
                const std::size_t at = first + offset;
                if (at >= cut)
                    return false; // the connection drops here
                // Pieces stay at or below 64 KiB and stop exactly at cut, so the number of bytes
                // sent before a drop is predictable.
                const std::size_t count = std::min({ wanted, std::size_t(64 * 1024), cut - at });
                sent += std::int64_t(count);
                return sink.write(bytes.data() + at, count);
            });
    }

    mutable std::mutex mutex;
    std::string archive;
    Behaviour how;
    std::vector<std::string> ranges;
    std::vector<std::string> ifRanges;
    // Declared last, so it is destroyed before the mutex and logs its handler uses.
    LoopbackServer server;
};

using Report = std::pair<qint64, std::optional<qint64>>;

class ResumedDownloadTest : public ::testing::Test {
protected:
    // Pauses are the waits between tries: the default two allow three tries, an empty list allows
    // one. Nothing but the partials folder links one downloader to the next.
    CurlDownloader downloader(std::vector<std::chrono::milliseconds> pauses = { 10ms, 10ms })
    {
        return CurlDownloader(HTTPClient(), 5s, CurlDownloader::largestDownload,
            CurlDownloader::Resuming { .partials = PartialDownloads(partials), .pauses = std::move(pauses) });
    }

    // Clears the reports first, so they describe only the latest call.
    Downloading::Result download(const CurlDownloader& with, std::stop_token stop = {})
    {
        reports.clear();
        return with.download(
            server.url(), destination, std::nullopt, {},
            [&](qint64 received, std::optional<qint64> total) { reports.emplace_back(received, total); },
            std::move(stop), true);
    }

    static QByteArray sha256(const std::string& bytes)
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
    }

    // The folder may not exist before the first download, and iterating a missing directory would
    // throw.
    std::vector<fs::path> kept() const
    {
        std::vector<fs::path> names;
        if (fs::exists(partials))
            for (const auto& entry : fs::directory_iterator(partials))
                names.push_back(entry.path());
        return names;
    }

    // Must come before the two paths, which are built from it in declaration order.
    TemporaryFolder folder;
    fs::path partials = folder / "cache" / "partial-downloads";
    fs::path destination = folder / "download";
    ArchiveServer server;
    std::vector<Report> reports;
    // 4194304 bytes, so the default drop at 0.4 falls at byte 1677721.
    const std::string archive = archiveBytes(4 << 20, 'a');
};

TEST_F(ResumedDownloadTest, DroppedWithRangesResumesAndKeepsTheBytesItHas)
{
    server.set(archive, {});
    const Downloading::Result result = download(downloader());

    EXPECT_EQ(readFile(destination), archive);
    EXPECT_EQ(result.size, qint64(archive.size()));
    EXPECT_EQ(result.sha256, sha256(archive)) << "the digest covers the bytes of both answers";
    ASSERT_EQ(server.answers.load(), 2);
    EXPECT_EQ(server.rangesAsked().at(1), "bytes=" + std::to_string(std::size_t(archive.size() * 0.4)) + "-");
    EXPECT_EQ(server.ifRangesAsked().at(1), "\"v1\"");
    // What was in flight when the connection dropped is all that is sent twice.
    EXPECT_LT(server.sent.load(), qint64(archive.size()) * 11 / 10);
    EXPECT_TRUE(kept().empty()) << "a finished download is not kept";
}

TEST_F(ResumedDownloadTest, ProgressCountsTheBytesAlreadyHeld)
{
    server.set(archive, {});
    download(downloader());
    const qint64 size = qint64(archive.size());
    ASSERT_FALSE(reports.empty());
    qint64 previous = 0;
    for (const Report& report : reports) {
        // The second answer's own length is only 2516583, so the total has to include the bytes
        // already held.
        EXPECT_EQ(report.second, size) << "always out of the whole archive";
        EXPECT_GE(report.first, previous) << "never goes back when the rest is asked for";
        previous = report.first;
    }
    EXPECT_EQ(reports.back(), Report(size, size));
}

TEST_F(ResumedDownloadTest, DroppedWithLastModifiedResumesToo)
{
    server.set(archive, { .etag = "", .dated = true });
    download(downloader());
    EXPECT_EQ(readFile(destination), archive);
    ASSERT_EQ(server.answers.load(), 2);
    EXPECT_EQ(server.ifRangesAsked().at(1), "Fri, 18 Dec 2026 08:00:00 GMT");
}

TEST_F(ResumedDownloadTest, DroppedWithoutRangesStartsAgainFromZero)
{
    server.set(archive, { .ranges = false });
    const Downloading::Result result = download(downloader());

    EXPECT_EQ(readFile(destination), archive);
    EXPECT_EQ(result.sha256, sha256(archive));
    ASSERT_EQ(server.answers.load(), 2);
    EXPECT_EQ(server.rangesAsked().at(1), "") << "nothing to resume against";
}

TEST_F(ResumedDownloadTest, AChangedArchiveIsTakenWholeNeverSpliced)
{
    server.set(archive, {});
    const std::string changed = archiveBytes(archive.size() + 1000, 'b');
    // The first answer drops; the archive changes before the second.
    CurlDownloader first = downloader({ 300ms, 10ms });
    // The async policy matters: a deferred call would not start until get(), and the wait below
    // would never end.
    auto call = std::async(std::launch::async, [&] { return download(first); });
    while (server.answers.load() < 1)
        std::this_thread::sleep_for(5ms);
    server.set(changed, { .etag = "\"v2\"", .drops = 0 });
    const Downloading::Result result = call.get();

    EXPECT_EQ(readFile(destination), changed);
    EXPECT_EQ(result.sha256, sha256(changed));
    EXPECT_EQ(server.ifRangesAsked().at(1), "\"v1\"") << "the rest was asked for only if unchanged";
}

// Three answers are expected: the dropped one, the part with the wrong start, and a whole one
// asked for without a Range.
TEST_F(ResumedDownloadTest, APartThatDoesNotContinueIsRefused)
{
    server.set(archive, { .wrongContentRange = true });
    const Downloading::Result result = download(downloader());

    EXPECT_EQ(readFile(destination), archive) << "what was held went, and all of it came anew";
    EXPECT_EQ(result.sha256, sha256(archive));
    ASSERT_EQ(server.answers.load(), 3);
    EXPECT_NE(server.rangesAsked().at(1), "");
    EXPECT_EQ(server.rangesAsked().at(2), "") << "after a refused part, the next try asks for everything";
}

// The first answer stops at byte 1677721. Both retries ask from there, which is already the cut,
// so they add nothing and the held size stays the same.
TEST_F(ResumedDownloadTest, GivesUpAfterTwoMoreTriesAndKeepsTheBytesForTheNextRun)
{
    server.set(archive, { .drops = 10 });
    try {
        download(downloader());
        ADD_FAILURE() << "the download succeeded";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::networkConnectionLost);
    }
    EXPECT_EQ(server.answers.load(), 3) << "the first try and two more";
    EXPECT_FALSE(fs::exists(destination));
    ASSERT_EQ(kept().size(), 2u) << "the bytes and what is known of them";

    // The next run: the server is well again, and only the rest is fetched.
    server.set(archive, { .drops = 0 });
    // The counter is never reset, so the next run is measured from here.
    const std::int64_t before = server.sent.load();
    const Downloading::Result result = download(downloader());
    EXPECT_EQ(readFile(destination), archive);
    EXPECT_EQ(result.sha256, sha256(archive)) << "the kept bytes count in the digest";
    EXPECT_EQ(server.sent.load() - before, qint64(archive.size()) - qint64(archive.size() * 0.4));
    EXPECT_TRUE(kept().empty());
}

TEST_F(ResumedDownloadTest, AnInterruptedRunIsResumedByTheNextRunAfterTheValidatorIsChecked)
{
    // The run ends midway (cancelled here, as a killed run ends without a
    // word): what it wrote stays on disk with its link and validator.
    server.set(archive, { .drops = 1, .dropAt = 0.5 });
    std::stop_source stop;
    // Long enough that the stop request arrives while the run is still waiting to retry.
    CurlDownloader first = downloader({ 10s });
    auto call = std::async(std::launch::async, [&] { return download(first, stop.get_token()); });
    const auto heldSize = [&] {
        for (const fs::path& path : kept())
            if (path.extension() == ".part")
                return fs::file_size(path);
        return std::uintmax_t(0);
    };
    // The server cuts at exactly half, 2097152 bytes, so reaching that size means all that the
    // first answer delivers is on disk.
    while (heldSize() < archive.size() / 2)
        std::this_thread::sleep_for(5ms);
    stop.request_stop();
    EXPECT_THROW(call.get(), CancellationError) << "stopped during the pause";
    EXPECT_EQ(kept().size(), 2u);
    struct stat status { };
    ASSERT_EQ(::stat(partials.c_str(), &status), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "private to the user";

    server.set(archive, { .drops = 0 });
    download(downloader());
    EXPECT_EQ(readFile(destination), archive);
    EXPECT_EQ(server.ifRangesAsked().back(), "\"v1\"");
    EXPECT_EQ(server.rangesAsked().back(), "bytes=" + std::to_string(archive.size() / 2) + "-");
    for (const Report& report : reports) {
        EXPECT_GE(report.first, qint64(archive.size() / 2)) << "progress counts what was kept";
        EXPECT_EQ(report.second, qint64(archive.size()));
    }
}

TEST_F(ResumedDownloadTest, AFailingAnswerDropsWhatWasKept)
{
    server.set(archive, { .drops = 10 });
    // With no pauses the single dropped try fails at once and leaves its bytes behind for the
    // second half of the test.
    EXPECT_THROW(download(downloader({})), URLError);
    ASSERT_FALSE(kept().empty());

    // The archive is gone from the server: so is what was kept of it.
    server.set(archive, { .drops = 0, .missing = true });
    // A different error type from the dropped connection above: the server did answer, but with a
    // 404.
    EXPECT_THROW(download(downloader({})), InstallError);
    EXPECT_TRUE(kept().empty());
    EXPECT_FALSE(fs::exists(destination));
}

// The two-hour-old entry goes by age. The other two hold 1200 bytes against a ceiling of 1000, so
// the older goes too, and the 600 left fit.
TEST(PartialDownloadsTest, OldAndSurplusPartialsArePruned)
{
    TemporaryFolder folder;
    const fs::path where = folder / "partials";
    PartialDownloads store(where, { .ceiling = 1000, .age = std::chrono::hours(1) });
    const auto make = [&](const char* link, std::size_t size) {
        std::optional<PartialDownloads::Entry> entry = store.open(QUrl(QString::fromLatin1(link)));
        EXPECT_TRUE(entry);
        entry->describe(PartialDownloads::Validator { "ETag", "\"x\"" }, qint64(size));
        const std::string bytes(size, 'x');
        EXPECT_EQ(::write(entry->descriptor(), bytes.data(), bytes.size()), ssize_t(size));
        const fs::path path = entry->path();
        entry->keep();
        return path;
    };
    const fs::path old = make("https://example.com/old.zip", 100);
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(2));
    const fs::path older = make("https://example.com/a.zip", 600);
    // Set back explicitly so the order of the two does not hang on how finely the file system
    // records times.
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    const fs::path newer = make("https://example.com/b.zip", 600);

    store.prune();
    EXPECT_FALSE(fs::exists(old)) << "past the age limit";
    EXPECT_FALSE(fs::exists(older)) << "the oldest goes while the ceiling is passed";
    EXPECT_TRUE(fs::exists(newer));
    // The description stored beside the bytes has to go with them.
    EXPECT_FALSE(fs::exists(fs::path(old).replace_extension(".json")));

    // Another link's bytes are never taken for this one.
    std::optional<PartialDownloads::Entry> other = store.open(QUrl("https://example.com/c.zip"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->validator());
    struct stat status { };
    ASSERT_EQ(::fstat(other->descriptor(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
}

} // namespace
