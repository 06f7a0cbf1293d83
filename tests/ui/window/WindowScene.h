#pragma once

// The main window over a library model fed by fakes, offscreen with the
// software renderer: what the view tests look at and the screenshot program
// draws. Jobs can be held in any phase, so each card state can be shown.

#include "catalog/HTTPClient.h"
#include "library/IconCache.h"
#include "library/LibraryModel.h"
#include "ui/components/Appearance.h"
#include "ui/components/Theme.h"
#include "ui/window/AppListModel.h"
#include "ui/window/MainWindowController.h"
#include "ui/window/Window.h"

#include "support/LibraryFakes.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <vector>

namespace pallwick::test {

class WindowScene : public LibraryParts {
public:
    using Kind = InstallPhase::Kind;

    WindowScene()
    {
        library = std::make_unique<LibraryModel>(dependencies([this] { return now; },
            [this] {
                auto made = std::make_unique<FakeAlarm>();
                alarm = made.get();
                return made;
            }));
        library->setConfirmer(confirmer);
        icons = std::make_unique<IconCache>(base / "icons", policy, HTTPClient(), std::chrono::seconds(60));
        window::setUp(engine, icons.get());
        list = std::make_unique<AppListModel>(*library, icons.get());
        controller = std::make_unique<MainWindowController>(engine, *library, *list, nullptr, false);
        if (QQuickWindow* shown = window())
            Theme::of(shown)->setAppearance(&appearance);
    }

    ~WindowScene()
    {
        // Jobs held at a gate without a stop token would never end.
        for (const std::shared_ptr<StopGate>& held : gates)
            held->open();
        keep.reset();
        controller.reset();
        list.reset();
        library.reset();
        icons.reset();
    }

    WindowScene(const WindowScene&) = delete;
    WindowScene& operator=(const WindowScene&) = delete;

    QQuickWindow* window() const { return controller->window(); }

    // The catalog of the list, after a check that ended.
    bool showCatalog(std::vector<CatalogApp> apps)
    {
        catalog.answer(catalogOf(std::move(apps)));
        library->check();
        return deliverUntil([&] { return !library->isChecking(); });
    }

    // Enqueues the app and holds its job in `kind`; false when it never got there.
    // A waiting job needs another one held first.
    bool holdJob(const QString& slug, Kind kind)
    {
        holdIn(kind, slug);
        library->enqueue(*library->app(slug));
        return reachesPhase(slug, kind);
    }

    bool reachesPhase(const QString& slug, Kind kind)
    {
        return deliverUntil([&] {
            const auto found = library->jobs().find(slug);
            return found != library->jobs().end() && found->second.phase.kind() == kind;
        });
    }

    bool settled()
    {
        return deliverUntil([&] { return library->jobs().empty() && !library->hasRunningJob(); });
    }

    // Lays the window out and draws it once, so that what a user would see is there.
    void settle()
    {
        deliverPending();
        if (QQuickWindow* shown = window(); shown && shown->isVisible())
            shown->grabWindow();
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
    QQuickItem* find(const QString& name) const { return findIn(window()->contentItem(), name); }
    QQuickItem* card(const QString& slug) const { return find("card:" + slug); }
    // An item on a card, by object name; null when there is none.
    QQuickItem* onCard(const QString& slug, const QString& name) const
    {
        QQuickItem* shown = card(slug);
        return shown ? findIn(shown, name) : nullptr;
    }

    // The card's own tape strip (notices on it are cards with tape strips too).
    QQuickItem* cardTape(const QString& slug) const
    {
        for (QQuickItem* child : card(slug)->childItems()) {
            if (child->objectName() == QLatin1String("tapeStrip"))
                return child;
        }
        return nullptr;
    }

    // Shows the window and waits for the check that showing it starts.
    void open()
    {
        controller->show();
        deliverUntil([&] { return !library->isChecking(); });
    }

    // Local time, so the day named is the same in every time zone.
    QDateTime now { QDate(2026, 3, 5), QTime(12, 0) };
    Appearance appearance;
    QQmlEngine engine;
    FakeAlarm* alarm = nullptr;
    // Whatever a caller needs kept as long as the scene (a confirmer).
    std::shared_ptr<void> keep;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<IconCache> icons;
    std::unique_ptr<AppListModel> list;
    std::unique_ptr<MainWindowController> controller;
};

} // namespace pallwick::test
