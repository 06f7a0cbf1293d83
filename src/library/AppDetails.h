#pragma once

#include "catalog/Catalog.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What an app's details show, worded: the facts, the notes and the texts of
// the details' buttons. The views only lay these out.
namespace pallwick::AppDetails {

// One fact line: a symbol, a title and an optional second line.
struct Fact {
    QString symbol;
    QString title;
    std::optional<QString> detail;

    friend bool operator==(const Fact&, const Fact&) = default;
};

// The facts that exist, in order: version and release date, download size,
// system requirement.
std::vector<Fact> facts(const CatalogApp& app, const QString& systemVersion);

// The notes shown: the first six, in catalog order.
QStringList notes(const CatalogApp& app);
inline constexpr int noteLimit = 6;

// "See It on <site host>".
QString pageButton(const QString& siteHost);
// The tooltip of "Move to Bin".
QString moveToBinTip(const QString& name);

} // namespace pallwick::AppDetails
