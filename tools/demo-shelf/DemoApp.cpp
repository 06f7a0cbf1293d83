// pallwick-demo-app: the one program inside every demo bundle. It shows the
// name and version its bundle's Info.plist gives it in a small window, or,
// with no display to show one on, says them once on standard output, and runs
// until it is asked to quit (SIGTERM, as the launcher asks).

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QXmlStreamReader>

#include <cstdio>
#include <filesystem>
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

    const bool display
        = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!display) {
        QCoreApplication application(argc, argv);
        std::printf("%s %s is running (no display to show a window on; SIGTERM quits it).\n",
            name.toUtf8().constData(), version.toUtf8().constData());
        std::fflush(stdout);
        return application.exec();
    }
    QGuiApplication application(argc, argv);
    NameWindow window(name, version);
    window.show();
    return application.exec();
}
