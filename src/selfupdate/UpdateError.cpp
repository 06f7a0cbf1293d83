/*
 * Gives each kind two texts: what() a fixed identifier that is the same in every language,
 * message() a translated sentence for the user. For didNotStart, what() is "didNotStart" while
 * message() says the previous version is back in place.
 */
#include "selfupdate/UpdateError.h"

#include <QCoreApplication>

namespace pallwick {

const char* UpdateError::what() const noexcept
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without its text; the return after the switch covers a value outside the enum. The literals
    // live as long as the program, so the pointer stays valid after the error is gone.
    switch (m_kind) {
    case offline:
        return "offline";
    case feedUnreachable:
        return "feedUnreachable";
    case feedNotSigned:
        return "feedNotSigned";
    case feedUnreadable:
        return "feedUnreadable";
    case linkNotOnServer:
        return "linkNotOnServer";
    case wrongLength:
        return "wrongLength";
    case archiveNotSigned:
        return "archiveNotSigned";
    case didNotStart:
        return "didNotStart";
    case notABundle:
        return "notABundle";
    }
    return "unknown";
}

QString UpdateError::message() const
{
    // Translation happens on each call, so the sentence follows the translators installed then.
    // QT_TRANSLATE_NOOP only marks the literals for extraction, and its context must match the one
    // given here, or the lookup finds nothing and the English text is shown.
    const auto text = [](const char* sentence) { return QCoreApplication::translate("UpdateError", sentence); };
    switch (m_kind) {
    case offline:
        return text(QT_TRANSLATE_NOOP(
            "UpdateError", "You're offline, so Pallwick couldn't look for updates. Connect to the internet and try again."));
    case feedUnreachable:
        return text(QT_TRANSLATE_NOOP(
            "UpdateError", "Pallwick couldn't reach its update server. Try again in a few minutes."));
    case feedNotSigned:
        return text(QT_TRANSLATE_NOOP("UpdateError",
            "The update server's list of versions isn't signed by the maker, so Pallwick ignored it."));
    case feedUnreadable:
        return text(QT_TRANSLATE_NOOP("UpdateError", "The update server sent a list of versions Pallwick can't read."));
    case linkNotOnServer:
        return text(QT_TRANSLATE_NOOP("UpdateError",
            "The new version's download link leads away from the update server, so Pallwick didn't download it."));
    case wrongLength:
        return text(QT_TRANSLATE_NOOP("UpdateError",
            "The downloaded update isn't the size the update server announced, so Pallwick didn't install it."));
    case archiveNotSigned:
        return text(QT_TRANSLATE_NOOP(
            "UpdateError", "The downloaded update isn't signed by the maker, so Pallwick didn't install it."));
    case didNotStart:
        return text(QT_TRANSLATE_NOOP("UpdateError",
            "The new version of Pallwick didn't start, so the version you had is back in place."));
    case notABundle:
        return text(QT_TRANSLATE_NOOP("UpdateError",
            "This copy of Pallwick isn't installed as an app, so it can't update itself. Install the new "
            "version from the maker's site."));
    }
    return {};
}

} // namespace pallwick
