#include "workspace/SystemWorkspace.h"

#include "workspace/BundleInfo.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pallwick {

namespace fs = std::filesystem;

SystemWorkspace::SystemWorkspace(QString urlOpener)
    : m_urlOpener(std::move(urlOpener))
{
}

void SystemWorkspace::open(const fs::path& bundle) const
{
    // The program starts in another folder: a relative path would not lead back.
    std::error_code error;
    const fs::path app = fs::absolute(bundle, error);
    if (error)
        throw std::system_error(error, "cannot start " + bundle.string());
    const fs::path executable = BundleInfo::load(app).executable(app);
    // QProcess reports a failed start without its cause; ask the system first
    // so the usual causes (missing, not executable) carry their errno.
    if (::access(executable.c_str(), X_OK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + executable.string());

    QProcess process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(executable.native())));
    process.setArguments({});
    process.setWorkingDirectory(
        QFile::decodeName(QByteArray::fromStdString(executable.parent_path().native())));
    // An app opened from the desktop has none of its opener's streams: one
    // that kept them would hold this program's terminal or pipe open for as
    // long as it runs.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw std::system_error(ENOEXEC, std::generic_category(),
            "cannot start " + executable.string() + ": " + process.errorString().toStdString());
}

bool SystemWorkspace::openURL(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return false;
    QProcess process;
    process.setProgram(m_urlOpener);
    process.setArguments({ url.toString(QUrl::FullyEncoded) });
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace pallwick
