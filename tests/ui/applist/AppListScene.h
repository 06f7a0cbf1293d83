#pragma once

// A library model fed by fakes, the icon cache and the cards' list model over
// it, and a QML engine: what the window's and the tray panel's scenes build
// their views on.

#include "catalog/HTTPClient.h"
#include "library/IconCache.h"
#include "library/LibraryModel.h"
#include "ui/applist/AppListModel.h"
#include "ui/components/Appearance.h"

#include "support/LibraryFakes.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace pallwick::test {

class AppListScene : public LibraryParts {
public:
    AppListScene()
    {
        library = std::make_unique<LibraryModel>(dependencies([this] { return now; },
            [this] {
                auto made = std::make_unique<FakeAlarm>();
                alarm = made.get();
                return made;
            }));
        library->setConfirmer(confirmer);
        icons = std::make_unique<IconCache>(base / "icons", policy, HTTPClient(), std::chrono::seconds(60));
    }

    // The views go first; the model waits for its threads, whose jobs held at
    // a gate without a stop token would never end.
    ~AppListScene()
    {
        for (const std::shared_ptr<StopGate>& held : gates)
            held->open();
        list.reset();
        library.reset();
        icons.reset();
    }

    AppListScene(const AppListScene&) = delete;
    AppListScene& operator=(const AppListScene&) = delete;

    // Call once the engine knows the views' modules.
    void makeList() { list = std::make_unique<AppListModel>(*library, icons.get()); }

    // The catalog of the list, after a check that ended.
    bool showCatalog(std::vector<CatalogApp> apps)
    {
        catalog.answer(catalogOf(std::move(apps)));
        library->check();
        return deliverUntil([&] { return !library->isChecking(); });
    }

    // Lays the window out and draws it once, so that what a user would see is there.
    static void settle(QQuickWindow* window)
    {
        deliverPending();
        if (window && window->isVisible())
            window->grabWindow();
        deliverPending();
    }

    // The first item by object name in the visual tree below `root`, depth
    // first: delegates of a list are not QObject children of anything.
    static QQuickItem* findIn(QQuickItem* root, const QString& name)
    {
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    static QList<QQuickItem*> findAllIn(QQuickItem* root, const QString& name)
    {
        QList<QQuickItem*> found;
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == name)
                found << child;
            found << findAllIn(child, name);
        }
        return found;
    }

    // Local time, so the day named is the same in every time zone.
    QDateTime now { QDate(2026, 3, 5), QTime(12, 0) };
    Appearance appearance;
    QQmlEngine engine;
    FakeAlarm* alarm = nullptr;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<IconCache> icons;
    std::unique_ptr<AppListModel> list;
};

} // namespace pallwick::test
