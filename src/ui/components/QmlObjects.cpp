/*
 * Creates objects from QML files, reporting a failed load by log and null, and brings existing
 * windows to the front.
 */
#include "ui/components/QmlObjects.h"

#include "base/Logging.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

namespace pallwick::QmlObjects {

QObject* create(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties, const char* what)
{
    QQmlComponent component(&engine, url);
    // Qt 6.4 crashes when a component that did not load is asked for an object.
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    if (!object) {
        qCCritical(uiLog).noquote() << what << "did not load:" << component.errorString();
        return nullptr;
    }
    // Explicit C++ ownership keeps the JavaScript garbage collector from deleting an object the
    // caller still holds.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void bringForward(QWindow* window)
{
    // Clears only the minimised bit, so a window that was also maximised comes back maximised.
    if (window->visibility() == QWindow::Minimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace pallwick::QmlObjects
