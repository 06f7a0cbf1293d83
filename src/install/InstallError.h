#pragma once

#include <QString>

#include <exception>

namespace pallwick {

// The one failure that installs, updates, opening and uninstalling report to
// the user. A plain tag: the sentence is made only when it is shown.
class InstallError final : public std::exception {
public:
    enum Kind : int {
        offline,
        downloadFailed,
        untrustedLink,
        diskFull,
        couldNotOpen,
        appNotFound,
        wrongApp,
        moreThanOneApp,
        unsafeContents,
        signatureInvalid,
        wrongTeam,
        notWritable,
        nameTaken,
        didNotQuit,
        copyFailed,
        couldNotTrash,
        couldNotLaunch,
        keptCopyRefused,
        nothingKept,
        declined,
        archiveMismatch,
    };
    static constexpr int kindCount = archiveMismatch + 1;

    InstallError(Kind kind) : m_kind(kind) {} // NOLINT(google-explicit-constructor): a tag

    Kind kind() const { return m_kind; }

    const char* what() const noexcept override;

    // The user-visible sentence, with the app's display name spliced in.
    QString message(const QString& appName) const;

    // Maps any lower-level error into an InstallError, keeping InstallErrors
    // and cancellations unchanged. The result is an InstallError or a
    // CancellationError, never anything else.
    static std::exception_ptr from(std::exception_ptr error, InstallError otherwise);
    // Throws what from() gives.
    [[noreturn]] static void rethrowFrom(std::exception_ptr error, InstallError otherwise);

    // True when the error, or one of the errors nested under it (at most
    // eight looked at), says the disk is full.
    static bool isOutOfSpace(std::exception_ptr error);

    friend bool operator==(InstallError a, InstallError b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// The case's name in the code ("wrongTeam"), for logs and the headless front end.
const char* caseName(InstallError::Kind kind);

} // namespace pallwick

template<>
struct std::hash<pallwick::InstallError> {
    std::size_t operator()(pallwick::InstallError error) const noexcept
    {
        return std::hash<int>()(int(error.kind()));
    }
};
