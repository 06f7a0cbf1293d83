#include "install/SystemArchives.h"

#include "base/Logging.h"

#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>
#include <vector>

namespace pallwick {
namespace {

// The bytes of the regular files in an open folder and below, added to
// `total` until it passes `enough`. Each item is looked at relative to its
// folder, never by its whole path: the tree is weighed many times while the
// tool writes it, and resolving every path again was most of what weighing
// cost. Links are not followed: what they point at was not written here.
void addBytesUnder(int folderFd, std::int64_t enough, std::int64_t& total, int depth)
{
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return;
    }
    while (total <= enough) {
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The tool keeps changing the tree; whatever cannot be looked at now counts next time.
        struct stat status { };
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            const auto size = std::uint64_t(status.st_size);
            total = size > std::uint64_t(INT64_MAX - total) ? INT64_MAX : total + std::int64_t(size);
        } else if (S_ISDIR(status.st_mode) && depth < 512) {
            const int child = ::openat(::dirfd(folder), entry->d_name,
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                addBytesUnder(child, enough, total, depth + 1);
        }
    }
    ::closedir(folder);
}

std::int64_t bytesUnder(const std::filesystem::path& folder, std::int64_t enough)
{
    std::int64_t total = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        addBytesUnder(fd, enough, total, 0);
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
    // A look costs more as the tree grows; spaced at least four times its
    // own cost apart, weighing never takes more than a fifth of a core from
    // the tool it watches.
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextLook = Clock::now();
    const auto look = [&] {
        const Clock::time_point start = Clock::now();
        overCeiling = bytesUnder(destination, ceiling) > ceiling;
        const Clock::time_point end = Clock::now();
        nextLook = end + 4 * (end - start);
        if (overCeiling)
            throw std::system_error(std::make_error_code(std::errc::file_too_large));
    };
    const Shell::Watch weigh = [&] {
        if (Clock::now() >= nextLook)
            look();
    };
    try {
        const Shell::Result result = Shell::run(tool, arguments, m_hooks.limits.unzip, weigh);
        // The tool may have finished between two looks.
        look();
        return result;
    } catch (...) {
        if (overCeiling)
            removeEverythingIn(destination);
        throw;
    }
}

} // namespace pallwick
