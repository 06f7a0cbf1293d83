#pragma once

#include "base/Alarm.h"

#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace pallwick {

// An Alarm on the clock that keeps counting while the machine sleeps
// (CLOCK_BOOTTIME through a timerfd), so a machine that wakes after the
// interval checks at once instead of waiting out the rest. Where no such
// timer can be made, it falls back to a Qt timer, which does not count sleep.
class BootClockAlarm final : public Alarm {
    Q_OBJECT

public:
    explicit BootClockAlarm(QObject* parent = nullptr);
    ~BootClockAlarm() override;

    void set(std::chrono::milliseconds after) override;
    void clear() override;

    // False when the fallback timer is in use.
    bool countsSleep() const { return m_fd >= 0; }

private:
    void expired();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
};

} // namespace pallwick
