#pragma once

class QQuickWindow;

namespace pallwick {

// With PALLWICK_REPORT_FIRST_FRAME=1 in the environment, prints one line to
// stderr when the window's first frame is on screen, for the start-up
// benchmark: "first-frame <CLOCK_MONOTONIC nanoseconds> <resident kB>".
// Does nothing otherwise.
void reportFirstFrame(QQuickWindow* window);

} // namespace pallwick
