#include "catalog/Catalog.h"

#include <algorithm>

namespace pallwick {

bool CatalogApp::isDownloadable() const
{
    return status == Status::available && download.has_value() && bundleId.has_value()
        && !bundleId->isEmpty();
}

std::vector<CatalogApp> Catalog::macApps(const std::optional<QString>& excluding) const
{
    const std::optional<QString> own = excluding ? std::optional(excluding->toLower()) : std::nullopt;
    std::vector<CatalogApp> result;
    for (const CatalogApp& app : apps) {
        const bool forMac = std::any_of(app.platforms.begin(), app.platforms.end(),
                                        [](const QString& platform) { return platform.toLower() == u"mac"; });
        if (!forMac)
            continue;
        if (own && app.bundleId && app.bundleId->toLower() == *own)
            continue;
        result.push_back(app);
    }
    return result;
}

} // namespace pallwick
