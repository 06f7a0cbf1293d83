#pragma once

class QQmlEngine;

namespace pallwick::updater {

// Makes the Pallwick.Updater module (the updater's window) importable in the
// engine, with the components it draws with.
void setUp(QQmlEngine& engine);

} // namespace pallwick::updater
