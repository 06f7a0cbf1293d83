/*
 * Decides whether this process is the first copy and carries a later copy's activation token to
 * it. claim uses the session bus when it is connected, otherwise a lock file with a local socket;
 * activateFirst chooses by the same test, so the two copies meet on the same channel. By either
 * way an arriving token is filtered by acceptedToken and leaves through the activated signal.
 * release undoes both kinds of claim, after which claim may be called again.
 */
#include "app/SingleInstance.h"

#include "base/Logging.h"
#include "base/Paths.h"
#include "base/RuntimeFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalSocket>
#include <QTimer>

#include <utility>

namespace pallwick {
namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application"); // not user text
constexpr int socketTimeoutMs = 2000;
// Tokens are a few dozen printable characters; one line from a later copy
// is the token and its line feed.
constexpr qsizetype tokenLimit = 256;
constexpr qint64 lineLimit = tokenLimit + 1;
// Later copies connect one at a time and leave within the socket time-out.
constexpr int connectionLimit = 8;

// The first key holding an acceptable token wins. A missing key reads as empty text and is passed
// over; with no token at all the caller still activates, with an empty one.
QString tokenIn(const QVariantMap& platformData)
{
    for (const char* key : { "activation-token", "desktop-startup-id" }) {
        const QString token = SingleInstance::acceptedToken(platformData.value(QString::fromLatin1(key)).toString());
        if (!token.isEmpty())
            return token;
    }
    return {};
}

} // namespace

SingleInstance::SingleInstance(QString bundleID, QObject* parent)
    : QObject(parent)
    , m_bundleID(std::move(bundleID))
{
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release()
{
    // The flag is cleared as it is read, so the destructor running after an explicit release does
    // not unregister twice.
    if (std::exchange(m_onBus, false)) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath());
        bus.unregisterService(m_bundleID);
    }
    // The server goes before the lock: closing it removes the socket file, and with the lock
    // already given up that could be the socket of the next copy.
    m_server.reset();
    m_lock.reset();
}

QString SingleInstance::startupToken()
{
    for (const char* name : { "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID" }) {
        const QString token = acceptedToken(qEnvironmentVariable(name));
        if (!token.isEmpty())
            return token;
    }
    return {};
}

// Allows the characters 0x21 to 0x7E, so a space is refused too. One bad character rejects the
// whole token; nothing is cut or repaired. Empty text passes through as empty, which is why
// callers test only for that.
QString SingleInstance::acceptedToken(const QString& token)
{
    if (token.size() > tokenLimit)
        return {};
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return {};
    }
    return token;
}

// "org.example.my-app" becomes "/org/example/my_app". replace changes its string in place, hence
// the copy of m_bundleID.
QString SingleInstance::objectPath() const
{
    // The object path the freedesktop application interface derives from the name.
    return QLatin1Char('/') + QString(m_bundleID).replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString SingleInstance::socketPath() const
{
    // Only a folder no one else can enter: another user's socket there would
    // receive this copy's token, another user's lock would keep it from
    // starting.
    const std::optional<std::filesystem::path> folder = privateRuntimeFolder();
    if (!folder)
        return {};
    return QDir(toQString(*folder)).filePath(m_bundleID + QStringLiteral(".socket")); // not user text
}

bool SingleInstance::claim()
{
    if (QDBusConnection::sessionBus().isConnected())
        return claimBus();
    return claimSocket();
}

// Call only with a connected bus, as claim does. A name already owned makes this fail at once
// instead of queueing for it, and an owner here cannot be replaced by a later copy.
bool SingleInstance::claimBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        m_bundleID, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    // Set before the object is registered, so release gives the name back even when that
    // registration fails. Owning the name is what makes this the first copy.
    m_onBus = true;
    // Claimed again after a release: the adaptor is there already.
    if (!findChild<ApplicationAdaptor*>())
        new ApplicationAdaptor(this);
    if (!bus.registerObject(objectPath(), this))
        qCWarning(uiLog) << "Later copies cannot reach this one: its object is taken";
    return true;
}

bool SingleInstance::claimSocket()
{
    const QString path = socketPath();
    if (path.isEmpty()) {
        qCWarning(uiLog) << "No private runtime folder: later copies cannot find this one";
        return true;
    }
    m_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock")); // not user text
    // A lock left by a copy that is gone is stale at once.
    m_lock->setStaleLockTime(0);
    // Does not wait, and any failure to lock counts as another copy running.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // Holding the lock, any socket there is a dead copy's.
    QLocalServer::removeServer(path);
    m_server = std::make_unique<QLocalServer>();
    // Without a socket the lock is still held, so this stays the first copy.
    if (!m_server->listen(path)) {
        qCWarning(uiLog) << "Later copies cannot reach this one:" << m_server->errorString();
        return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all are taken.
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // With 8 connections open the ninth is dropped. It was never counted, so it must not
            // get the handler below that lowers the count.
            if (m_connections >= connectionLimit) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_connections;
            connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
            // A copy that says nothing in time is not a copy of ours.
            QTimer::singleShot(socketTimeoutMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // An incomplete line stays buffered until more arrives. At 257 bytes without a
                // line feed it can no longer be an acceptable token, and the connection is
                // dropped.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() >= lineLimit) {
                        socket->abort();
                        socket->deleteLater();
                    }
                    return;
                }
                // trimmed takes off the line feed, which acceptedToken would refuse. A refused
                // token becomes empty, and the signal is still sent.
                const QString token = acceptedToken(QString::fromUtf8(socket->readLine(lineLimit + 1)).trimmed());
                socket->disconnectFromServer();
                emit activated(token);
            });
        }
    });
    return true;
}

bool SingleInstance::activateFirst(const QString& activationToken)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(m_bundleID, objectPath(), applicationInterface, QStringLiteral("Activate"));
        QVariantMap platformData;
        if (!activationToken.isEmpty()) {
            // The same token goes under both keys, matching the two that tokenIn looks for.
            platformData.insert(QStringLiteral("activation-token"), activationToken);
            platformData.insert(QStringLiteral("desktop-startup-id"), activationToken);
        }
        call << platformData;
        // Blocks for at most two seconds; an error or a time-out comes back as a message of
        // another type and yields false.
        const QDBusMessage reply = bus.call(call, QDBus::Block, socketTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(socketTimeoutMs))
        return false;
    // The line feed is sent even with an empty token, because the first copy acts only on a
    // complete line.
    socket.write(activationToken.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(socketTimeoutMs))
        return false;
    // The first copy disconnects once it has read the line. The result is not needed, as the bytes
    // are already written.
    socket.waitForDisconnected(socketTimeoutMs);
    return true;
}

ApplicationAdaptor::ApplicationAdaptor(SingleInstance* instance)
    : QDBusAbstractAdaptor(instance)
    , m_instance(instance)
{
}

void ApplicationAdaptor::Activate(const QVariantMap& platformData)
{
    emit m_instance->activated(tokenIn(platformData));
}

// The URIs are ignored: opening does the same as activating, and so does ActivateAction below.
void ApplicationAdaptor::Open(const QStringList&, const QVariantMap& platformData)
{
    emit m_instance->activated(tokenIn(platformData));
}

void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData)
{
    emit m_instance->activated(tokenIn(platformData));
}

} // namespace pallwick
