#pragma once

#include <QDBusAbstractAdaptor>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace pallwick {

// One running copy per user. The first copy owns a name on the session bus
// (the bundle identifier) and answers org.freedesktop.Application.Activate;
// without a session bus it listens on a local socket in a private runtime
// folder, guarded by a lock file. A later copy hands its activation token to the
// first and exits. A copy that died, even by SIGKILL, never blocks the next:
// the bus drops its name, and a lock whose process is gone is stale.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString bundleID, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first copy; it then answers later ones.
    // Writes nothing when it is not.
    bool claim();

    // Lets another copy claim: the launcher hands over to its updated copy.
    // claim() takes it back when the new copy did not start.
    void release();

    // From a later copy: asks the first to show its window, with the token
    // this process was started with. False when no copy answered.
    bool activateFirst(const QString& activationToken);

    // The token a desktop passed to this process, if any. Read it before the
    // application object is made: Qt's X11 platform takes it away.
    static QString startupToken();

    // The token when it looks like one (a few hundred printable characters
    // at most), else nothing.
    static QString acceptedToken(const QString& token);

signals:
    // A later copy was started; the token lets the window be raised.
    void activated(const QString& activationToken);

private:
    bool claimBus();
    bool claimSocket();
    QString socketPath() const;
    QString objectPath() const;

    QString m_bundleID;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_onBus = false;
    int m_connections = 0;
};

// org.freedesktop.Application on the first copy's object.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance* instance);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platformData);

private:
    SingleInstance* m_instance;
};

} // namespace pallwick
