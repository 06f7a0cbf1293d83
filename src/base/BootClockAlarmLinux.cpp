/*
 * Rings once through a timerfd, or through a Qt timer when m_fd is negative. Arming the descriptor
 * makes it readable on expiry; the notifier then calls expired, which reads the count and emits
 * rang.
 */
#include "base/BootClockAlarm.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace pallwick {

BootClockAlarm::BootClockAlarm(QObject* parent)
    : Alarm(parent)
{
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &BootClockAlarm::expired);
    }
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::CoarseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &Alarm::rang);
}

BootClockAlarm::~BootClockAlarm()
{
    // The notifier must stop watching the descriptor before it is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootClockAlarm::set(std::chrono::milliseconds after)
{
    if (m_fd < 0) {
        m_fallback.start(after);
        return;
    }
    // A zero it_value would disarm the timer; the shortest wait is 1 ns.
    const auto nanoseconds = std::max<std::int64_t>(std::chrono::nanoseconds(after).count(), 1);
    // The interval stays zero, so it rings once. 1500 ms becomes 1 s and 500,000,000 ns.
    itimerspec spec {};
    spec.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
    spec.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
    ::timerfd_settime(m_fd, 0, &spec, nullptr);
}

void BootClockAlarm::clear()
{
    m_fallback.stop();
    if (m_fd < 0)
        return;
    const itimerspec disarmed {};
    ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
    // An expiry that was already counted must not ring later.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(m_fd, &expirations, sizeof expirations);
}

void BootClockAlarm::expired()
{
    std::uint64_t expirations = 0;
    // Reading also makes the descriptor unreadable again; otherwise the notifier would keep
    // firing. If the alarm was cleared meanwhile, the non-blocking read fails and nothing rings.
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations || expirations == 0)
        return;
    emit rang();
}

} // namespace pallwick
