/*
 * Checks symbol names and fonts against what is installed on the machine and against the views'
 * own QML. Each name in namesTheViewsUse is looked up in SymbolTable, and the codepoint found is
 * compared with the icon font's SCSS list and then with the font file itself. A scan of the QML
 * sources catches names that the hand-written list lacks. The remaining tests load Symbol items in
 * a QuickScene, or ask Typography for fonts and use QFontInfo to see what the system really
 * matched.
 */
#include "QuickScene.h"

#include "ui/components/SymbolTable.h"
#include "ui/components/Symbols.h"
#include "ui/components/Typography.h"

#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <filesystem>
#include <string>

using namespace pallwick;
using pallwick::test::QuickScene;

namespace {

const QString fontFile
    = QStringLiteral("/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf");
const QString fontCodepoints = QStringLiteral("/usr/share/fonts-materialdesignicons-webfont/scss/_variables.scss");

// Every symbol name the program's views use.
const QStringList namesTheViewsUse = {
    "shippingbox",           "shippingbox.fill",       "square.grid.2x2.fill",
    "arrow.up.forward",      "arrow.up.forward.app",   "ellipsis.circle",
    "arrow.down.circle",     "arrow.down.circle.fill", "exclamationmark.triangle.fill",
    "wifi.slash",            "xmark",                  "chevron.up",
    "chevron.down",          "checkmark.circle.fill",  "clock",
    "tag.fill",              "desktopcomputer",
};

// The icon font's own names and codepoints, from the package's SCSS list.
QHash<QString, char32_t> installedIcons()
{
    // An unreadable list gives an empty hash instead of an error. The caller asserts that the hash
    // is not empty, so a missing package shows up as its own message.
    QFile file(fontCodepoints);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, char32_t> icons;
    // An entry written as "some-icon": F150, yields the key some-icon and the value 0xF150. The
    // comma after the number is part of the pattern, so other SCSS lines are passed over.
    static const QRegularExpression entry(QStringLiteral("\"([a-z0-9-]+)\":\\s*([0-9A-Fa-f]+),"));
    auto matches = entry.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext()) {
        const auto match = matches.next();
        icons.insert(match.captured(1), match.captured(2).toUInt(nullptr, 16));
    }
    return icons;
}

// The parameter is a symbol name as the views write it, dots included.
class SymbolName : public ::testing::TestWithParam<QString> { };

TEST_P(SymbolName, hasAGlyphThatTheInstalledFontDraws)
{
    const auto codepoint = SymbolTable::codepoint(GetParam());
    ASSERT_TRUE(codepoint.has_value()) << GetParam().toStdString() << " is missing from the symbol table";

    // Static, so the list is read and parsed once per program and not again for each symbol name.
    static const QHash<QString, char32_t> icons = installedIcons();
    ASSERT_FALSE(icons.isEmpty()) << "no codepoint list at " << fontCodepoints.toStdString();
    const auto& entries = SymbolTable::entries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& e) { return GetParam() == QLatin1String(e.name); });
    // value() gives 0 for an icon name the list does not have, so a misspelt iconName fails here
    // just as a wrong codepoint does.
    EXPECT_EQ(icons.value(QString::fromLatin1(entry->iconName)), *codepoint)
        << "the table's codepoint is not the font's " << entry->iconName;

    QRawFont font(fontFile, 24);
    // A font file that could not be loaded leaves QRawFont invalid. Checking that first keeps it
    // apart from a font that merely lacks the glyph.
    ASSERT_TRUE(font.isValid());
    EXPECT_TRUE(font.supportsCharacter(uint(*codepoint)));
}

// Test names may hold only letters, digits and underscores, so "arrow.up.forward" is listed as
// arrow_up_forward. replace() changes the string in place, hence the copy.
INSTANTIATE_TEST_SUITE_P(Symbols, SymbolName, ::testing::ValuesIn(namesTheViewsUse), [](const auto& info) {
    QString name = info.param;
    return name.replace('.', '_').toStdString();
});

TEST(Symbols, theMissingSymbolGlyphIsDrawnByTheFont)
{
    QRawFont font(fontFile, 24);
    EXPECT_TRUE(font.supportsCharacter(uint(SymbolTable::missing)));
}

