#pragma once

#include "catalog/CatalogSource.h"

#include <condition_variable>
#include <mutex>

namespace pallwick {

// A catalog source whose requests wait until it is released. The window
// program releases it once its window has drawn: a check begins at once, as
// the model sees it, but its network and TLS set-up do not compete with the
// first frame.
class HeldCatalogSource final : public CatalogSource {
public:
    explicit HeldCatalogSource(const CatalogSource& source);

    // Lets waiting and later requests go; any thread.
    void release();

    // Waits for the release (a stop ends the wait as a cancellation), then
    // asks the source.
    Catalog fetch(std::stop_token stop) const override;
    std::optional<Cached> cached() const override { return m_source.cached(); }

private:
    const CatalogSource& m_source;
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    bool m_released = false;
};

} // namespace pallwick
