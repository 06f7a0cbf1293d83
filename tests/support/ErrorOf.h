#pragma once

#include <functional>
#include <system_error>

namespace pallwick::test {

// The system error a call throws; an empty code when it throws nothing.
inline std::error_code errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

} // namespace pallwick::test
