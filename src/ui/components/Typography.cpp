#include "ui/components/Typography.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace pallwick {

namespace {

constexpr auto symbolFontFile = "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";
constexpr auto compressedFontFile = "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf";

// Material Design Icons draw inside a padded 24-unit square; this scale makes
// a symbol about as tall as capitals of the same point size plus their
// descent, as the platform's own symbols are.
constexpr qreal symbolScale = 1.2;

struct LoadedFonts {
    QString symbolFamily;
    QString compressedFamily;
};

QString load(const char* file)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    if (id < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

const LoadedFonts& fonts()
{
    static const LoadedFonts loaded{load(symbolFontFile), load(compressedFontFile)};
    return loaded;
}

} // namespace

qreal Typography::pointSizeFor(qreal points)
{
    // The same DPI Qt's text uses to turn a point size into pixels.
    int dpi = 96;
    if (!QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            dpi = qRound(screen->logicalDotsPerInchY());
    }
    return points * 72.0 / dpi;
}

QFont Typography::systemFont(qreal points, int weight, qreal letterSpacing)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSizeFor(points));
    font.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QFont Typography::compressedFont(qreal points, qreal letterSpacing)
{
    QFont font = systemFont(points, QFont::Black, letterSpacing);
    if (!fonts().compressedFamily.isEmpty())
        font.setFamilies({fonts().compressedFamily});
    else
        font.setStretch(QFont::Condensed);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

QFont Typography::symbolFont(qreal points, int weight)
{
    QFont font(fonts().symbolFamily);
    font.setPointSizeF(pointSizeFor(points * symbolScale));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont Typography::eyebrowFont()
{
    QFont font = systemFont(10.5, QFont::Bold, 1.2);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

bool Typography::loadFonts()
{
    // Matching a face, reading its file and setting up its shaping cost more
    // than the text laid out with it. Done here, on the thread that lays out
    // the views' text, it can overlap their loading instead of the making of
    // the first window.
    static const bool opened = [] {
        const QString sample = QStringLiteral("Pallwick"); // not user text
        for (const QFont& font : { systemFont(12), systemFont(12, QFont::DemiBold), systemFont(13),
                 compressedFont(19), symbolFont(15) })
            QFontMetricsF(font).horizontalAdvance(sample);
        return true;
    }();
    Q_UNUSED(opened);
    return symbolFontLoaded();
}

bool Typography::symbolFontLoaded()
{
    return !fonts().symbolFamily.isEmpty();
}

QFont Typography::system(qreal points, int weight, qreal letterSpacing) const
{
    return systemFont(points, weight, letterSpacing);
}

QFont Typography::compressed(qreal points, qreal letterSpacing) const
{
    return compressedFont(points, letterSpacing);
}

QFont Typography::symbol(qreal points, int weight) const
{
    return symbolFont(points, weight);
}

} // namespace pallwick
