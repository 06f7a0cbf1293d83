// Where the icon view has its pictures made: a bundle's icon file is read and
// decoded away from the window's thread; a catalog icon, which the icon
// cache holds decoded and answers only on the window's thread, is asked for
// there.

#include "ui/applist/AppIconProvider.h"
#include "ui/applist/AppList.h"
#include "ui/components/QuickScene.h"

#include "support/QtEvents.h"

#include <QCoreApplication>
#include <QMutex>
#include <QQuickImageProvider>
#include <QThread>

#include <gtest/gtest.h>

using namespace pallwick;
using namespace pallwick::test;

namespace {

// Stands in for the app icons: a small picture, and the thread each id was
// asked for on.
class RecordingProvider final : public QQuickImageProvider {
public:
    RecordingProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    QImage requestImage(const QString& id, QSize* size, const QSize&) override
    {
        {
            const QMutexLocker lock(&mutex);
            onWindowThread[id] = QThread::currentThread() == QCoreApplication::instance()->thread();
        }
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        if (size)
            *size = image.size();
        return image;
    }

    std::optional<bool> askedOnWindowThread(const QString& id)
    {
        const QMutexLocker lock(&mutex);
        const auto found = onWindowThread.find(id);
        return found == onWindowThread.end() ? std::nullopt : std::optional(found->second);
    }

private:
    QMutex mutex;
    std::map<QString, bool> onWindowThread;
};

struct SourceCase {
    const char* name;
    const char* id;
    bool onWindowThread;
};

void PrintTo(const SourceCase& row, std::ostream* out) { *out << row.name; }

class AppIconViewThreads : public ::testing::TestWithParam<SourceCase> { };

TEST_P(AppIconViewThreads, AskForThePictureOnTheRightThread)
{
    QuickScene scene;
    applist::setUp(scene.engine, nullptr);
    auto* provider = new RecordingProvider;
    scene.engine.addImageProvider(AppIconProvider::name(), provider);
    const QString id = QString::fromLatin1(GetParam().id);
    QQuickItem* view = scene.load("import Pallwick.AppList\nAppIconView { size: 56; initial: \"q\"; source: \"image://"
        + AppIconProvider::name().toUtf8() + '/' + id.toUtf8() + "\" }");
    ASSERT_NE(view, nullptr);
    scene.window.show();

    ASSERT_TRUE(deliverUntil([&] { return !view->property("showsTile").toBool(); })) << "the picture never showed";
    EXPECT_EQ(provider->askedOnWindowThread(id), GetParam().onWindowThread);
}

INSTANTIATE_TEST_SUITE_P(Sources, AppIconViewThreads,
    ::testing::Values(SourceCase { "BundleIcon", "installed/%2Fhome%2Fu%2FApplications%2FQuill.app", false },
        SourceCase { "CatalogIcon", "catalog/https%3A%2F%2Fpallwick.example%2Fq.png", true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
