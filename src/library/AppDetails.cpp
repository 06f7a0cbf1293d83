/*
 * Builds display text from a catalog entry afresh on each call and keeps no state. Sentence
 * templates go through one translation helper before their placeholders are filled, so a
 * translation may reorder them. A fact whose catalog value is absent is left out, so an entry with
 * none of the three gives an empty list.
 */
#include "library/AppDetails.h"

#include "base/Format.h"
#include "base/PlatformWords.h"
#include "catalog/Version.h"

#include <QCoreApplication>
#include <QLocale>

namespace pallwick::AppDetails {
namespace {

// The context must equal the one in each QT_TRANSLATE_NOOP, which only marks a literal for
// extraction; otherwise the lookup misses and the source text shows.
QString translated(const char* text)
{
    return QCoreApplication::translate("AppDetails", text);
}

} // namespace

std::vector<Fact> facts(const CatalogApp& app, const QString& systemVersion)
{
    std::vector<Fact> facts;
    if (app.version) {
        const std::optional<QString> released = Format::releaseDate(app.releasedAt);
        facts.push_back({ QStringLiteral("tag.fill"),
            translated(QT_TRANSLATE_NOOP("AppDetails", "Version %1")).arg(*app.version),
            released ? translated(QT_TRANSLATE_NOOP("AppDetails", "Released %1")).arg(*released)
                     : translated(QT_TRANSLATE_NOOP("AppDetails", "Latest release")) });
    }
    if (app.size) {
        //: %1 is a size such as "18.4 MB"
        facts.push_back({ QStringLiteral("arrow.down.circle.fill"),
            translated(QT_TRANSLATE_NOOP("AppDetails", "%1 download")).arg(Format::byteCount(*app.size)),
            std::nullopt });
    }
    if (app.minimumMacOS) {
        //: %1 is the system's name, %2 its version
        facts.push_back({ QStringLiteral("desktopcomputer"),
            translated(QT_TRANSLATE_NOOP("AppDetails", "%1 %2 or later"))
                .arg(PlatformWords::system(), Version::spoken(*app.minimumMacOS)),
            //: %1 is "This computer", %2 the system's name, %3 its version here
            translated(QT_TRANSLATE_NOOP("AppDetails", "%1 has %2 %3"))
                .arg(PlatformWords::thisComputerAtStart(), PlatformWords::system(),
                    Version::spoken(systemVersion)) });
    }
    return facts;
}

QStringList notes(const CatalogApp& app)
{
    // A shorter list is returned whole: eight notes give the first six, two give both.
    return app.notes.mid(0, noteLimit);
}

QString pageButton(const QString& siteHost)
{
    //: %1 is the maker's site host
    return translated(QT_TRANSLATE_NOOP("AppDetails", "See It on %1")).arg(siteHost);
}

// Both values go into a single arg call, so a name that itself contains %2 stays intact; chained
// calls would fill it in.
QString moveToBinTip(const QString& name)
{
    //: %1 is the app's name, %2 "this computer"
    return translated(QT_TRANSLATE_NOOP("AppDetails", "Moves %1 to the Bin. Its settings stay on %2."))
        .arg(name, PlatformWords::thisComputer());
}

} // namespace pallwick::AppDetails
