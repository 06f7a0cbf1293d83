/*
 * Creates the main window from its QML, places it, and stands between it and the rest of the
 * program until both are destroyed. The window's own signals are passed on, while its visibility
 * changes become opened and closed reports to the library model. An event filter keeps the last
 * normal frame up to date, and with autosave that frame goes to the settings at hiding and at
 * destruction. When the QML gives no window, the window pointer stays null and showing does
 * nothing.
 */
#include "ui/window/MainWindowController.h"

#include "base/Logging.h"
#include "library/LibraryModel.h"
#include "ui/applist/AppListModel.h"
#include "ui/components/QmlObjects.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QWindowStateChangeEvent>

namespace pallwick {
namespace {

const QUrl mainWindowUrl(QStringLiteral("qrc:/qt/qml/Pallwick/Window/MainWindow.qml")); // not user text
const QString geometryKey = QStringLiteral("geometry"); // not user text
const QString maximisedKey = QStringLiteral("maximised"); // not user text

// A frame counts as on a screen when at least this much of each side shows.
constexpr int visibleMargin = 80;

// A frame is drawn, and its buffers held, at its full size however little of
// it shows: a side longer than the screen's is cut to it, at the screen's edge.
QRect fittedInto(QRect frame, const QRect& screen)
{
    // moveLeft keeps the width and setWidth keeps the left edge, so a frame 2500 wide at x 300 on
    // a 1920 wide screen at 0 ends up covering 0 to 1919.
    if (frame.width() > screen.width()) {
        frame.moveLeft(screen.left());
        frame.setWidth(screen.width());
    }
    if (frame.height() > screen.height()) {
        frame.moveTop(screen.top());
        frame.setHeight(screen.height());
    }
    return frame;
}

} // namespace

std::unique_ptr<QQmlComponent> MainWindowController::startLoading(QQmlEngine& engine)
{
    auto component = std::make_unique<QQmlComponent>(&engine);
    component->loadUrl(mainWindowUrl, QQmlComponent::Asynchronous);
    return component;
}

MainWindowController::MainWindowController(QQmlEngine& engine, LibraryModel& model, AppListModel& apps,
    QObject* updates, bool autosave, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_autosave(autosave)
{
    QObject* object = QmlObjects::create(engine, mainWindowUrl,
        { { QStringLiteral("apps"), QVariant::fromValue(&apps) },
            { QStringLiteral("updates"), QVariant::fromValue(updates) } },
        "The main window");
    // The cast gives null both for a failed load and for a root object that is not a window; the
    // second is deleted below, and for the first the delete does nothing.
    m_window = qobject_cast<QQuickWindow*>(object);
    if (!m_window) {
        delete object;
        return;
    }
    if (m_autosave)
        restoreFrame();
    else
        m_window->setPosition(m_window->screen()->availableGeometry().center()
            - QPoint(m_window->width() / 2, m_window->height() / 2));
    // The filter records moves of a visible window only, so the starting frame is taken here;
    // otherwise a window that was never moved would save an empty one.
    m_normalFrame = m_window->geometry();
    m_window->installEventFilter(this);
    connect(m_window, &QWindow::visibilityChanged, this, &MainWindowController::visibilityChanged);
    // These signals are declared by the QML root, so there is no C++ member to point to and they
    // are matched by name at run time: a renamed one still compiles but no longer connects.
    connect(m_window, SIGNAL(checkForUpdates()), this, SIGNAL(checkForUpdatesRequested()));
    connect(m_window, SIGNAL(about()), this, SIGNAL(aboutRequested()));
    connect(m_window, SIGNAL(quit()), this, SIGNAL(quitRequested()));
    connect(m_window, SIGNAL(showMain()), this, SIGNAL(showMainRequested()));
    connect(m_window, SIGNAL(openWebsite()), this, SIGNAL(websiteRequested()));
}

MainWindowController::~MainWindowController()
{
    if (!m_window)
        return;
    if (m_autosave)
        saveFrame();
    // A window being destroyed still sends its hiding: nothing of ours may hear it.
    m_window->removeEventFilter(this);
    m_window->disconnect(this);
    delete m_window;
}

void MainWindowController::show()
{
    if (!m_window)
        return;
    QmlObjects::bringForward(m_window);
    m_model.opened(LibraryModel::Surface::window);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // A maximised geometry must not replace the normal frame, or the next run would have
            // no smaller frame to return to from maximised.
            if (m_window->windowStates() == Qt::WindowNoState && m_window->isVisible())
                m_normalFrame = m_window->geometry();
            break;
        case QEvent::Hide:
            if (m_autosave)
                saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::visibilityChanged()
{
    switch (m_window->visibility()) {
    case QWindow::Hidden:
        m_minimised = false;
        // A window reports its hiding only once it has been shown, and clearing m_shown keeps a
        // second Hidden in a row silent.
        if (m_shown)
            m_model.closed(LibraryModel::Surface::window);
        m_shown = false;
        break;
    case QWindow::Minimized:
        m_minimised = true;
        m_model.closed(LibraryModel::Surface::window);
        break;
    case QWindow::FullScreen:
        // The window takes no part in full screen.
        m_window->showNormal();
        break;
    case QWindow::Windowed:
    case QWindow::Maximized:
    case QWindow::AutomaticVisibility:
        // Shown by show(), which reports it, or back from minimised.
        if (m_minimised)
            m_model.opened(LibraryModel::Surface::window);
        m_minimised = false;
        m_shown = true;
        break;
    }
}

// Takes the first screen in list order that shows enough of the frame, so callers put the
// preferred one first. An 800 by 600 frame at (1900, 100) shows only 20 pixels of its width on a
// lone 1920 by 1080 screen at the origin, so it moves to (1120, 100).
QRect MainWindowController::placedOnScreens(const QRect& frame, const QList<QRect>& available)
{
    for (const QRect& screen : available) {
        const QRect shown = screen.intersected(frame);
        if (shown.width() >= std::min(visibleMargin, frame.width())
            && shown.height() >= std::min(visibleMargin, frame.height()))
            return fittedInto(frame, screen);
    }
    if (available.isEmpty())
        return frame;
    const QRect& screen = available.first();
    // Cutting the size first keeps the upper bounds below from falling under the lower ones, which
    // std::clamp does not allow. The + 1 is needed because QRect::right() is left + width - 1.
    QRect placed(frame.topLeft(), frame.size().boundedTo(screen.size()));
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() - placed.height() + 1));
    return placed;
}

void MainWindowController::restoreFrame()
{
    const QSettings settings;
    const QRect saved = settings.value(frameKey() + '/' + geometryKey).toRect();
    QScreen* primary = m_window->screen();
    // A missing value converts to an invalid rectangle, so a first run is centred and the
    // maximised flag is not looked at.
    if (!saved.isValid()) {
        m_window->setPosition(primary->availableGeometry().center()
            - QPoint(m_window->width() / 2, m_window->height() / 2));
        return;
    }
    QList<QRect> available;
    if (primary)
        available.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            available.append(screen->availableGeometry());
    }
    // The minimum size wins over a smaller saved frame; a screen smaller
    // than the minimum wins over both.
    QRect frame = saved;
    frame.setSize(frame.size().expandedTo(m_window->minimumSize()));
    m_window->setGeometry(placedOnScreens(frame, available));
    if (settings.value(frameKey() + '/' + maximisedKey).toBool())
        m_window->setWindowStates(Qt::WindowMaximized);
}

void MainWindowController::saveFrame() const
{
    QSettings settings;
    settings.setValue(frameKey() + '/' + geometryKey, m_normalFrame);
    settings.setValue(frameKey() + '/' + maximisedKey, bool(m_window->windowStates() & Qt::WindowMaximized));
}

} // namespace pallwick
