/*
 * Holds fetches on a condition variable until release() sets a flag that is never cleared.
 */
#include "app/HeldCatalogSource.h"

#include "base/CancellationError.h"

namespace pallwick {

HeldCatalogSource::HeldCatalogSource(const CatalogSource& source)
    : m_source(source)
{
}

void HeldCatalogSource::release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

Catalog HeldCatalogSource::fetch(std::stop_token stop) const
{
    {
        std::unique_lock lock(m_mutex);
        // False means stopped while still held; once released, even a stopped request reaches the
        // source.
        if (!m_changed.wait(lock, stop, [this] { return m_released; }))
            throw CancellationError();
    }
    return m_source.fetch(stop);
}

} // namespace pallwick