// Symbol names written as string literals on a "symbol" or Symbol line of
// any view's QML must be in the table, so a forgotten one fails here rather
// than showing a question mark.
TEST(Symbols, everySymbolNameInTheViewsQmlIsInTheTable)
{
    // Two levels up from the test data and down again: /p/tests/data leads to /p/src/ui.
    const std::filesystem::path ui = std::filesystem::path(PALLWICK_TEST_DATA).parent_path().parent_path() / "src/ui";
    static const QRegularExpression onSymbolLine(QStringLiteral("(symbol|Symbol|name:)"));
    // Matches lower-case letters, digits and dots between quotes. A label such as "Install" is
    // passed over because of its capital, but any other literal that fits on a symbol line is
    // taken for a symbol name.
    static const QRegularExpression literal(QStringLiteral("\"([a-z0-9.]+)\""));
    QStringList missing;
    int files = 0;
    QDirIterator it(QString::fromStdString(ui.string()), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        for (const QString& line : lines) {
            // The word may stand in any case, so both symbol: and Symbol { count. A name on a line
            // without that word is not looked at, and neither is a line that is wholly a comment.
            if (!line.contains(QLatin1String("symbol"), Qt::CaseInsensitive) || line.trimmed().startsWith("//"))
                continue;
            auto matches = literal.globalMatch(line);
            while (matches.hasNext()) {
                const QString name = matches.next().captured(1);
                // Misses are gathered with their file names so that one failure lists them
                // together.
                if (!SymbolTable::codepoint(name))
                    missing << it.fileName() + ": " + name;
            }
        }
    }
    // With a wrong path no file would be read and the missing list would be empty, so the test
    // would pass without checking anything. The count rules that out.
    EXPECT_GT(files, 10);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

TEST(Symbols, aNameMissingFromTheTableShowsAQuestionMarkNotAGap)
{
    QuickScene scene;
    QQuickItem* known = scene.load("Symbol { name: \"xmark\" }");
    QQuickItem* unknown = scene.load("Symbol { name: \"no.such.symbol\" }");
    ASSERT_NE(known, nullptr);
    ASSERT_NE(unknown, nullptr);

    EXPECT_TRUE(known->property("known").toBool());
    EXPECT_FALSE(unknown->property("known").toBool());
    // A QChar is a single UTF-16 unit, so this comparison relies on the missing glyph's codepoint
    // fitting in 16 bits.
    EXPECT_EQ(unknown->property("text").toString(), QString(QChar(char16_t(SymbolTable::missing))));
    EXPECT_GT(unknown->implicitWidth(), 0);
}

TEST(Symbols, aSymbolIsDrawnAtItsSizeWeightAndColour)
{
    QuickScene scene;
    QQuickItem* symbol = scene.load("Symbol { name: \"clock\"; size: 20; weight: Font.DemiBold; color: \"red\" }");
    ASSERT_NE(symbol, nullptr);
    const QFont font = symbol->property("font").value<QFont>();
    EXPECT_EQ(font.family(), "Material Design Icons");
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(symbol->property("color").value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(symbol->property("text").toString(), QString(QChar(char16_t(0xF150))));
    // The glyph stands about as tall as text of that size.
    EXPECT_NEAR(QFontInfo(font).pixelSize(), 24, 1);
}

// --- Type -------------------------------------------------------------------

struct SizeCase {
    std::string name;
    qreal points;
};

// GoogleTest finds this overload by argument type and prints the case's name in failures, where it
// would otherwise dump the struct's bytes.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypeSize : public ::testing::TestWithParam<SizeCase> { };

// Points are the views' own units: a 22-point title is 22 units high
// whatever the screen's DPI.
TEST_P(TypeSize, pointsAreDeviceIndependentPixels)
{
    const qreal points = GetParam().points;
    // QFontInfo describes the font that was matched, not the one requested, so a face that could
    // not be had at this size would show.
    EXPECT_EQ(QFontInfo(Typography::systemFont(points)).pixelSize(), qRound(points));
    EXPECT_EQ(QFontInfo(Typography::compressedFont(points)).pixelSize(), qRound(points));
}

INSTANTIATE_TEST_SUITE_P(Type, TypeSize,
                         ::testing::Values(SizeCase{"caption", 10}, SizeCase{"body", 13}, SizeCase{"primary", 17},
                                           SizeCase{"title", 22}),
                         [](const auto& info) { return info.param.name; });

TEST(Type, theSystemFontIsTheDesktopsSansSerif)
{
    EXPECT_EQ(Typography::systemFont(13).family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

TEST(Type, compressedTitlesUseTheInstalledCondensedHeavyFace)
{
    // The second argument is the letter spacing, read back below.
    const QFont font = Typography::compressedFont(22, 0.3);
    const QFontInfo matched(font);
    // The family comes from the matched font, so a silent substitution for a face that is not
    // installed fails here.
    EXPECT_EQ(matched.family(), "Roboto Condensed");
    EXPECT_GE(matched.weight(), QFont::Bold);
    EXPECT_EQ(font.capitalization(), QFont::AllUppercase);
    // Qt keeps letter spacing in steps of 1/64, so 0.3 comes back as 19/64, about 0.297. The
    // tolerance is one such step.
    EXPECT_NEAR(font.letterSpacing(), 0.3, 1.0 / 64);
}

} // namespace
