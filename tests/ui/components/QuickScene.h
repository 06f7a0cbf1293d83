#pragma once

// Shared by the view tests of this folder: one QGuiApplication per test
// program (offscreen, software rendering, so they run headless anywhere) and
// a scene that loads QML snippets importing Pallwick.Components into a
// window with an appearance the test controls.

#include "ui/components/Appearance.h"
#include "ui/components/Components.h"
#include "ui/components/Theme.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for Qt text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pallwick::test {

class QuickEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The test files of a folder share a program: another file's
        // environment may have made it already.
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "components-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};

inline ::testing::Environment* const quickEnvironment
    = ::testing::AddGlobalTestEnvironment(new QuickEnvironment);

class QuickScene {
public:
    QuickScene()
    {
        components::setUp(engine);
        Theme::of(&window)->setAppearance(&appearance);
        window.resize(480, 360);
        window.setColor(Qt::white);
    }
    QuickScene(const QuickScene&) = delete;
    QuickScene& operator=(const QuickScene&) = delete;

    // The snippet's root item, made inside the window so that it meets the
    // window's appearance before its bindings first run. Null (with the
    // errors reported as a test failure) when it does not load.
    QQuickItem* load(const QByteArray& snippet)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Layouts\nimport Pallwick.Components\n" + snippet,
                          QUrl(QStringLiteral("file:///scene/Snippet.qml")));
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue(window.contentItem())}});
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto* item = qobject_cast<QQuickItem*>(object);
        m_items.emplace_back(item);
        return item;
    }

    void show()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A point of an item in window coordinates.
    static QPoint at(const QQuickItem* item, QPointF point)
    {
        return item->mapToScene(point).toPoint();
    }
    static QPoint centre(const QQuickItem* item) { return at(item, {item->width() / 2, item->height() / 2}); }

    template <typename T = QQuickItem>
    static T* find(QObject* root, const QString& name)
    {
        return root->findChild<T*>(name);
    }

    Appearance appearance;
    QQmlEngine engine;
    QQuickWindow window;

private:
    std::vector<std::unique_ptr<QQuickItem>> m_items;
};

} // namespace pallwick::test
