#pragma once

#include <cstdint>
#include <stdexcept>

namespace pallwick {

// What went wrong with a tool run, as its callers judge it. `failed` and
// `unexpectedOutput` are raised by the callers of Shell::run, `timedOut` by
// Shell::run itself.
class ShellError final : public std::runtime_error {
public:
    enum Kind : int {
        failed,
        unexpectedOutput,
        timedOut,
    };

    // `status` is the tool's termination status; it means something only for `failed`.
    explicit ShellError(Kind kind, std::int32_t status = 0);

    Kind kind() const { return m_kind; }
    std::int32_t status() const { return m_status; }

    friend bool operator==(const ShellError& a, const ShellError& b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status;
    }

private:
    Kind m_kind;
    std::int32_t m_status;
};

} // namespace pallwick
