/*
 * Keeps the set of held apps as one string list in an INI settings file. Both methods open the
 * file afresh, so no list is cached here. setHeld rewrites the whole list, and identifiers reads
 * it into a set that drops duplicates and blanks.
 */
#include "base/HeldApps.h"

#include "base/Paths.h"

#include <QSettings>
#include <QStringList>

namespace pallwick {
namespace {

const QString key = QStringLiteral("HeldApps");

} // namespace

HeldApps::HeldApps(std::filesystem::path settingsFile)
    : m_file(std::move(settingsFile))
{
}

std::set<QString> HeldApps::identifiers() const
{
    const QSettings settings(toQString(m_file), QSettings::IniFormat);
    const QStringList list = settings.value(key).toStringList();
    std::set<QString> result;
    for (const QString& bundleID : list) {
        if (!bundleID.isEmpty())
            result.insert(bundleID);
    }
    return result;
}

bool HeldApps::setHeld(const QString& bundleID, bool held)
{
    if (bundleID.isEmpty())
        return false;
    QSettings settings(toQString(m_file), QSettings::IniFormat);
    QStringList list = settings.value(key).toStringList();
    // Removing every copy first keeps an app from being listed twice: holding b in [c, b, b] gives
    // [c], then [c, b], sorted to [b, c].
    list.removeAll(bundleID);
    if (held)
        list.append(bundleID);
    list.sort();
    if (list.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, list);
    // Writes now, so that the status read next covers the write; otherwise it would wait until the
    // object is destroyed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace pallwick
