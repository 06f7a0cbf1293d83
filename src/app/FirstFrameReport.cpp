#include "app/FirstFrameReport.h"

#include <QQuickWindow>

#include <cstdio>
#include <ctime>
#include <memory>

namespace pallwick {

void reportFirstFrame(QQuickWindow* window)
{
    if (!window || qEnvironmentVariableIntValue("PALLWICK_REPORT_FIRST_FRAME") != 1)
        return;
    // Direct: with a threaded render loop the swap happens on the render
    // thread, and a queued report would wait for the GUI thread.
    const auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [connection] {
            if (!QObject::disconnect(*connection))
                return;
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "first-frame %lld\n",
                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
            std::fflush(stderr);
        },
        Qt::DirectConnection);
}

} // namespace pallwick
