#pragma once

#include <exception>

namespace pallwick {

// A task was cancelled. Never a failure and never shown to the user; it
// travels through every layer unchanged.
class CancellationError final : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace pallwick
