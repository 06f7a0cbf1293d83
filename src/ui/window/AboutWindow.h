#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>

class QQmlEngine;
class QQuickWindow;

namespace pallwick {

// The About window: one per run, made on the first request and only brought
// forward after that. Closing it hides it; the next request shows the same
// window. Lives on the main thread for the whole run.
class AboutWindow final : public QObject {
    Q_OBJECT

public:
    // `updates` is the launcher's updater while it runs, or null; `infoPlist`
    // is the program's own, read for its version and copyright line when the
    // window is made. The engine (set up with window::setUp) and `updates`
    // must outlive this object.
    AboutWindow(QQmlEngine& engine, QObject* updates, std::filesystem::path infoPlist, QObject* parent = nullptr);
    ~AboutWindow() override;

    // Null until the first show(), and when the view did not load.
    QQuickWindow* window() const { return m_window; }

    // Made if need be, back from minimised, shown, raised and activated.
    void show();

signals:
    // The update button was pressed: the updater is to check now.
    void checkForUpdatesRequested();

private:
    void make();

    QQmlEngine& m_engine;
    QPointer<QObject> m_updates;
    std::filesystem::path m_infoPlist;
    QPointer<QQuickWindow> m_window;
};

} // namespace pallwick
