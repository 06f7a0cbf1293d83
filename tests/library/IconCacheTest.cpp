/*
 * Exercises an icon cache against a local HTTP server and a temporary folder, checking what is
 * shown, what is stored and how many requests went out. A test puts bytes on the server or
 * straight into the cache folder, asks for an image, gets nothing at first, and then lets Qt
 * events run until the arrival count rises. A fetch that brings no icon raises no count, so those
 * tests watch the server's request numbers instead. The parameterised suites send body sizes,
 * declared dimensions and encodings down the same path.
 */
#include "library/IconCache.h"

#include "support/FifoWatch.h"
#include "support/LoopbackServer.h"
#include "support/PictureBytes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>

using namespace pallwick;
using namespace pallwick::test;
namespace fs = std::filesystem;

namespace {

std::string png(QColor colour, int side = 4)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return encoded(image, "png");
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Serves icons by path and counts the requests for each.
class IconServer {
public:
    // One catch-all handler answers GET requests. It counts a request before looking for a body,
    // so a path that ends in 404 is counted too, which the tests of failed fetches need. A body
    // goes out as image/png whatever it holds, so the content type tells the cache nothing about
    // text or JPEG bytes.
    IconServer()
    {
        m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            ++m_requests[request.path];
            const auto found = m_bodies.find(request.path);
            if (found == m_bodies.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "image/png");
        });
        m_server.start();
    }

    void put(const std::string& path, std::string body)
    {
        // The handler reads this map on a server thread while the test runs, so the body is
        // swapped under the mutex.
        std::lock_guard lock(m_mutex);
        m_bodies[path] = std::move(body);
    }
    int requests(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        // operator[] adds a zero entry for a path nobody has asked for; it leaves the sum in
        // allRequests() unchanged.
        return m_requests[path];
    }
    int allRequests()
    {
        std::lock_guard lock(m_mutex);
        int total = 0;
        for (const auto& [path, count] : m_requests)
            total += count;
        return total;
    }
    QUrl url(const std::string& path) const { return m_server.url(path); }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_bodies;
    std::map<std::string, int> m_requests;
    // Declared last and so destroyed first: the mutex and the maps that its handler uses outlive
    // it.
    LoopbackServer m_server;
};

class IconCacheTest : public ::testing::Test {
protected:
    IconCacheTest() { qtApplication(); }

    // A catalog overridden to the loopback server, so plain http links count.
    IconCache& makeCache()
    {
        const URLPolicy policy { CatalogLocation { server.url("/catalog.json"), true } };
        // The new cache is built before the old one is destroyed by the assignment. A reference
        // from an earlier call dangles afterwards, but the files in the folder stay for the new
        // cache to find.
        cache = std::make_unique<IconCache>(folder / "icons", policy, HTTPClient(), std::chrono::seconds(60));
        return *cache;
    }

    // A cache with its folder made, over a server that holds a red tally.png:
    // the test puts what it likes where that icon's file goes.
    IconCache& cacheOfRedTally()
    {
        server.put("/tally.png", png(Qt::red));
        IconCache& icons = makeCache();
        fs::create_directories(icons.directory());
        return icons;
    }

    bool arrives(IconCache& icons, int count)
    {
        // The count is a running total for this cache, not the arrivals since the call: with one
        // icon already in, a wait for 1 is over at once.
        return deliverUntil([&] { return icons.arrivals() >= count; });
    }

    // The first icon arrives, and the one at `link` is shown at `size`.
    void expectArrivesAt(IconCache& icons, const QUrl& link, QSize size)
    {
        // A fatal failure leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(arrives(icons, 1));
        const std::optional<QImage> image = icons.image(link);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), size);
    }

    // Waits for a fetch that brings no icon: the server has answered and
    // the cache has forgotten the link again.
    void waitForFailedFetch(IconCache& icons, const QUrl& link, const std::string& path, int requests)
    {
        ASSERT_TRUE(deliverUntil([&] { return server.requests(path) >= requests; }));
        // The answer is handed back to the main thread after the request;
        // asking again once it is there starts the next fetch.
        ASSERT_TRUE(deliverUntil([&] {
            // While the first fetch is unfinished, asking again starts no second one, so the loop
            // may ask as often as it likes. Once the link is forgotten the next ask downloads
            // again: with `requests` = 1 the count goes to 2, which proves that the failure was
            // dealt with. That second fetch may still be under way when the helper returns.
            icons.image(link);
            return server.requests(path) >= requests + 1;
        }));
    }

    TemporaryFolder folder;
    IconServer server;
    // Declared last, so it goes first, while the server it may be fetching from and the folder it
    // writes to still exist.
    std::unique_ptr<IconCache> cache;
};

