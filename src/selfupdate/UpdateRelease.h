#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pallwick {

// One release of the launcher as its signed update feed names it.
struct UpdateRelease {
    QString version;
    // This computer's system version must be at least this; empty: any.
    QString minimumSystem;
    QUrl archive;
    qint64 length = 0;
    // Ed25519 signature of the archive's bytes, 64 raw bytes.
    QByteArray signature;
    // Plain text, shown as it stands.
    QString notes;

    bool operator==(const UpdateRelease&) const = default;
};

} // namespace pallwick
