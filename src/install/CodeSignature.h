#pragma once

#include <QString>

#include <optional>

namespace pallwick {

// What the pipeline needs to know about a bundle whose signature is valid.
struct CodeSignature {
    // The signing team recorded in the signature; absent when there is none
    // or it is empty.
    std::optional<QString> teamID;
    // Absent without a team; otherwise whether the code meets the requirement
    // built from the expected team.
    std::optional<bool> meetsRequirement;

    friend bool operator==(const CodeSignature&, const CodeSignature&) = default;
};

} // namespace pallwick
