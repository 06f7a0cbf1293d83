#pragma once

#include <QtGlobal>

#include <optional>

namespace pallwick {

// What a running job is doing.
class InstallPhase {
public:
    enum class Kind { downloading, waiting, opening, checking, waitingToQuit, installing };

    static InstallPhase downloading(qint64 received, std::optional<qint64> total)
    {
        return InstallPhase(Kind::downloading, received, total);
    }
    // Given by the job queue to a job behind another, never by the pipeline.
    static InstallPhase waiting() { return InstallPhase(Kind::waiting); }
    static InstallPhase opening() { return InstallPhase(Kind::opening); }
    static InstallPhase checking() { return InstallPhase(Kind::checking); }
    static InstallPhase waitingToQuit() { return InstallPhase(Kind::waitingToQuit); }
    static InstallPhase installing() { return InstallPhase(Kind::installing); }

    Kind kind() const { return m_kind; }
    // The payload of `downloading`; 0 and absent for the other cases.
    qint64 received() const { return m_received; }
    std::optional<qint64> total() const { return m_total; }

    // Cases equal, and for `downloading` both amounts (an absent total equals
    // only an absent total).
    friend bool operator==(const InstallPhase&, const InstallPhase&) = default;

private:
    explicit InstallPhase(Kind kind, qint64 received = 0, std::optional<qint64> total = std::nullopt)
        : m_kind(kind)
        , m_received(received)
        , m_total(total)
    {
    }

    Kind m_kind;
    qint64 m_received;
    std::optional<qint64> m_total;
};

// "downloading", "opening", …: for logs and the headless front end.
const char* caseName(InstallPhase::Kind kind);

} // namespace pallwick
