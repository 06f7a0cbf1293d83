/*
 * Builds the exception for a failed tool run, choosing its message by kind.
 */
#include "install/ShellError.h"

#include <string>

namespace pallwick {
namespace {

std::string describe(ShellError::Kind kind, std::int32_t status)
{
    switch (kind) {
    case ShellError::failed:
        return "the tool failed with status " + std::to_string(status);
    case ShellError::unexpectedOutput:
        return "the tool's output could not be understood";
    case ShellError::timedOut:
        return "the tool ran past its time limit and was terminated";
    }
    return "the tool failed";
}

} // namespace

// Kinds other than failed store 0 whatever was passed, so operator== compares them by kind alone:
// timedOut with 15 equals timedOut with 0.
ShellError::ShellError(Kind kind, std::int32_t status)
    : std::runtime_error(describe(kind, status))
    , m_kind(kind)
    , m_status(kind == failed ? status : 0)
{
}

} // namespace pallwick
