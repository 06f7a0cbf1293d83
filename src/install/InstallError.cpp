/*
 * Reduces whatever an install step threw to one tag, and turns that tag into a sentence for the
 * user or a name for logs. Errors enter through from, which lets finished answers pass, then looks
 * for a full disk anywhere in the nested chain, and then maps network and permission errors by
 * their outermost type. What none of these recognise becomes the caller's fallback tag. Exceptions
 * are examined by rethrowing the pointer and catching by type, so the order of the tests decides
 * the outcome.
 */
#include "install/InstallError.h"

#include "base/AppIdentity.h"
#include "base/CancellationError.h"
#include "base/PlatformWords.h"
#include "catalog/URLError.h"

#include <QCoreApplication>

#include <system_error>

namespace pallwick {
namespace {

// How many errors of a nested chain are looked at before giving up.
constexpr int maximumChainLength = 8;

// The cast goes sideways: an error thrown with std::throw_with_nested derives from both its own
// type and nested_exception. The result is null when nothing is nested, which ends the loop in
// isOutOfSpace.
std::exception_ptr nestedError(const std::exception& error)
{
    if (auto nested = dynamic_cast<const std::nested_exception*>(&error))
        return nested->nested_ptr();
    return nullptr;
}

// Comparing with std::errc goes through error conditions, so codes of the system category match as
// well as generic ones.
bool isPermissionError(const std::system_error& error)
{
    const std::error_code code = error.code();
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted
        || code == std::errc::read_only_file_system;
}

// Timeouts and failed secure connections count as offline too, so the user is told to check the
// connection. Codes not listed here become downloadFailed in from, apart from cancelling and
// file-writing ones.
bool isOfflineCode(URLError::Code code)
{
    switch (code) {
    case URLError::notConnectedToInternet:
    case URLError::networkConnectionLost:
    case URLError::cannotFindHost:
    case URLError::cannotConnectToHost:
    case URLError::timedOut:
    case URLError::dnsLookupFailed:
    case URLError::internationalRoamingOff:
    case URLError::dataNotAllowed:
    case URLError::secureConnectionFailed:
        return true;
    default:
        return false;
    }
}

} // namespace

// The text is a string literal, so the pointer outlives the exception.
const char* InstallError::what() const noexcept
{
    return caseName(m_kind);
}

// The literals are marked for extraction with the same "InstallError" context that translate looks
// them up in; if the two differed, translations would not be found. Placeholders go by number and
// not position: %1 is the app's name even where %2 comes first.
QString InstallError::message(const QString& appName) const
{
    // In one pass, so a name holding "%2" stays as written.
    const auto text = [&appName](const char* sentence, const QString& second = {}) {
        const QString translated = QCoreApplication::translate("InstallError", sentence);
        return second.isNull() ? translated.arg(appName) : translated.arg(appName, second);
    };
    switch (m_kind) {
    case offline:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "You're offline, so %1 didn't download. Connect to the internet and try again."));
    case downloadFailed:
        return text(
            QT_TRANSLATE_NOOP("InstallError", "%1 didn't finish downloading. Try again in a minute."));
    case untrustedLink:
        return text(QT_TRANSLATE_NOOP("InstallError",
                        "%1 couldn't be checked, so it wasn't installed. Its download link isn't on %2."),
            AppIdentity::siteHost());
    case diskFull:
        //: %2 is "Your computer"
        return text(QT_TRANSLATE_NOOP("InstallError",
                        "%2 is out of space, so %1 wasn't installed. Free up some room and try again."),
            PlatformWords::yourComputerAtStart());
    case couldNotOpen:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "The %1 download wouldn't open, so it wasn't installed. Try again in a minute."));
    case appNotFound:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be checked, so it wasn't installed. The download didn't have %1 in it."));
    case wrongApp:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be checked, so it wasn't installed. The download had a different app in it."));
    case moreThanOneApp:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be checked, so it wasn't installed. The download had more than one copy of it."));
    case unsafeContents:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be checked, so it wasn't installed. It had links pointing outside the app."));
    case signatureInvalid:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "%1 couldn't be checked, so it wasn't installed. Its signature didn't hold up."));
    case wrongTeam:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be checked, so it wasn't installed. It was signed by someone other than Pallwick."));
    case notWritable:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be copied into Applications. Check you can write to that folder, then try again."));
    case nameTaken:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "Something else called %1 is already in Applications, so it was left alone."));
    case didNotQuit:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "%1 didn't quit, so it wasn't changed. Quit it yourself, then try again."));
    case copyFailed:
        return text(
            QT_TRANSLATE_NOOP("InstallError", "%1 couldn't be copied into place. Try again in a minute."));
    case couldNotTrash:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "%1 couldn't be moved to the Bin. Drag it there from Applications instead."));
    case couldNotLaunch:
        return text(QT_TRANSLATE_NOOP("InstallError", "%1 wouldn't open. Try opening it from Applications."));
    case keptCopyRefused:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "The earlier copy of %1 didn't pass its check, so it wasn't put back. The installed copy is unchanged."));
    case nothingKept:
        return text(QT_TRANSLATE_NOOP(
            "InstallError", "There's no earlier copy of %1 to go back to. The installed copy is unchanged."));
    // Thrown when the user refuses to let the app quit, so there is nothing to tell them; callers
    // must expect an empty sentence.
    case declined:
        return {};
    case archiveMismatch:
        return text(QT_TRANSLATE_NOOP("InstallError",
            "%1 couldn't be checked, so it wasn't installed. The download wasn't the one Pallwick published."));
    }
    return {};
}
// Each round rethrows the current error and steps to the one nested in it. A runtime_error
// wrapping a no_space_on_device system_error takes two rounds: the first moves inwards, the second
// returns true. A null pointer gives false, and so does an exception not derived from
// std::exception, as it cannot be looked into.
bool InstallError::isOutOfSpace(std::exception_ptr error)
{
    for (int examined = 0; examined < maximumChainLength && error; ++examined) {
        try {
            std::rethrow_exception(error);
        } catch (const std::system_error& systemError) {
            if (systemError.code() == std::errc::no_space_on_device)
                return true;
            // Replacing the pointer here is fine although systemError refers to the old exception:
            // the active handler keeps that object alive until it ends.
            error = nestedError(systemError);
        } catch (const std::exception& other) {
            error = nestedError(other);
        } catch (...) {
            return false;
        }
    }
    return false;
}

