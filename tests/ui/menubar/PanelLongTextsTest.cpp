// The panel with every text pseudo-translated (longer than English): what
// keeps its natural size (the sticker, the button) stays inside the popover,
// and the texts that may give way wrap or elide instead of pushing it out.

#include "PanelScene.h"
#include "ui/components/QuickScene.h"

#include "support/PseudoTranslation.h"

#include <QCoreApplication>

#include <algorithm>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// How far the item sticks out of the window on the left or right; 0 inside.
qreal sticksOut(QQuickItem* item)
{
    const QRectF shown = item->mapRectToScene(item->boundingRect());
    const qreal width = item->window()->width();
    return std::max({ 0.0, -shown.left(), shown.right() - width });
}

TEST(PanelLongTexts, KeepTheStickerTheCardAndTheButtonInsideThePopover)
{
    usePseudoTranslation();
    ASSERT_TRUE(QCoreApplication::translate("PanelView", "1 update").startsWith(u'['))
        << "the pseudo-translation is not installed";
    PanelScene scene;
    scene.installCopy(QStringLiteral("ledger"), QStringLiteral("2.0"));
    scene.installUnversionedCopy(QStringLiteral("quill"));
    scene.installCopy(QStringLiteral("tally"), QStringLiteral("1.0"));
    ASSERT_TRUE(scene.showCatalog({ downloadable(QStringLiteral("ledger")), downloadable(QStringLiteral("quill")),
        downloadable(QStringLiteral("tally")) }));
    scene.popover->show({ 400, 10 });
    scene.settle();

    for (const char* name : { "badge", "panelStatus", "updateSticker", "appsCard", "row:tally", "openMainButton" }) {
        QQuickItem* item = scene.find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isVisible()) << name;
        EXPECT_EQ(sticksOut(item), 0.0) << name;
    }
}

} // namespace
