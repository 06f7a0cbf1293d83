#pragma once

#include <QObject>

#include <chrono>

namespace pallwick {

// Wakes the check schedule once after a while. Lives on the main thread.
class Alarm : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Rings once, `after` from now; replaces any alarm already set.
    virtual void set(std::chrono::milliseconds after) = 0;
    // Nothing rings until the next set().
    virtual void clear() = 0;

signals:
    void rang();
};

} // namespace pallwick
