#include "install/SystemArchives.h"

#include "base/Logging.h"

#include <QRegularExpression>

#include <syslog.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

namespace pallwick {
namespace {

// The bytes of the regular files under `folder`, counted until they pass
// `enough`. Links are not followed: what they point at was not written here.
std::int64_t bytesUnder(const std::filesystem::path& folder, std::int64_t enough)
{
    std::int64_t total = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        // The tool keeps changing the tree; whatever cannot be looked at now counts next time.
        std::error_code gone;
        if (entry->symlink_status(gone).type() != std::filesystem::file_type::regular)
            continue;
        const std::uintmax_t size = entry->file_size(gone);
        if (gone)
            continue;
        total = size > std::uintmax_t(INT64_MAX - total) ? INT64_MAX : total + std::int64_t(size);
        if (total > enough)
            break;
    }
    return total;
}

void removeEverythingIn(const std::filesystem::path& folder)
{
    std::error_code error;
    std::vector<std::filesystem::path> children;
    for (std::filesystem::directory_iterator entry(folder, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        children.push_back(entry->path());
    for (const std::filesystem::path& child : children)
        std::filesystem::remove_all(child, error);
}

} // namespace

SystemArchives::SystemArchives(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

void SystemArchives::sleepContinuously(std::chrono::milliseconds duration)
{
    timespec deadline{};
    if (clock_gettime(CLOCK_BOOTTIME, &deadline) != 0)
        return;
    const auto total = std::chrono::nanoseconds(duration).count() + deadline.tv_nsec;
    deadline.tv_sec += time_t(total / 1'000'000'000);
    deadline.tv_nsec = long(total % 1'000'000'000);
    // A signal does not cut the pause short; the attempt after it still happens.
    while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &deadline, nullptr) == EINTR) { }
}

void SystemArchives::logToSystem(int priority, const QString& message)
{
    if (priority <= LOG_ERR)
        qCCritical(installLog).noquote() << message;
    else if (priority <= LOG_WARNING)
        qCWarning(installLog).noquote() << message;
    else
        qCInfo(installLog).noquote() << message;
}

bool SystemArchives::detach(const Mount& mount) noexcept
{
    try {
        return detachWithRetries(mount);
    } catch (...) {
        // Only running out of memory gets here; the image may still be attached.
        return false;
    }
}

bool SystemArchives::detachWithRetries(const Mount& mount)
{
    // Only the ordinary attempts set it: a failing forced detach says less
    // about why the image is stuck.
    QString lastError;
    for (const std::chrono::milliseconds delay : retryDelays) {
        if (delay > std::chrono::milliseconds::zero())
            m_hooks.sleep(delay);
        const std::optional<QString> current = target(mount);
        if (!current)
            return true;
        try {
            const Shell::Result result = detachTarget(*current, false);
            if (result.status == 0)
                return true;
            lastError = QString::fromUtf8(result.errorOutput);
        } catch (const std::exception& error) {
            lastError = QString::fromUtf8(error.what());
        }
    }

    const std::optional<QString> stuck = target(mount);
    if (!stuck)
        return true;
    try {
        if (detachTarget(*stuck, true).status == 0) {
            m_hooks.log(LOG_NOTICE, QStringLiteral("Unmounted %1 only with -force").arg(*stuck));
            return true;
        }
    } catch (const std::exception&) {
    }
    if (!target(mount))
        return true;
    const QString point = QString::fromStdString(mount.point.string());
    m_hooks.log(LOG_ERR, QStringLiteral("Couldn't unmount %1 at %2: %3").arg(*stuck, point, lastError));
    return false;
}

QStringList SystemArchives::zipNames(const QByteArray& output)
{
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<SystemArchives::ZipTotals> SystemArchives::zipTotals(const QByteArray& output)
{
    const QString text = QString::fromUtf8(output).trimmed();
    if (text == QLatin1String("Empty zipfile."))
        return ZipTotals{};
    // "2 files, 1207959552 bytes uncompressed, 930 bytes compressed:  100.0%"
    static const QRegularExpression line(
        QStringLiteral("^(\\d{1,18}) files?, (\\d{1,18}) bytes uncompressed, \\d+ bytes compressed:"));
    const QRegularExpressionMatch match = line.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return ZipTotals{match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

void SystemArchives::checkZipTotals(const ZipTotals& totals, std::optional<std::int64_t> available) const
{
    if (totals.entries > m_hooks.zipLimits.entries || totals.bytes > m_hooks.zipLimits.bytes)
        throw std::system_error(std::make_error_code(std::errc::file_too_large));
    if (available && totals.bytes > *available)
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
}

Shell::Result SystemArchives::runExpansion(
    const QString& tool, const QStringList& arguments, const std::filesystem::path& destination) const
{
    const std::int64_t ceiling = m_hooks.zipLimits.bytes;
    bool overCeiling = false;
    const Shell::Watch weigh = [&] {
        overCeiling = bytesUnder(destination, ceiling) > ceiling;
        if (overCeiling)
            throw std::system_error(std::make_error_code(std::errc::file_too_large));
    };
    try {
        const Shell::Result result = Shell::run(tool, arguments, m_hooks.limits.unzip, weigh);
        // The tool may have finished between two looks.
        weigh();
        return result;
    } catch (...) {
        if (overCeiling)
            removeEverythingIn(destination);
        throw;
    }
}

} // namespace pallwick
