// The smallest Qt Quick window: one rectangle at the launcher window's size,
// reporting its first frame the same way. FirstFrameBench's baseline.
#include "app/FirstFrameReport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Window { width: 600; height: 760; visible: false\n"
                      "    Rectangle { anchors.fill: parent; color: \"#f5f3ef\" } }\n",
        QUrl());
    const std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->show();
    pallwick::reportFirstFrame(window);
    return application.exec();
}
