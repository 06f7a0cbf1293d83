#pragma once

class QQmlEngine;

namespace pallwick::components {

// Makes the Pallwick.Components module importable in the engine and loads
// its fonts. Call before loading any QML that imports it; calling it again,
// for another engine, is fine.
void setUp(QQmlEngine& engine);

} // namespace pallwick::components
