/*
 * Turns an app's state into a symbol name and one line of text. content() branches on the state's
 * kind, reads the details stored for that kind through as<>(), and fills them into translated
 * sentences. The catalog entry adds the offered version and size, and nothing is kept between
 * calls.
 */
#include "library/StatusLine.h"

#include "base/Format.h"
#include "base/PlatformWords.h"
#include "catalog/Version.h"

#include <QCoreApplication>
#include <QStringList>

namespace pallwick::StatusLine {
namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("StatusLine", text);
}

// The middle dot between parts, with a space on each side.
const QString separator = QStringLiteral(" \u00B7 ");

// Opens the update line: a copy at 1.2 with 1.3 out reads "1.2 installed, 1.3 is out", and one
// without a known version "Installed, 1.3 is out".
QString installedText(const InstalledApp& copy)
{
    return copy.version ? translated(QT_TRANSLATE_NOOP("StatusLine", "%1 installed")).arg(*copy.version)
                        : translated(QT_TRANSLATE_NOOP("StatusLine", "Installed"));
}

} // namespace

Content content(const AppState& state, const CatalogApp& app, const QString& systemVersion, bool held)
{
    switch (state.kind()) {
    // The name of the system fills %1 in both sentences. as<>() is dereferenced unchecked here and
    // below, which relies on kind() naming the alternative the state holds.
    case AppState::Kind::needsNewerMac:
        //: %1 is the system's name, %2 the version needed, %3 the version here, %4 "This computer"
        return { QStringLiteral("exclamationmark.triangle.fill"),
            translated(QT_TRANSLATE_NOOP("StatusLine", "Needs %1 %2 or later. %4 has %1 %3."))
                .arg(PlatformWords::system(), Version::spoken(state.as<AppState::NeedsNewerMac>()->minimum),
                    Version::spoken(systemVersion), PlatformWords::thisComputerAtStart()) };
    case AppState::Kind::installed: {
        const auto& installed = *state.as<AppState::Installed>();
        // A newer version exists but needs a later system. Without app.version there is nothing to
        // call it by, so the plain installed line below is used. The two sentences number their
        // placeholders differently, because the second has no installed version to show: keep each
        // argument list in step with its text.
        if (installed.updateNeedsMac && app.version) {
            //: %3 is the system's name, %4 the version it needs
            const QString text = installed.app.version
                ? translated(
                    QT_TRANSLATE_NOOP("StatusLine", "Version %1 installed. %2 needs %3 %4 or later."))
                      .arg(*installed.app.version, *app.version, PlatformWords::system(),
                          Version::spoken(*installed.updateNeedsMac))
                : translated(QT_TRANSLATE_NOOP("StatusLine", "Installed. %1 needs %2 %3 or later."))
                      .arg(*app.version, PlatformWords::system(), Version::spoken(*installed.updateNeedsMac));
            return { QStringLiteral("checkmark.circle.fill"), text };
        }
        return { QStringLiteral("checkmark.circle.fill"),
            installed.app.version ? translated(QT_TRANSLATE_NOOP("StatusLine", "Version %1 installed"))
                                        .arg(*installed.app.version)
                                  : translated(QT_TRANSLATE_NOOP("StatusLine", "Installed")) };
    }
    case AppState::Kind::updateAvailable: {
        const auto& update = *state.as<AppState::UpdateAvailable>();
        // The flag matters in this state alone. At 1.2 with 1.3 out the line reads "Held at 1.2,
        // 1.3 is out", with the same check mark as an installed app instead of the download arrow.
        if (held) {
            //: The user keeps the app at its version; %1 is that version, %2 the new one
            return { QStringLiteral("checkmark.circle.fill"),
                update.app.version
                    ? translated(QT_TRANSLATE_NOOP("StatusLine", "Held at %1, %2 is out"))
                          .arg(*update.app.version, update.latest)
                    : translated(QT_TRANSLATE_NOOP("StatusLine", "Held, %1 is out")).arg(update.latest) };
        }
        //: %1 is what is installed ("1.2 installed"), %2 the new version
        return { QStringLiteral("arrow.down.circle.fill"),
            translated(QT_TRANSLATE_NOOP("StatusLine", "%1, %2 is out"))
                .arg(installedText(update.app), update.latest) };
    }
    case AppState::Kind::soon:
        return { QStringLiteral("clock"), translated(QT_TRANSLATE_NOOP("StatusLine", "Coming soon")) };
    case AppState::Kind::unavailable:
        return { QStringLiteral("clock"),
            translated(QT_TRANSLATE_NOOP("StatusLine", "Not ready to download yet")) };
    case AppState::Kind::notInstalled: {
        // Collects what the catalog knows, so the dot appears only between two parts: version 2.0
        // without a size gives "Version 2.0", and neither gives "Ready to install".
        QStringList parts;
        if (app.version)
            parts << translated(QT_TRANSLATE_NOOP("StatusLine", "Version %1")).arg(*app.version);
        if (app.size)
            parts << Format::byteCount(*app.size);
        return { QStringLiteral("arrow.down.circle"),
            parts.isEmpty() ? translated(QT_TRANSLATE_NOOP("StatusLine", "Ready to install"))
                            : parts.join(separator) };
    }
    }
    // Each kind above returns, so this serves only a value outside them and gives an empty symbol
    // and text.
    return {};
}

} // namespace pallwick::StatusLine
