#pragma once

#include <QString>
#include <QUrl>

namespace pallwick::AppIdentity {

// The maker's website (https, the site host, no path). The one place where the
// site host is configured; the standard catalog lives on the same host.
const QUrl& website();

// The site's host, lower-cased, as messages name it.
QString siteHost();

} // namespace pallwick::AppIdentity
