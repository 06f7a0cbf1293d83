#pragma once

// The popover with its panel over a library model fed by fakes: what the
// panel and popover tests look at and the screenshot program draws.

#include "ui/applist/AppListScene.h"

#include "ui/applist/AppListModel.h"
#include "ui/menubar/Menubar.h"
#include "ui/menubar/PanelListModel.h"
#include "ui/menubar/PopoverHostController.h"

#include "support/LibraryFakes.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace pallwick::test {

class PanelScene : public AppListScene {
public:
    PanelScene()
    {
        menubar::setUp(engine, icons.get());
        makeList();
        panel = std::make_unique<PanelListModel>(*library, *list);
        popover = std::make_unique<PopoverHostController>(engine, *panel, &appearance);
    }

    ~PanelScene()
    {
        popover.reset();
        panel.reset();
    }

    QQuickWindow* window() const { return popover->window(); }

    // A copy whose bundle names no version.
    void installUnversionedCopy(const QString& slug)
    {
        const InstalledApp copy = installCopy(slug, QStringLiteral("1.0"));
        finder.put(InstalledApp { copy.url, copy.bundleID, std::nullopt });
    }

    // Lays the popover out and draws it once, as a user would see it.
    void settle() { AppListScene::settle(window()); }

    QQuickItem* find(const QString& name) const { return findIn(window()->contentItem(), name); }
    QQuickItem* row(const QString& slug) const { return find("row:" + slug); }
    QQuickItem* onRow(const QString& slug, const QString& name) const
    {
        QQuickItem* shown = row(slug);
        return shown ? findIn(shown, name) : nullptr;
    }

    std::unique_ptr<PanelListModel> panel;
    std::unique_ptr<PopoverHostController> popover;
};

} // namespace pallwick::test
