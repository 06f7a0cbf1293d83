#include "ui/window/AboutWindow.h"

#include "base/AppIdentity.h"
#include "base/BuildSettings.h"
#include "base/Logging.h"
#include "base/Settings.h"
#include "ui/components/QmlObjects.h"
#include "ui/components/Theme.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtMath>

namespace pallwick {
namespace {

const QUrl aboutViewUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Window/AboutView.qml")); // not user text

} // namespace

AboutWindow::AboutWindow(QQmlEngine& engine, QObject* updates, std::filesystem::path infoPlist, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_updates(updates)
    , m_infoPlist(std::move(infoPlist))
{
}

AboutWindow::~AboutWindow()
{
    // The window has no QObject parent, so it is deleted here. m_window reads null if it was never
    // made, and deleting null does nothing.
    if (m_window)
        m_window->disconnect(this);
    delete m_window;
}

void AboutWindow::show()
{
    if (!m_window)
        make();
    // Still null when the view did not load; as make() sets m_window only after success, the next
    // request tries again.
    if (!m_window)
        return;
    QmlObjects::bringForward(m_window);
}

void AboutWindow::make()
{
    const QString version
        = infoPlistText(m_infoPlist, QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    const QString copyright = infoPlistText(m_infoPlist, QStringLiteral("NSHumanReadableCopyright"))
                                  .value_or(QString::fromUtf8(BuildSettings::copyright.data(),
                                      qsizetype(BuildSettings::copyright.size())));

    // Titled and closable only: no minimise, no resizing.
    auto* window = new QQuickWindow;
    window->setFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setTitle(tr("About Pallwick"));

    // Made inside the window, so that it meets the window's appearance before
    // its bindings first run.
    QObject* object = QmlObjects::create(m_engine, aboutViewUrl,
        { { QStringLiteral("parent"), QVariant::fromValue(window->contentItem()) },
            { QStringLiteral("updates"), QVariant::fromValue(m_updates.data()) },
            { QStringLiteral("version"), version },
            { QStringLiteral("copyright"), copyright },
            { QStringLiteral("website"), AppIdentity::website() },
            { QStringLiteral("siteHost"), AppIdentity::siteHost() } },
        "The About window");
    auto* view = qobject_cast<QQuickItem*>(object);
    if (!view) {
        delete object;
        delete window;
        return;
    }
    // The "parent" property only places the item in the scene. This parent makes the window own
    // it, so both go together.
    view->setParent(window->contentItem());
    m_window = window;

    Theme* theme = Theme::of(window);
    const auto recolour = [window, theme] { window->setColor(theme->surface()); };
    recolour();
    // With the window as context, the connection ends with it and the captured pointer is not used
    // afterwards.
    connect(theme, &Theme::colorsChanged, window, recolour);
    // Sized by its content, and held at that size.
    const auto fit = [window, view] {
        // Rounded up so that no content is cut: an implicit width of 420.3 gives 421. Equal
        // minimum and maximum sizes are what hold the window there.
        const QSize size(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
        view->setSize(size);
        window->setMinimumSize(size);
        window->setMaximumSize(size);
        window->resize(size);
    };
    // Has to run before the window is centred below, which needs the final width and height.
    fit();
    connect(view, &QQuickItem::implicitWidthChanged, window, fit);
    connect(view, &QQuickItem::implicitHeightChanged, window, fit);
    if (QScreen* screen = window->screen())
        window->setPosition(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    // Connected by name because the signal is declared in QML and has no C++ member to point to.
    connect(view, SIGNAL(checkForUpdates()), this, SIGNAL(checkForUpdatesRequested()));
}

} // namespace pallwick
