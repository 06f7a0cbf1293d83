#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace pallwick {

// Hands work from any thread to the thread this object lives on (the main
// thread), in the order it was posted. The hand-over goes through a standard
// mutex, so what a worker wrote before posting is visible to the delivery
// (and to the thread sanitizer, which cannot see inside Qt's own queue).
class Mailbox final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Callable from any thread. Whatever has not been delivered when the
    // mailbox goes is dropped.
    void post(std::function<void()> delivery);

private:
    Q_INVOKABLE void deliver();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_deliveries;
    bool m_scheduled = false;
};

} // namespace pallwick
