/*
 * Builds a small app bundle on disk, asks the icon provider for its icon at 112 by 112 pixels, and
 * checks either the colour drawn or the refusal. Each row of the table names an icon file and
 * makes its bytes, which the test writes beside an Info.plist that points to them. The fixture
 * owns the folder and the icon cache the provider is built on.
 */
#include "ui/applist/AppIconProvider.h"

#include "base/Paths.h"
#include "catalog/HTTPClient.h"
#include "catalog/URLPolicy.h"
#include "library/IconCache.h"

#include "support/PictureBytes.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"

#include <QImage>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace pallwick;
using namespace pallwick::test;
namespace fs = std::filesystem;

namespace {

std::string bigEndian(quint32 value)
{
    // qToBigEndian writes four bytes into the buffer it is given, so the string has its full
    // length beforehand. 136 becomes 00 00 00 88.
    std::string bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// An ICNS file of the given entries (type, data), as iconutil lays it out.
std::string icns(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Each length counts its own header of eight bytes, four of type and four of length: 100 bytes
    // of data are entered as 108, and a file of that one entry as 116.
    std::string body;
    for (const auto& [type, data] : entries)
        body += type + bigEndian(quint32(8 + data.size())) + data;
    return "icns" + bigEndian(quint32(8 + body.size())) + body;
}

struct BundleIconCase {
    const char* name;
    // The icon file's name in Contents/Resources, as CFBundleIconFile names it.
    const char* file;
    // A function, so the picture is made when its test runs and not while the table is being set
    // up.
    std::string (*bytes)();
    // The colour drawn, or nothing when the icon is refused.
    std::optional<QColor> shown;

    friend void PrintTo(const BundleIconCase& row, std::ostream* stream) { *stream << row.name; }
};

class BundleIconTest : public ::testing::TestWithParam<BundleIconCase> {
protected:
    BundleIconTest() { qtApplication(); }

    // Declared before the cache, whose folder lies inside it, so it is built first and removed
    // last.
    TemporaryFolder folder;
    IconCache icons { folder / "icons",
        URLPolicy {
            CatalogLocation { QUrl(QStringLiteral("https://pallwick.example/catalog.json")), false } },
        HTTPClient(), std::chrono::seconds(60) };
};

TEST_P(BundleIconTest, IsDrawnAtTheAskedSizeOnlyFromAnIconFormatWithinTheCeiling)
{
    const fs::path bundle = folder / "Tally.app";
    fs::create_directories(bundle / "Contents" / "Resources");
    // The streams are temporaries, closed at the end of their statements, so both files are
    // complete before the provider reads them.
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.pallwick.tally</string>"
           "<key>CFBundleIconFile</key><string>"
        << GetParam().file << "</string></dict></plist>\n";
    std::ofstream(bundle / "Contents" / "Resources" / GetParam().file, std::ios::binary)
        << GetParam().bytes();

    AppIconProvider provider(icons);
    QSize size;
    // Percent-encoding turns the path's slashes into %2F, which leaves the one after "installed"
    // as the only slash in the id.
    const QImage image = provider.requestImage(
        QStringLiteral("installed/") + QString::fromLatin1(QUrl::toPercentEncoding(toQString(bundle))), &size,
        QSize(112, 112));
    if (const std::optional<QColor> shown = GetParam().shown) {
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(112, 112));
        EXPECT_EQ(size, image.size());
        EXPECT_EQ(image.pixelColor(56, 56), *shown);
    } else {
        EXPECT_TRUE(image.isNull());
        // A default QSize is -1 by -1, so 0 by 0 shows that the provider set it on refusal.
        EXPECT_EQ(size, QSize(0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BundleIconTest,
    ::testing::Values(
        // Of the pictures inside, the smallest that fills the asked size is
        // the one decoded, not the largest.
        BundleIconCase { "icnsPicksThePictureNearestTheAskedSize", "AppIcon.icns",
            [] {
                return icns({ { "ic07", filled({ 128, 128 }, Qt::red, "png") },
                    { "ic10", filled({ 1024, 1024 }, Qt::blue, "png") } });
            },
            QColor(Qt::red) },
        BundleIconCase { "icnsHoldingAPictureOverTheCeiling", "AppIcon.icns",
            [] {
                // The red picture alone would serve, as in the row above, yet the one over the
                // ceiling has the whole file refused.
                return icns({ { "ic07", filled({ 128, 128 }, Qt::red, "png") },
                    { "ic10", monochromePng({ 5790, 5790 }) } });
            },
            std::nullopt },
        // A real one holds a dozen or so; measuring thousands would hold up the views.
        BundleIconCase { "icnsOfTooManyPictures", "AppIcon.icns",
            [] {
                // One such entry would be drawn; their number, 65, is the reason for the refusal.
                return icns(std::vector<std::pair<std::string, std::string>>(
                    65, { "ic07", filled({ 128, 128 }, Qt::red, "png") }));
            },
            std::nullopt },
        BundleIconCase { "pngOverTheCeiling", "AppIcon.png",
            [] {
                return monochromePng({ 5790, 5790 });
            },
            std::nullopt },
        BundleIconCase { "pngOverTheCeilingOneWay", "AppIcon.png",
            [] {
                // 65,536 pixels in all, far fewer than the 1024 by 1024 picture accepted above, so
                // it is the width that is refused and not the area.
                return monochromePng({ 4096, 16 });
            },
            std::nullopt },
        BundleIconCase { "webp", "AppIcon.webp",
            [] {
                // The same red picture is drawn as a PNG inside an ICNS file, so here and in the
                // two rows below the format decides.
                return filled({ 128, 128 }, Qt::red, "webp");
            },
            std::nullopt },
        BundleIconCase { "tiff", "AppIcon.tiff",
            [] {
                return filled({ 128, 128 }, Qt::red, "tiff");
            },
            std::nullopt },
        BundleIconCase { "jpeg", "AppIcon.jpg",
            [] {
                return filled({ 128, 128 }, Qt::red, "jpeg");
            },
            std::nullopt },
        // Named as a PNG, but the content decides.
        BundleIconCase { "webpNamedPng", "AppIcon.png",
            [] {
                return filled({ 128, 128 }, Qt::red, "webp");
            },
            std::nullopt }),
    [](const ::testing::TestParamInfo<BundleIconCase>& info) { return std::string(info.param.name); });

} // namespace
