#pragma once

#include "ui/components/Appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <optional>

namespace pallwick {

// The desktop's appearance, followed live: the freedesktop settings portal
// (org.freedesktop.appearance color-scheme, and the desktop's own animation
// and title-bar settings where the portal passes them on), and the
// application palette's lightness when the portal states no preference.
class SystemAppearance final : public Appearance {
    Q_OBJECT

public:
    // Asks the portal on the session bus.
    explicit SystemAppearance(QObject* parent = nullptr);
    // Asks the portal on the given bus; a bus that is not connected leaves
    // the palette alone in charge.
    SystemAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);
    void readKWinSettings();
    void update();

    QDBusConnection m_bus;
    std::optional<uint> m_colorScheme;
    std::optional<bool> m_gnomeAnimations;
    std::optional<double> m_kdeAnimationFactor;
    std::optional<QString> m_gnomeDoubleClick;
    std::optional<QString> m_kwinDoubleClick;
};

} // namespace pallwick
