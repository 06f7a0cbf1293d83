#pragma once

// The popover with its panel over a library model fed by fakes: what the
// panel and popover tests look at and the screenshot program draws.

#include "catalog/HTTPClient.h"
#include "library/IconCache.h"
#include "library/LibraryModel.h"
#include "ui/components/Appearance.h"
#include "ui/menubar/Menubar.h"
#include "ui/menubar/PanelListModel.h"
#include "ui/menubar/PopoverHostController.h"
#include "ui/window/AppListModel.h"

#include "support/LibraryFakes.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace pallwick::test {

class PanelScene : public LibraryParts {
public:
    PanelScene()
    {
        library = std::make_unique<LibraryModel>(dependencies([this] { return now; },
            [] { return std::make_unique<FakeAlarm>(); }));
        library->setConfirmer(confirmer);
        icons = std::make_unique<IconCache>(base / "icons", policy, HTTPClient(), std::chrono::seconds(60));
        menubar::setUp(engine, icons.get());
        list = std::make_unique<AppListModel>(*library, icons.get());
        panel = std::make_unique<PanelListModel>(*library, *list);
        popover = std::make_unique<PopoverHostController>(engine, *panel, &appearance);
    }

    ~PanelScene()
    {
        popover.reset();
        panel.reset();
        list.reset();
        library.reset();
        icons.reset();
    }

    PanelScene(const PanelScene&) = delete;
    PanelScene& operator=(const PanelScene&) = delete;

    QQuickWindow* window() const { return popover->window(); }

    // The catalog of the list, after a check that ended.
    bool showCatalog(std::vector<CatalogApp> apps)
    {
        catalog.answer(catalogOf(std::move(apps)));
        library->check();
        return deliverUntil([&] { return !library->isChecking(); });
    }

    // A copy whose bundle names no version.
    void installUnversionedCopy(const QString& slug)
    {
        const InstalledApp copy = installCopy(slug, QStringLiteral("1.0"));
        finder.put(InstalledApp { copy.url, copy.bundleID, std::nullopt });
    }

    // Lays the popover out and draws it once, as a user would see it.
    void settle()
    {
        deliverPending();
        if (QQuickWindow* shown = window(); shown && shown->isVisible())
            shown->grabWindow();
        deliverPending();
    }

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
    QQuickItem* find(const QString& name) const { return findIn(window()->contentItem(), name); }
    QQuickItem* row(const QString& slug) const { return find("row:" + slug); }
    QQuickItem* onRow(const QString& slug, const QString& name) const
    {
        QQuickItem* shown = row(slug);
        return shown ? findIn(shown, name) : nullptr;
    }

    QDateTime now { QDate(2026, 3, 5), QTime(12, 0) };
    Appearance appearance;
    QQmlEngine engine;
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<IconCache> icons;
    std::unique_ptr<AppListModel> list;
    std::unique_ptr<PanelListModel> panel;
    std::unique_ptr<PopoverHostController> popover;
};

} // namespace pallwick::test
