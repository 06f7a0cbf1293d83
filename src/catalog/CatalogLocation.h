#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

namespace pallwick {

// Where the catalog document is fetched from: the maker's standard location,
// or the one named by the PALLWICK_CATALOG environment variable.
struct CatalogLocation {
    QUrl url;
    bool overridden = false;

    // https on the site host, "/catalog.json"; a build setting.
    static CatalogLocation standard();

    // The override from the environment when it is usable (an https URL, or
    // http on a loopback host, without credentials), else the standard
    // location. Never fails.
    static CatalogLocation resolve(const QHash<QString, QString>& environment);

    bool operator==(const CatalogLocation&) const = default;
};

// "localhost", "127.0.0.1", "::1" or "[::1]", in any letter case.
bool isLoopbackHost(const QString& host);

// True when the URL has a user-info part, even an empty one ("https://@host").
bool carriesCredentials(const QUrl& url);

} // namespace pallwick
