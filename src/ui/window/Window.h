#pragma once

class QQmlEngine;

namespace pallwick {
class IconCache;
}

namespace pallwick::window {

// Makes the Pallwick.Window module (and the app list and components it draws
// with) importable in the engine, with the app icons of `icons` when given.
// Call before loading any of its views; the icon cache must outlive the
// engine.
void setUp(QQmlEngine& engine, IconCache* icons);

} // namespace pallwick::window
