// A stand-in for a single-instance app of this desktop. Copied into a bundle,
// it owns the session-bus name written in "<its own path>.name" (no name when
// that file is missing), answers org.freedesktop.Application.Activate, and
// appends to "<its own path>.log" one line as soon as it starts (so a second
// copy that gives up is seen too) and one per Activate with the platform data
// it was given. It runs until SIGTERM.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QVariantMap>

namespace {

void appendLine(const QString& log, const QString& line)
{
    QFile file(log);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

class Application final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit Application(QString log)
        : m_log(std::move(log))
    {
    }

public slots:
    // The reply goes out after the line is written, so a caller that got it
    // finds the line.
    void Activate(const QVariantMap& platformData)
    {
        QString line = QStringLiteral("activated");
        for (auto entry = platformData.cbegin(); entry != platformData.cend(); ++entry)
            line += QLatin1Char(' ') + entry.key() + QLatin1Char('=') + entry.value().toString();
        appendLine(m_log, line);
    }
    void Open(const QStringList&, const QVariantMap&) { }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { }

private:
    QString m_log;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    appendLine(self + QStringLiteral(".log"), QStringLiteral("started"));
    Application object(self + QStringLiteral(".log"));

    QFile nameFile(self + QStringLiteral(".name"));
    if (nameFile.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(nameFile.readAll()).trimmed();
        QString path = QLatin1Char('/') + name;
        path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerObject(path, &object, QDBusConnection::ExportAllSlots) || !bus.registerService(name))
            return 3;
    }
    return application.exec();
}

#include "ActivatableApp.moc"
