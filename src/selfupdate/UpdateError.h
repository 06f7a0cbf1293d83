#pragma once

#include <QString>

#include <exception>

namespace pallwick {

// Why the updater gave up on a check or an update, in words for the user.
// Failures while opening and checking the new bundle and placing it are the
// installer's own InstallError, told with the launcher's name.
class UpdateError final : public std::exception {
public:
    enum Kind : int {
        offline,
        feedUnreachable,
        feedNotSigned,
        feedUnreadable,
        linkNotOnServer,
        wrongLength,
        archiveNotSigned,
        didNotStart,
        notABundle,
    };

    UpdateError(Kind kind) : m_kind(kind) {} // NOLINT(google-explicit-constructor): a tag

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;
    QString message() const;

    friend bool operator==(UpdateError a, UpdateError b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace pallwick
