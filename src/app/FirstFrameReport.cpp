#include "app/FirstFrameReport.h"

#include <QQuickWindow>

#include <cstdio>
#include <ctime>
#include <memory>

#include <unistd.h>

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
            // Read here rather than by the reader of the line, by when the
            // work that waits for the first frame has begun.
            long long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%*d %lld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            std::fprintf(stderr, "first-frame %lld %lld\n",
                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                pages * static_cast<long long>(sysconf(_SC_PAGESIZE)) / 1024);
            std::fflush(stderr);
        },
        Qt::DirectConnection);
}

} // namespace pallwick
