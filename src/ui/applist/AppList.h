#pragma once

class QQmlEngine;

namespace pallwick {
class IconCache;
}

namespace pallwick::applist {

// Makes the Pallwick.AppList module (the list model of the apps and the icon
// view both surfaces draw them with, and the components it draws with)
// importable in the engine, with the app icons of `icons` when given. Call
// before loading any view that imports it; the icon cache must outlive the
// engine.
void setUp(QQmlEngine& engine, IconCache* icons);

// Gives an engine set up without icons the app icons of `icons`: views may
// start loading before the icon cache exists, as long as none is made yet.
void provideIcons(QQmlEngine& engine, IconCache& icons);

} // namespace pallwick::applist
