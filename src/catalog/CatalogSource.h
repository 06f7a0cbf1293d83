#pragma once

#include "catalog/Catalog.h"

#include <QDateTime>

#include <optional>
#include <stop_token>

namespace pallwick {

// Where the model gets its catalog from.
class CatalogSource {
public:
    struct Cached {
        Catalog catalog;
        QDateTime date;
    };

    virtual ~CatalogSource() = default;

    // One request; blocking, run away from the main thread. Refreshes the cache
    // as a side effect. Throws the transport error unchanged, or a failure of
    // the source's own.
    virtual Catalog fetch(std::stop_token stop) const = 0;

    // The last good copy and when it was written; never throws.
    virtual std::optional<Cached> cached() const = 0;
};

} // namespace pallwick
