#pragma once

// The runner programs' side of a crash test: each step said on its own line,
// and a stop at the point the test asked for, where it waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace pallwick::test {

// The point to hold at; empty: none.
inline std::string holdAt;

inline void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

inline void reach(const std::string& point)
{
    if (point != holdAt)
        return;
    say("holding " + point);
    for (;;)
        ::pause();
}

} // namespace pallwick::test
