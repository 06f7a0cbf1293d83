/*
 * Holds the drawn tray icon and the choice of its panel shade to fixed expectations. The first
 * suite decodes the pixmaps pixel by pixel and checks colour, extent and centring. The second sets
 * XDG_CURRENT_DESKTOP and the appearance, then compares the resulting shade. The last test pins
 * the byte order that the pixel decoding relies on.
 */
#include "ui/menubar/TrayIcon.h"

#include "GuiApplication.h"

#include "ui/components/Appearance.h"
#include "ui/components/Palette.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace pallwick;
using Look = TrayIcon::Look;

namespace {

struct LookCase {
    std::string name;
    Look look;
    bool darkPanel;
    quint32 colour;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrayIconLook : public ::testing::TestWithParam<LookCase> { };

// Decodes one pixel of a protocol pixmap: A, R, G, B, in that byte order.
QRgb pixelOf(const IconPixmap& pixmap, int x, int y)
{
    // Rows follow one another without padding, four bytes a pixel: in a pixmap 22 wide, pixel (1,
    // 2) starts at (2 * 22 + 1) * 4 = 180.
    const auto* bytes = reinterpret_cast<const uchar*>(pixmap.bytes.constData()) + (y * pixmap.width + x) * 4;
    return qRgba(bytes[1], bytes[2], bytes[3], bytes[0]);
}

TEST_P(TrayIconLook, drawsTheBoxInOneColourOnATransparentSquare)
{
    const LookCase& c = GetParam();
    const IconPixmapList pixmaps = TrayIcon::pixmaps(c.look, c.darkPanel);
    ASSERT_EQ(pixmaps.size(), qsizetype(std::size(TrayIcon::sizes)));
    for (const IconPixmap& pixmap : pixmaps) {
        SCOPED_TRACE(pixmap.width);
        ASSERT_EQ(pixmap.width, pixmap.height);
        // pixelOf() checks no bounds, so a wrong length must end the test before the loops read.
        ASSERT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
        int opaque = 0;
        QRect drawn;
        for (int y = 0; y < pixmap.height; ++y) {
            for (int x = 0; x < pixmap.width; ++x) {
                const QRgb pixel = pixelOf(pixmap, x, y);
                // Partly transparent edge pixels count for the extent but not for the colour
                // check, which takes fully opaque ones.
                if (qAlpha(pixel) > 0)
                    drawn |= QRect(x, y, 1, 1);
                if (qAlpha(pixel) == 255) {
                    ++opaque;
                    EXPECT_EQ(pixel & 0xFFFFFF, c.colour) << x << "," << y;
                }
            }
        }
        // With no opaque pixel the colour check above would pass without having compared anything.
        EXPECT_GT(opaque, 0);
        // Centred, with a margin as the desktops' own status icons keep.
        const int across = std::max(drawn.width(), drawn.height());
        // Integer division rounds down: at width 22 the longer side must be 13 to 18 pixels.
        EXPECT_GE(across, pixmap.width * 6 / 10);
        EXPECT_LE(across, pixmap.width * 85 / 100);
        // Width 22 allows opposite margins to differ by 2, width 44 by 3. QRect::right() is the
        // last column inside, hence the - 1 in the margin beyond it.
        const int slack = 1 + pixmap.width / 22;
        EXPECT_NEAR(drawn.left(), pixmap.width - 1 - drawn.right(), slack);
        EXPECT_NEAR(drawn.top(), pixmap.height - 1 - drawn.bottom(), slack);
    }

    // To look at them: PALLWICK_TRAY_ICON_PNGS names a folder, which gets
    // each size as drawn and, enlarged without smoothing, on a panel.
    if (const QString folder = qEnvironmentVariable("PALLWICK_TRAY_ICON_PNGS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        for (int size : { 22, 44 }) {
            const QImage icon = TrayIcon::draw(c.look, c.darkPanel, size);
            const QString name = QStringLiteral("%1-%2").arg(QString::fromStdString(c.name)).arg(size);
            icon.save(QDir(folder).filePath(name + QStringLiteral(".png")));
            QImage panel(icon.size(), QImage::Format_ARGB32_Premultiplied);
            panel.fill(c.darkPanel ? QColor(0x20, 0x23, 0x26) : QColor(0xEF, 0xF0, 0xF1));
            // The temporary painter is gone at the end of this statement, so painting has finished
            // before the panel is scaled.
            QPainter(&panel).drawImage(0, 0, icon);
            panel.scaled(icon.size() * (176 / size))
                .save(QDir(folder).filePath(name + QStringLiteral("-on-panel.png")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TrayIcon, TrayIconLook,
    ::testing::Values(LookCase { "idleOnALightPanel", Look::idle, false, 0x121212 },
        LookCase { "idleOnADarkPanel", Look::idle, true, 0xF2F0E8 },
        LookCase { "waitingOnALightPanel", Look::waiting, false, 0xD99E00 },
        LookCase { "waitingOnADarkPanel", Look::waiting, true, 0xFFD400 }),
    [](const auto& info) { return info.param.name; });

struct PanelCase {
    std::string name;
    const char* desktop;
    bool darkAppearance;
    bool darkPanel;
};

void PrintTo(const PanelCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrayIconPanel : public ::testing::TestWithParam<PanelCase> {
public:
    ~TrayIconPanel() override
    {
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing; isNull() keeps the two apart when the old state is put back.
        if (m_saved.isNull())
            qunsetenv("XDG_CURRENT_DESKTOP");
        else
            qputenv("XDG_CURRENT_DESKTOP", m_saved);
    }

private:
    QByteArray m_saved = qgetenv("XDG_CURRENT_DESKTOP");
};

TEST_P(TrayIconPanel, idleLookFollowsThePanelsTextColour)
{
    const PanelCase& c = GetParam();
    qputenv("XDG_CURRENT_DESKTOP", c.desktop);
    Appearance appearance;
    appearance.setDark(c.darkAppearance);
    EXPECT_EQ(TrayIcon::darkPanel(appearance), c.darkPanel);
}

// The GNOME cases expect a dark panel under a light appearance; the others follow the appearance.
// The variable may be a colon-separated list, as in the Ubuntu case.
INSTANTIATE_TEST_SUITE_P(TrayIcon, TrayIconPanel,
    ::testing::Values(PanelCase { "plasmaLight", "KDE", false, false },
        PanelCase { "plasmaDark", "KDE", true, true },
        PanelCase { "gnomeShellBarIsDarkInTheLightScheme", "GNOME", false, true },
        PanelCase { "ubuntuSessionIsGnomeShell", "ubuntu:GNOME", false, true },
        PanelCase { "noDesktopNamed", "", false, false }),
    [](const auto& info) { return info.param.name; });

TEST(TrayIcon, pixmapBytesAreAlphaRedGreenBlueInNetworkOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x12, 0x34, 0x56, 0xFF));
    // Zero alpha with colour left in: Format_ARGB32 is not premultiplied, so these colour bytes
    // must come through unchanged and not as zeros.
    image.setPixel(1, 0, qRgba(0xAA, 0xBB, 0xCC, 0x00));
    const IconPixmap pixmap = TrayIcon::pixmap(image);
    EXPECT_EQ(pixmap.width, 2);
    EXPECT_EQ(pixmap.height, 1);
    EXPECT_EQ(pixmap.bytes,
        QByteArray::fromHex("ff123456"
                            "00aabbcc"));
}

} // namespace
