#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <memory>

class QQmlEngine;
class QWindow;

namespace pallwick {

class AppListModel;
class LibraryModel;

// Builds the main window once, keeps its frame between runs, brings it
// forward on request and tells the library model whenever the window becomes
// visible or stops being visible. Lives on the main thread for the whole run.
class MainWindowController final : public QObject {
    Q_OBJECT

public:
    // Where the frame is kept between runs.
    static QString frameKey() { return QStringLiteral("PallwickMain"); }

    // `updates` is the launcher's updater while it runs, or null. With
    // `autosave` the frame is restored from and saved to the user's settings.
    // The engine, the models and `updates` must outlive the controller.
    MainWindowController(QQmlEngine& engine, LibraryModel& model, AppListModel& apps,
        QObject* updates, bool autosave, QObject* parent = nullptr);
    ~MainWindowController() override;

    // Starts loading the window's views on the engine's loader thread, so
    // that the caller's own start-up work runs meanwhile; the controller made
    // later finishes the load. Keep the result until then.
    static std::unique_ptr<QQmlComponent> startLoading(QQmlEngine& engine);

    // Null when the window's views did not load.
    QQuickWindow* window() const { return m_window; }

    // Back from minimised, shown, raised, activated, and reported open.
    void show();

    // Where a frame goes on the current screens: kept when it lies mostly on
    // one of them, otherwise moved onto the first; either way never larger
    // than the screen it ends on. Pure, for the restore.
    static QRect placedOnScreens(const QRect& frame, const QList<QRect>& available);

signals:
    void checkForUpdatesRequested();
    void aboutRequested();
    void quitRequested();
    // From the main menu.
    void showMainRequested();
    void websiteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void visibilityChanged();
    void restoreFrame();
    void saveFrame() const;

    LibraryModel& m_model;
    QPointer<QQuickWindow> m_window;
    bool m_autosave;
    bool m_minimised = false;
    bool m_shown = false;
    // The last frame while neither minimised nor maximised.
    QRect m_normalFrame;
};

} // namespace pallwick
