#include "workspace/SystemWorkspace.h"

#include "workspace/BundleInfo.h"
#include "workspace/ProcRunningAppsLinux.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QVariantMap>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace pallwick {

namespace fs = std::filesystem;

namespace {

// A running app that does not answer by then is started as if it did not run.
constexpr int activateTimeoutMilliseconds = 5000;

// An app of this desktop that runs a single instance owns its identifier on
// the session bus and answers org.freedesktop.Application.Activate (as apps
// with DBusActivatable desktop entries do). True when such a copy runs and
// took the request. A name held by some other program does not count: the
// request would reach that program and the app would never open.
bool activateRunningCopy(const QString& identifier)
{
    // QtDBus runs its connections from the application's threads.
    if (identifier.isEmpty() || !QCoreApplication::instance())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asked first, so the bus never starts the app itself from a service file.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(identifier);
    if (!owned.isValid() || !owned.value())
        return false;
    const QDBusReply<uint> owner = bus.interface()->servicePid(identifier);
    if (!owner.isValid())
        return false;
    const std::vector<pid_t> instances = ProcRunningApps().instances(identifier);
    if (std::find(instances.begin(), instances.end(), pid_t(owner.value())) == instances.end())
        return false;

    QString path = QLatin1Char('/') + identifier;
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    QDBusMessage call = QDBusMessage::createMethodCall(
        identifier, path, QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    call.setAutoStartService(false);
    // The token this program was given lets the app take the focus from it.
    QVariantMap platformData;
    if (!qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"))
        platformData.insert(QStringLiteral("activation-token"), qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
    if (!qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID"))
        platformData.insert(QStringLiteral("desktop-startup-id"), qEnvironmentVariable("DESKTOP_STARTUP_ID"));
    call << platformData;
    return bus.call(call, QDBus::Block, activateTimeoutMilliseconds).type() == QDBusMessage::ReplyMessage;
}

} // namespace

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
    const BundleInfo info = BundleInfo::load(app);
    const fs::path executable = info.executable(app);
    if (activateRunningCopy(info.text("CFBundleIdentifier").value_or(QString())))
        return;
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
