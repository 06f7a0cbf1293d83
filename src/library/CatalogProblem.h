#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace pallwick {

// Why the list of apps shown may be stale: the last catalog check failed.
struct CatalogProblem {
    enum Kind : int {
        offline, // this machine is offline
        unreachable, // any other failure: server error, bad document, …
    };

    Kind kind = unreachable;
    // The date of the list shown instead; absent when no list is shown.
    std::optional<QDateTime> listFrom;

    // The notice text, dates worded relative to `now`.
    QString message(const QDateTime& now) const;

    friend bool operator==(const CatalogProblem&, const CatalogProblem&) = default;
};

} // namespace pallwick
