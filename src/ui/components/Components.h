#pragma once

class QQmlEngine;

namespace pallwick::components {

// Makes the Pallwick.Components module importable in the engine. Call before
// loading any QML that imports it; calling it again, for another engine, is
// fine. Its fonts load at their first use, or ahead with
// Typography::loadFonts().
void setUp(QQmlEngine& engine);

} // namespace pallwick::components
