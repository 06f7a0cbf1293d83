#pragma once

#include <QUrl>
#include <QVariantMap>

class QObject;
class QQmlEngine;
class QWindow;

// Making the program's windows from their QML files and bringing them forward.
namespace pallwick::QmlObjects {

// An object of the QML file with its initial properties, owned by the caller;
// null, with the reason logged as "<what> did not load", when the file did
// not load.
QObject* create(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties, const char* what);

// Back from minimised, shown, raised and activated.
void bringForward(QWindow* window);

} // namespace pallwick::QmlObjects
