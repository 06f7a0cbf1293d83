// pallwick-demo-app: the one program inside every demo bundle. It shows the
// name and version its bundle's Info.plist gives it in a small window, or,
// with no display to show one on, says them once on standard output, and runs
// until it is asked to quit (SIGTERM, as the launcher asks).
//
// It runs as a single instance, as the desktop's apps do: it owns its bundle
// identifier on the session bus and answers
// org.freedesktop.Application.Activate by raising its window (headless, by
// saying so). A second copy hands the request to the first and ends.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QRasterWindow>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;

// The text values at the top of a property list's dictionary.
std::map<QString, QString> readInfo(const fs::path& plist)
{
    std::map<QString, QString> values;
    QFile file(QFile::decodeName(QByteArray::fromStdString(plist.native())));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader xml(&file);
    QString key;
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // plist > dict > key/string
            if (depth == 3 && xml.name() == u"key") {
                key = xml.readElementText();
                --depth;
            } else if (depth == 3 && xml.name() == u"string" && !key.isEmpty()) {
                values[key] = xml.readElementText();
                key.clear();
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return values;
}

class NameWindow final : public QRasterWindow {
public:
    NameWindow(QString name, QString version)
        : m_name(std::move(name))
        , m_version(std::move(version))
    {
        setTitle(m_name);
        resize(360, 180);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect rect(QPoint(0, 0), size());
        painter.fillRect(rect, QColor(250, 246, 236));
        painter.setPen(QColor(32, 30, 28));
        QFont font = painter.font();
        font.setPointSize(26);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(rect.adjusted(0, 0, 0, -40), Qt::AlignCenter, m_name);
        font.setPointSize(13);
        font.setBold(false);
        painter.setFont(font);
        painter.drawText(rect.adjusted(0, 60, 0, 0), Qt::AlignCenter, QStringLiteral("Version ") + m_version);
    }

private:
    QString m_name;
    QString m_version;
};

// The freedesktop application interface on the object path made from the
// identifier; Activate is the one that matters to the launcher.
class ApplicationInterface final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationInterface(std::function<void(const QVariantMap&)> activate)
        : m_activate(std::move(activate))
    {
    }

public slots:
    void Activate(const QVariantMap& platformData) { m_activate(platformData); }
    void Open(const QStringList&, const QVariantMap& platformData) { m_activate(platformData); }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData)
    {
        m_activate(platformData);
    }

private:
    std::function<void(const QVariantMap&)> m_activate;
};

QString objectPath(const QString& identifier)
{
    QString path = QLatin1Char('/') + identifier;
    return path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
}

// Owns the identifier on the session bus. False when another copy owns it:
// that copy has then been asked to come forward instead. Without a bus (or an
// identifier) every copy runs on its own.
bool becomeTheRunningCopy(const QString& identifier, ApplicationInterface* object)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (identifier.isEmpty() || !bus.isConnected())
        return true;
    bus.registerObject(objectPath(identifier), object, QDBusConnection::ExportAllSlots);
    if (bus.registerService(identifier))
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        identifier, objectPath(identifier), QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    QVariantMap platformData;
    if (!qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"))
        platformData.insert(QStringLiteral("activation-token"), qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
    if (!qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID"))
        platformData.insert(QStringLiteral("desktop-startup-id"), qEnvironmentVariable("DESKTOP_STARTUP_ID"));
    call << platformData;
    bus.call(call);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The program sits at NAME.app/Contents/MacOS/NAME.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    const std::map<QString, QString> info = readInfo(executable.parent_path().parent_path() / "Info.plist");
    const auto value = [&](const char* key, const char* fallback) {
        const auto found = info.find(QString::fromLatin1(key));
        return found != info.end() ? found->second : QString::fromLatin1(fallback);
    };
    const QString name = value("CFBundleName", "Demo");
    const QString version = value("CFBundleShortVersionString", "?");
    const QString identifier = value("CFBundleIdentifier", "");

    const bool display
        = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!display) {
        QCoreApplication application(argc, argv);
        ApplicationInterface interface([&](const QVariantMap&) {
            std::printf("%s %s was opened again.\n", name.toUtf8().constData(), version.toUtf8().constData());
            std::fflush(stdout);
        });
        if (!becomeTheRunningCopy(identifier, &interface))
            return 0;
        std::printf("%s %s is running (no display to show a window on; SIGTERM quits it).\n",
            name.toUtf8().constData(), version.toUtf8().constData());
        std::fflush(stdout);
        return application.exec();
    }
    QGuiApplication application(argc, argv);
    NameWindow window(name, version);
    ApplicationInterface interface([&](const QVariantMap& platformData) {
        // Qt's Wayland plugin takes the token from here when the window asks
        // for the focus.
        const QString token = platformData.value(QStringLiteral("activation-token")).toString();
        if (!token.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        window.showNormal();
        window.raise();
        window.requestActivate();
    });
    if (!becomeTheRunningCopy(identifier, &interface))
        return 0;
    window.show();
    return application.exec();
}

#include "DemoApp.moc"
