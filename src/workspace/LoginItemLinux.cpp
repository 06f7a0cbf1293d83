/*
 * Keeps an on/off state that mirrors an autostart file on disk. Switching writes or removes the
 * file, and refresh then derives the state from what is really there, so m_enabled changes in
 * refresh and not from the requested value.
 */
#include "workspace/LoginItem.h"

#include "base/Logging.h"
#include "workspace/DesktopEntry.h"

#include <QStandardPaths>

#include <system_error>
#include <utility>

namespace pallwick {

namespace fs = std::filesystem;

LoginItem::LoginItem(fs::path folder, QString name, fs::path program, QObject* parent)
    : QObject(parent)
    , m_file(std::move(folder) / (name.toStdString() + ".desktop"))
    , m_program(std::move(program))
{
    refresh();
}

fs::path LoginItem::autostartFolder()
{
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString())
        / "autostart";
}

void LoginItem::refresh()
{
    bool enabled = false;
    // No readable file means off. With a file, a missing or malformed key falls back to the value
    // that leaves the entry on.
    if (const auto entry = desktopEntry::read(m_file)) {
        // Either key turns an entry off, whichever tool wrote it.
        const bool hidden = desktopEntry::boolean(entry->value(QStringLiteral("Hidden"))).value_or(false);
        const bool gnomeEnabled
            = desktopEntry::boolean(entry->value(QStringLiteral("X-GNOME-Autostart-enabled"))).value_or(true);
        enabled = !hidden && gnomeEnabled;
    }
    // The new state is stored before the signal goes out, so a slot that asks isEnabled gets the
    // new answer.
    if (std::exchange(m_enabled, enabled) != enabled)
        emit enabledChanged();
}

void LoginItem::setEnabled(bool enabled)
{
    if (enabled) {
        if (!write())
            qCWarning(workspaceLog) << "The autostart entry could not be written";
    } else {
        std::error_code error;
        // Removing a file that does not exist sets no error, so switching off twice is quiet.
        fs::remove(m_file, error);
        if (error)
            qCWarning(workspaceLog) << "The autostart entry could not be removed:" << error.message().c_str();
    }
    refresh();
    // A setting that did not take still tells its views, which had changed.
    if (m_enabled != enabled)
        emit enabledChanged();
}

bool LoginItem::write() const
{
    const std::optional<QString> program = desktopEntry::text(m_program);
    // A path with a line break would add lines of its own to the entry, and a relative one would
    // depend on the folder the session starts in.
    if (!program || !m_program.is_absolute())
        return false;
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Version=1.5\n");
    entry += QStringLiteral("Name=Pallwick\n"); // not user text: the program's name
    entry += QStringLiteral("Exec=") + desktopEntry::execArgument(*program) + QLatin1Char(' ')
        + QLatin1String(loginFlag) + QLatin1Char('\n');
    // This value is a plain string and not a command line, so it gets the string escapes without
    // the quoting.
    entry += QStringLiteral("TryExec=") + desktopEntry::escaped(*program) + QLatin1Char('\n');
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return desktopEntry::write(m_file, entry);
}

} // namespace pallwick
