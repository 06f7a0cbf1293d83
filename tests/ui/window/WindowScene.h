#pragma once

// The main window over a library model fed by fakes, offscreen with the
// software renderer: what the view tests look at and the screenshot program
// draws. Jobs can be held in any phase, so each card state can be shown.

#include "ui/applist/AppListScene.h"

#include "ui/components/Theme.h"
#include "ui/window/MainWindowController.h"
#include "ui/window/Window.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <vector>

namespace pallwick::test {

class WindowScene : public AppListScene {
public:
    using Kind = InstallPhase::Kind;

    // `updates` stands for the launcher's updater while it runs.
    explicit WindowScene(QObject* updates = nullptr)
    {
        window::setUp(engine, icons.get());
        makeList();
        controller = std::make_unique<MainWindowController>(engine, *library, *list, updates, false);
        if (QQuickWindow* shown = window())
            Theme::of(shown)->setAppearance(&appearance);
    }

    ~WindowScene()
    {
        keep.reset();
        controller.reset();
    }

    QQuickWindow* window() const { return controller->window(); }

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

    void settle() { AppListScene::settle(window()); }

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

    // Whatever a caller needs kept as long as the scene (a confirmer).
    std::shared_ptr<void> keep;
    std::unique_ptr<MainWindowController> controller;
};

} // namespace pallwick::test