// The name is checked by shape and then against a digest computed here from the same text. The
// last line asks again with a fresh QUrl, because a file stored earlier can be found again only if
// the name depends on the link alone.
TEST_F(IconCacheTest, FileNameIsTheFirst24HexDigitsOfTheLinksDigest)
{
    const QString name
        = IconCache::fileName(QUrl(QStringLiteral("https://pallwick.example/icons/tally.png")));
    EXPECT_TRUE(std::regex_match(name.toStdString(), std::regex("[0-9a-f]{24}\\.png")));
    // SHA-256("https://pallwick.example/icons/tally.png"), first 12 bytes.
    const QByteArray digest
        = QCryptographicHash::hash("https://pallwick.example/icons/tally.png", QCryptographicHash::Sha256);
    EXPECT_EQ(name, QString::fromLatin1(digest.toHex().left(24)) + QStringLiteral(".png"));
    EXPECT_EQ(name, IconCache::fileName(QUrl(QStringLiteral("https://pallwick.example/icons/tally.png"))));
}

// The links differ in letter case, query, scheme or one missing letter. A set keeps equal names
// once, so two links sharing a file would leave 4 names for 5 links.
TEST_F(IconCacheTest, LinksDifferingInAnyCharacterGetDifferentFiles)
{
    const std::vector<QString> links {
        QStringLiteral("https://pallwick.example/icons/tally.png"),
        QStringLiteral("https://pallwick.example/icons/Tally.png"),
        QStringLiteral("https://pallwick.example/icons/tally.png?v=2"),
        QStringLiteral("http://pallwick.example/icons/tally.png"),
        QStringLiteral("https://pallwick.example/icons/tally.pn"),
    };
    std::set<QString> names;
    for (const QString& link : links)
        names.insert(IconCache::fileName(QUrl(link)));
    EXPECT_EQ(names.size(), links.size());
}

TEST_F(IconCacheTest, TwoAsksForAMissingIconCauseOneDownload)
{
    server.put("/tally.png", png(Qt::red));
    IconCache& icons = makeCache();
    QSignalSpy arrivals(&icons, &IconCache::arrivalsChanged);
    const QUrl link = server.url("/tally.png");

    // No events are delivered between the two asks, so the second comes before the cache can have
    // learnt of any answer. The request count below rules out a second download, the spy a second
    // notification.
    EXPECT_FALSE(icons.image(link));
    EXPECT_FALSE(icons.image(link));
    ASSERT_TRUE(arrives(icons, 1));

    EXPECT_EQ(server.requests("/tally.png"), 1);
    EXPECT_EQ(arrivals.count(), 1);
    const std::optional<QImage> image = icons.image(link);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(readFile(icons.file(link)), png(Qt::red)) << "the bytes are kept as the server sent them";
}

TEST_F(IconCacheTest, ACachedFileIsUsedWithoutTheNetwork)
{
    const QUrl link = server.url("/tally.png");
    {
        // This first cache serves to learn the folder and the file's name. The block ends the
        // reference's life, since the makeCache() below replaces the cache it refers to.
        IconCache& icons = makeCache();
        fs::create_directories(icons.directory());
        std::ofstream(icons.file(link), std::ios::binary) << png(Qt::blue);
    }
    IconCache& icons = makeCache();
    EXPECT_FALSE(icons.image(link)) << "the file is read and decoded off the main thread";
    ASSERT_TRUE(arrives(icons, 1));
    const std::optional<QImage> image = icons.image(link);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::blue));
    // The server holds no body for this link, but even a request answered with 404 would be
    // counted here.
    EXPECT_EQ(server.allRequests(), 0);
}

TEST_F(IconCacheTest, ALinkRefusedByThePolicyIsNeverRequested)
{
    server.put("/tally.png", png(Qt::red));
    // Built by hand, because the override in makeCache() would let the loopback link through.
    cache = std::make_unique<IconCache>(folder / "icons",
        URLPolicy {
            CatalogLocation { QUrl(QStringLiteral("https://pallwick.example/catalog.json")), false } },
        HTTPClient(), std::chrono::seconds(60));
    const QUrl link = server.url("/tally.png"); // plain http without a local override
    EXPECT_FALSE(cache->image(link));
    // There is no event to wait for when nothing should happen, so what is pending is delivered
    // before asking again.
    deliverPending();
    EXPECT_FALSE(cache->image(link));
    EXPECT_FALSE(cache->image(std::nullopt));
    EXPECT_EQ(server.allRequests(), 0);
    EXPECT_EQ(cache->arrivals(), 0);
}

