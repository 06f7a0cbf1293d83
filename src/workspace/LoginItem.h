#pragma once

#include <QObject>
#include <QString>

#include <filesystem>

namespace pallwick {

// Whether the launcher opens when the user logs in: this platform's stand-in
// for a login item is an XDG autostart entry, <ID>.desktop in the user's
// autostart folder, that starts the launcher's program with `loginFlag`.
// What shows is what is there: an entry another tool turned off (Hidden=true,
// X-GNOME-Autostart-enabled=false) reads as off, and turning it on writes the
// entry afresh. Lives on the main thread.
class LoginItem final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // What the entry passes, so that a start at login shows no window.
    static constexpr const char* loginFlag = "--login";

    // The entry `folder`/`name`.desktop, starting `program`.
    LoginItem(std::filesystem::path folder, QString name, std::filesystem::path program, QObject* parent = nullptr);
    // $XDG_CONFIG_HOME/autostart; ~/.config/autostart by default.
    static std::filesystem::path autostartFolder();

    const std::filesystem::path& file() const { return m_file; }
    // As last read.
    bool isEnabled() const { return m_enabled; }
    // Writes or removes the entry, then reads back what is there.
    void setEnabled(bool enabled);

public slots:
    // Reads what is there now: another tool may have changed it.
    void refresh();

signals:
    void enabledChanged();

private:
    bool write() const;

    std::filesystem::path m_file;
    std::filesystem::path m_program;
    bool m_enabled = false;
};

} // namespace pallwick
