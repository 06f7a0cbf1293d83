#pragma once

class QQmlEngine;

namespace pallwick {
class IconCache;
}

namespace pallwick::menubar {

// Makes the Pallwick.Menubar module (and the app list whose icon view it
// draws with) importable in the engine, with the app icons of `icons` when
// given. Call before loading the popover; the icon cache must outlive
// the engine.
void setUp(QQmlEngine& engine, IconCache* icons);

} // namespace pallwick::menubar
