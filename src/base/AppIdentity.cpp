/*
 * Builds the site's address once, on first use, and takes the host name for messages from that
 * same address.
 */
#include "base/AppIdentity.h"

#include "base/BuildSettings.h"

namespace pallwick::AppIdentity {

const QUrl& website()
{
    static const QUrl url(QString::fromUtf8(BuildSettings::siteURL.data(),
                                            qsizetype(BuildSettings::siteURL.size())),
                          QUrl::StrictMode);
    return url;
}

QString siteHost()
{
    return website().host().toLower();
}

} // namespace pallwick::AppIdentity
