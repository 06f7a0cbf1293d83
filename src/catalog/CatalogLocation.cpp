#include "catalog/CatalogLocation.h"

#include "base/BuildSettings.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace pallwick {

using namespace Qt::StringLiterals;

namespace {

constexpr std::array loopbackHosts{"localhost"_L1, "127.0.0.1"_L1, "::1"_L1, "[::1]"_L1};

// Only spaces and tabs: a line break is part of the value and makes it unusable.
QStringView trimmedHorizontally(QStringView text)
{
    const auto horizontal = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && horizontal(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && horizontal(text.back()))
        text.chop(1);
    return text;
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    const QString lowered = host.toLower();
    return std::any_of(loopbackHosts.begin(), loopbackHosts.end(),
                       [&](QLatin1StringView loopback) { return lowered == loopback; });
}

bool carriesCredentials(const QUrl& url)
{
    // QUrl drops the user name and password of "https://@host" but keeps the
    // '@' in the authority; the host itself never holds one.
    return !url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@');
}

CatalogLocation CatalogLocation::standard()
{
    static const QUrl url(QString::fromUtf8(BuildSettings::standardCatalogURL.data(),
                                            qsizetype(BuildSettings::standardCatalogURL.size())),
                          QUrl::StrictMode);
    return CatalogLocation{url, false};
}

CatalogLocation CatalogLocation::resolve(const QHash<QString, QString>& environment)
{
    const auto entry = environment.constFind(u"PALLWICK_CATALOG"_s);
    if (entry == environment.constEnd())
        return standard();
    const QStringView text = trimmedHorizontally(*entry);
    if (text.isEmpty())
        return standard();
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || carriesCredentials(url))
        return standard();
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1 || (scheme == "http"_L1 && isLoopbackHost(url.host())))
        return CatalogLocation{url, true};
    return standard();
}

} // namespace pallwick
