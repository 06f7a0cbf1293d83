#include "base/Mailbox.h"

#include <QMetaObject>

namespace pallwick {

void Mailbox::post(std::function<void()> delivery)
{
    {
        std::lock_guard lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
        if (m_scheduled)
            return;
        m_scheduled = true;
    }
    // By name: nothing of the call is built outside Qt on this thread.
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void Mailbox::deliver()
{
    for (;;) {
        std::function<void()> delivery;
        {
            std::lock_guard lock(m_mutex);
            if (m_deliveries.empty()) {
                m_scheduled = false;
                return;
            }
            delivery = std::move(m_deliveries.front());
            m_deliveries.pop_front();
        }
        delivery();
    }
}

} // namespace pallwick
