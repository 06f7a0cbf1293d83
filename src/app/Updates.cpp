/*
 * Starts the updater when both of its settings are present and condenses its callbacks into one
 * flag. The flag rises when a scheduled check finds an update that is not shown, and falls when
 * the update gets attention or the session ends.
 */
#include "app/Updates.h"

namespace pallwick {

namespace {

// A value of another type counts as missing, even one QVariant could convert to text.
std::optional<QString> nonEmptyText(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

Updates::Updates(const std::optional<QVariantMap>& info, const StartUpdater& start, QObject* parent)
    : QObject(parent)
{
    if (!isConfigured(info))
        return;
    // The dereferences rely on the isConfigured test above. While start runs, m_controller is
    // still null.
    m_controller = start(
        UpdaterConfiguration { *nonEmptyText(*info, updateFeedURLKey), *nonEmptyText(*info, updatePublicKeyKey) },
        *this);
}

// The controller reports to this object, so it goes first.
Updates::~Updates() { m_controller.reset(); }

bool Updates::isConfigured(const std::optional<QVariantMap>& info)
{
    return info && nonEmptyText(*info, updateFeedURLKey) && nonEmptyText(*info, updatePublicKeyKey);
}

void Updates::checkForUpdates()
{
    if (m_controller)
        m_controller->checkForUpdates();
}

bool Updates::supportsGentleReminders() const { return true; }

bool Updates::shouldShowScheduledUpdate(const UpdateRelease&, bool immediateFocus) { return immediateFocus; }

void Updates::willShowUpdate(const UpdateRelease&, bool shows, bool userInitiated)
{
    if (!shows && !userInitiated)
        setUpdateAvailable(true);
}

void Updates::updateReceivedAttention(const UpdateRelease&) { setUpdateAvailable(false); }

void Updates::willEndUpdateSession() { setUpdateAvailable(false); }

void Updates::setUpdateAvailable(bool available)
{
    // Signals only real changes, so a session ending after the update got attention emits nothing
    // more.
    if (m_updateAvailable == available)
        return;
    m_updateAvailable = available;
    emit updateAvailableChanged();
}

} // namespace pallwick
