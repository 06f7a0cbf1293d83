#pragma once

#include <thread>

namespace pallwick {

// Loads the libraries of the QML modules the main window imports on a
// thread of its own, made before the application object: loading and
// relocating them otherwise falls to the engine's loader thread, which the
// window's first frame waits for, while the second core idles as the
// application object connects to the display. The engine later finds them
// loaded. A library that is missing is left to the engine to report.
class QmlPluginPreload {
public:
    QmlPluginPreload();
    // Waits for the loading to end.
    ~QmlPluginPreload() = default;

    QmlPluginPreload(const QmlPluginPreload&) = delete;
    QmlPluginPreload& operator=(const QmlPluginPreload&) = delete;

private:
    std::jthread m_loading;
};

} // namespace pallwick
