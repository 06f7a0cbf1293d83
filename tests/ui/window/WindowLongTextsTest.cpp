// The main window's questions with every text pseudo-translated (longer than
// English): the buttons keep their natural size, so the question widens to
// hold them instead of letting them run past its edge.

#include "WindowScene.h"
#include "ui/components/QuickScene.h"
#include "ui/window/AlertConfirmer.h"

#include "support/PseudoTranslation.h"

#include <memory>

using namespace pallwick;
using namespace pallwick::test;

namespace {

TEST(WindowLongTexts, AQuestionHoldsBothItsButtons)
{
    usePseudoTranslation();
    WindowScene scene;
    scene.open();
    auto alerts = std::make_shared<AlertConfirmer>(scene.engine, [&scene] { return scene.window(); });
    scene.library->setConfirmer(alerts);
    scene.installCopy(QStringLiteral("tally"), QStringLiteral("2.0"));
    scene.running.running = true;
    ASSERT_TRUE(scene.showCatalog({ downloadable(QStringLiteral("tally")) }));
    scene.library->uninstall(*scene.library->app(QStringLiteral("tally")));
    ASSERT_TRUE(deliverUntil([&] { return !alerts->openDialogs().empty(); }));
    scene.settle();

    QQuickItem* title = scene.find(QStringLiteral("questionTitle"));
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->property("text").toString().startsWith(u'[')) << "the pseudo-translation is not installed";
    // The question's own area: title, message and buttons inside its margins.
    QQuickItem* question = title->parentItem()->parentItem();
    const QRectF area = question->mapRectToScene(question->boundingRect());
    for (const char* name : { "declineButton", "confirmButton" }) {
        QQuickItem* button = scene.find(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        const QRectF shown = button->mapRectToScene(button->boundingRect());
        EXPECT_LE(shown.right(), area.right() - 20 + 0.5) << name;
        EXPECT_GE(shown.left(), area.left() + 20 - 0.5) << name;
    }
}

} // namespace