TEST_F(IconCacheTest, AMissingIconLeavesNothingAndIsTriedAgain)
{
    IconCache& icons = makeCache();
    const QUrl link = server.url("/missing.png");
    EXPECT_FALSE(icons.image(link));
    // The helper itself checks the retry: it succeeds only when a second request for the missing
    // path has been counted.
    waitForFailedFetch(icons, link, "/missing.png", 1);
    EXPECT_FALSE(fs::exists(icons.file(link)));
    EXPECT_EQ(icons.arrivals(), 0);
}

struct SizeCase {
    const char* name;
    std::size_t size;
    bool accepted;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(const SizeCase& row, std::ostream* stream) { *stream << row.name; }
};

class IconSizeTest : public IconCacheTest, public ::testing::WithParamInterface<SizeCase> { };

// Both bodies begin with the same valid green PNG, so size alone decides. At 4'999'999 bytes the
// icon arrives and the file is stored in full, padding included; at 5'000'000 there is neither an
// arrival nor a file.
TEST_P(IconSizeTest, BodiesOfFiveMillionBytesOrMoreAreDropped)
{
    std::string body = png(Qt::green);
    body.resize(GetParam().size, '\0'); // a decoder stops at the image's end
    server.put("/big.png", body);
    IconCache& icons = makeCache();
    const QUrl link = server.url("/big.png");
    EXPECT_FALSE(icons.image(link));
    if (GetParam().accepted) {
        ASSERT_TRUE(arrives(icons, 1));
        EXPECT_TRUE(icons.image(link));
        EXPECT_EQ(fs::file_size(icons.file(link)), GetParam().size);
    } else {
        waitForFailedFetch(icons, link, "/big.png", 1);
        EXPECT_EQ(icons.arrivals(), 0);
        EXPECT_FALSE(fs::exists(icons.file(link)));
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, IconSizeTest,
    ::testing::Values(SizeCase { "justUnder", 4'999'999, true }, SizeCase { "atTheLimit", 5'000'000, false }),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(IconCacheTest, ACachedFileThatIsNoImageIsFetchedAgainAndOverwritten)
{
    IconCache& icons = cacheOfRedTally();
    const QUrl link = server.url("/tally.png");
    std::ofstream(icons.file(link), std::ios::binary) << "not an image";

    EXPECT_FALSE(icons.image(link));
    ASSERT_TRUE(arrives(icons, 1));
    // The file is read right after the arrival, so the cache has to write it before it counts the
    // icon.
    EXPECT_EQ(readFile(icons.file(link)), png(Qt::red));
}

TEST_F(IconCacheTest, AnIconThatCannotBeWrittenIsStillShown)
{
    server.put("/tally.png", png(Qt::red));
    // The icon folder's place is taken by a file.
    std::ofstream(folder / "icons") << "in the way";
    IconCache& icons = makeCache();
    const QUrl link = server.url("/tally.png");
    EXPECT_FALSE(icons.image(link));
    ASSERT_TRUE(arrives(icons, 1));
    // With nothing stored on disk, this image can come only from what the cache holds in memory.
    EXPECT_TRUE(icons.image(link));
}

TEST_F(IconCacheTest, BytesThatAreNoImageArriveAsNothing)
{
    // The answer is a 200 labelled image/png, so the fault shows only in decoding. The result is
    // the same as for a 404: no arrival, no file, and a link that can be tried again.
    server.put("/junk.png", "just text");
    IconCache& icons = makeCache();
    const QUrl link = server.url("/junk.png");
    EXPECT_FALSE(icons.image(link));
    waitForFailedFetch(icons, link, "/junk.png", 1);
    EXPECT_EQ(icons.arrivals(), 0);
    EXPECT_FALSE(fs::exists(icons.file(link)));
}

// Pictures by the size their header declares: kept only as shown, or never
// decoded at all past the ceiling.
struct DimensionCase {
    const char* name;
    QSize declared;
    // The size shown, or nothing where the picture is refused. The longer side comes down to 256
    // and the proportions stay: 2048 x 512 is divided by 8 and gives 256 x 64.
    std::optional<QSize> kept;

    friend void PrintTo(const DimensionCase& row, std::ostream* stream) { *stream << row.name; }
};

class IconDimensionTest : public IconCacheTest, public ::testing::WithParamInterface<DimensionCase> { };

TEST_P(IconDimensionTest, FromTheNetwork)
{
    const std::string body = monochromePng(GetParam().declared);
    server.put("/icon.png", body);
    IconCache& icons = makeCache();
    const QUrl link = server.url("/icon.png");
    EXPECT_FALSE(icons.image(link));
    if (const std::optional<QSize> kept = GetParam().kept) {
        ASSERT_NO_FATAL_FAILURE(expectArrivesAt(icons, link, *kept));
        EXPECT_EQ(readFile(icons.file(link)), body) << "the cache folder keeps the bytes as sent";
    } else {
        waitForFailedFetch(icons, link, "/icon.png", 1);
        EXPECT_EQ(icons.arrivals(), 0);
        EXPECT_FALSE(fs::exists(icons.file(link)));
    }
}

TEST_P(IconDimensionTest, FromTheCacheFolder)
{
    IconCache& icons = makeCache();
    const QUrl link = server.url("/icon.png"); // the server has none
    fs::create_directories(icons.directory());
    // The limits hold for files already on disk as well, so they cannot be enforced in the
    // download alone.
    std::ofstream(icons.file(link), std::ios::binary) << monochromePng(GetParam().declared);
    EXPECT_FALSE(icons.image(link));
    if (const std::optional<QSize> kept = GetParam().kept) {
        ASSERT_NO_FATAL_FAILURE(expectArrivesAt(icons, link, *kept));
        EXPECT_EQ(server.allRequests(), 0);
    } else {
        // Refused, the file is as good as none: the link is fetched instead.
        waitForFailedFetch(icons, link, "/icon.png", 1);
        // The server has nothing for the link either, so after the refused file the fetch fails
        // too and no image is left to show.
        EXPECT_EQ(icons.arrivals(), 0);
        EXPECT_FALSE(icons.image(link));
    }
}

// Squares pass at 2048 and fail at 2049. The 4096 x 16 picture has just 65,536 pixels against
// 4,194,304 for 2048 x 2048 and is still refused, so the length of a side counts and not the area
// alone.
INSTANTIATE_TEST_SUITE_P(Declared, IconDimensionTest,
    ::testing::Values(DimensionCase { "large", { 1024, 1024 }, QSize(256, 256) },
        DimensionCase { "wide", { 2048, 512 }, QSize(256, 64) },
        DimensionCase { "atTheCeiling", { 2048, 2048 }, QSize(256, 256) },
        DimensionCase { "pastTheCeiling", { 2049, 2049 }, std::nullopt },
        DimensionCase { "pastTheCeilingOneWay", { 4096, 16 }, std::nullopt },
        DimensionCase { "bomb", { 5790, 5790 }, std::nullopt }),
    [](const ::testing::TestParamInfo<DimensionCase>& info) { return std::string(info.param.name); });

// Catalogs serve PNG or JPEG; no other decoder ever sees an icon's bytes.
struct FormatCase {
    const char* name;
    const char* format;
    bool accepted;

    friend void PrintTo(const FormatCase& row, std::ostream* stream) { *stream << row.name; }
};

class IconFormatTest : public IconCacheTest, public ::testing::WithParamInterface<FormatCase> { };

TEST_P(IconFormatTest, OnlyCatalogFormatsAreDecoded)
{
    // The link ends in .png and the server says image/png in all rows, so only the bytes tell the
    // formats apart; the JPEG row arrives in spite of both labels. At 512 x 512 an accepted
    // picture must also come out scaled to 256.
    const std::string body = filled({ 512, 512 }, Qt::red, GetParam().format);
    server.put("/icon.png", body);
    IconCache& icons = makeCache();
    const QUrl link = server.url("/icon.png");
    EXPECT_FALSE(icons.image(link));
    if (GetParam().accepted) {
        ASSERT_NO_FATAL_FAILURE(expectArrivesAt(icons, link, QSize(256, 256)));
        EXPECT_EQ(readFile(icons.file(link)), body);
    } else {
        waitForFailedFetch(icons, link, "/icon.png", 1);
        EXPECT_EQ(icons.arrivals(), 0);
        EXPECT_FALSE(fs::exists(icons.file(link)));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, IconFormatTest,
    ::testing::Values(FormatCase { "png", "png", true }, FormatCase { "jpeg", "jpeg", true },
        FormatCase { "webp", "webp", false }, FormatCase { "tiff", "tiff", false },
        FormatCase { "bmp", "bmp", false }),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(IconCacheTest, APipeInPlaceOfTheCacheFileIsNeverWaitedOn)
{
    IconCache& icons = cacheOfRedTally();
    const QUrl link = server.url("/tally.png");
    // Opening a pipe for reading normally blocks until a writer turns up, so a cache that simply
    // opened whatever lies at this path would hang here.
    ASSERT_EQ(::mkfifo(icons.file(link).c_str(), 0600), 0);
    FifoWatch watch(icons.file(link));

    EXPECT_FALSE(icons.image(link));
    ASSERT_TRUE(arrives(icons, 1));
    EXPECT_FALSE(watch.tripped()) << "the read waited for a writer to the pipe";
    EXPECT_EQ(server.requests("/tally.png"), 1) << "a pipe is no cache file";
    // This read also needs the pipe to be gone, as it would itself wait on one.
    EXPECT_EQ(readFile(icons.file(link)), png(Qt::red)) << "the fetched icon takes the pipe's place";
}

} // namespace
