#include "catalog/URLPolicy.h"

namespace pallwick {

using namespace Qt::StringLiterals;

const char* URLPolicy::Refusal::what() const noexcept
{
    switch (m_kind) {
    case notHTTPS:
        return "URL refused: not https";
    case otherHost:
        return "URL refused: not on the catalog's host";
    case credentials:
        return "URL refused: carries credentials";
    }
    return "URL refused";
}

// The checks run in a fixed order so that a URL with credentials is always
// refused as such, whatever else is wrong with it.
void URLPolicy::checkDownload(const QUrl& url) const
{
    if (carriesCredentials(url))
        throw Refusal(Refusal::credentials);
    const QString host = url.host().toLower();
    if (host.isEmpty())
        throw Refusal(Refusal::otherHost);
    const QString catalogHost = catalog.url.host().toLower();
    if (catalogHost.isEmpty())
        throw Refusal(Refusal::otherHost);
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1) {
        if (host != catalogHost)
            throw Refusal(Refusal::otherHost);
        return;
    }
    if (scheme == "http"_L1 && catalog.overridden && isLoopbackHost(catalogHost) && isLoopbackHost(host))
        return;
    throw Refusal(Refusal::notHTTPS);
}

bool URLPolicy::allowsLink(const QUrl& url) const
{
    if (carriesCredentials(url) || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1)
        return true;
    // Only the link's own host counts; the catalog's host is not looked at.
    return scheme == "http"_L1 && catalog.overridden && isLoopbackHost(url.host());
}

bool URLPolicy::allowsCatalogRedirect(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1)
        return true;
    return scheme == "http"_L1 && catalog.overridden && isLoopbackHost(catalog.url.host())
        && isLoopbackHost(url.host());
}

} // namespace pallwick
