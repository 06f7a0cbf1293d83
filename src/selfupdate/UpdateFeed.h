#pragma once

#include "selfupdate/UpdateRelease.h"

#include <QByteArray>

#include <vector>

namespace pallwick {

// The update feed: a JSON object whose "releases" array lists the launcher's
// releases. Its signature is checked before it is decoded.
struct UpdateFeed {
    // In document order, without the entries that are not usable releases.
    std::vector<UpdateRelease> releases;

    // Throws UpdateError::feedUnreadable when the bytes are not JSON or the
    // top level is not an object. Inside, a release missing its version,
    // archive, length or signature, or with any field it has malformed, is
    // dropped; unknown keys are ignored.
    static UpdateFeed decode(const QByteArray& bytes);

    bool operator==(const UpdateFeed&) const = default;
};

} // namespace pallwick
