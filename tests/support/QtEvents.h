#pragma once

// Qt's event loop for tests whose code hands results back to the main
// thread: one application object per process, and a wait that delivers
// events until a condition holds.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace pallwick::test {

// Made on first use and kept for the rest of the process.
inline QCoreApplication& qtApplication()
{
    static int argc = 1;
    static char name[] = "pallwick-test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* application
        = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *application;
}

// Delivers events until `done` holds; false when it still does not after
// `limit`. Never sleeps: it wakes for every event, and a slow timer makes
// sure the condition is looked at again even when none comes.
inline bool deliverUntil(
    const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    qtApplication();
    const QDeadlineTimer deadline(limit);
    QTimer heartbeat;
    heartbeat.start(std::chrono::milliseconds(100));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Delivers whatever is already waiting, without waiting for more.
inline void deliverPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace pallwick::test