// Never returns null: a null error yields the fallback. An InstallError or CancellationError comes
// back as the same pointer, so mapping twice changes nothing.
std::exception_ptr InstallError::from(std::exception_ptr error, InstallError otherwise)
{
    if (!error)
        return std::make_exception_ptr(otherwise);
    try {
        std::rethrow_exception(error);
    } catch (const InstallError&) {
        return error;
    } catch (const CancellationError&) {
        return error;
    } catch (...) {
    }

    // Done before the handlers below, which see only the outermost error and would miss a full
    // disk nested inside it.
    if (isOutOfSpace(error))
        return std::make_exception_ptr(InstallError(diskFull));

    try {
        std::rethrow_exception(error);
    } catch (const URLError& urlError) {
        const URLError::Code code = urlError.code();
        // A cancelled transfer is not a failure, so it leaves as the same type that other
        // cancellations use.
        if (code == URLError::cancelled)
            return std::make_exception_ptr(CancellationError());
        if (isOfflineCode(code))
            return std::make_exception_ptr(InstallError(offline));
        // Failing to write the file during a download is reported as a full disk. With another
        // fallback, such as copyFailed, the fallback stands.
        if (code == URLError::cannotWriteToFile || code == URLError::cannotCreateFile)
            return std::make_exception_ptr(
                otherwise == InstallError(downloadFailed) ? InstallError(diskFull) : otherwise);
        // Other network codes give downloadFailed whatever the fallback is.
        return std::make_exception_ptr(InstallError(downloadFailed));
    } catch (const std::system_error& systemError) {
        // Other system errors drop out of this handler and reach the fallback at the end.
        if (isPermissionError(systemError))
            return std::make_exception_ptr(InstallError(notWritable));
    } catch (...) {
    }
    return std::make_exception_ptr(otherwise);
}

// Relies on from never giving null, since rethrowing a null pointer is undefined.
void InstallError::rethrowFrom(std::exception_ptr error, InstallError otherwise)
{
    std::rethrow_exception(from(std::move(error), otherwise));
}

const char* caseName(InstallError::Kind kind)
{
    // Indexed by the enum's value, so the order must match Kind: wrongTeam is 10 and names[10] is
    // "wrongTeam". A name too many fails to compile, but one too few leaves a null pointer at the
    // end.
    static constexpr const char* names[InstallError::kindCount] = {
        "offline", "downloadFailed", "untrustedLink", "diskFull", "couldNotOpen", "appNotFound",
        "wrongApp", "moreThanOneApp", "unsafeContents", "signatureInvalid", "wrongTeam",
        "notWritable", "nameTaken", "didNotQuit", "copyFailed", "couldNotTrash",
        "couldNotLaunch", "keptCopyRefused", "nothingKept", "declined", "archiveMismatch",
    };
    const int index = int(kind);
    return index >= 0 && index < InstallError::kindCount ? names[index] : "unknown";
}

} // namespace pallwick
