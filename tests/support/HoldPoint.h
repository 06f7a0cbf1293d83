#pragma once

// The runner programs' side of a crash test: their "--name value" options,
// each step said on its own line, and a stop at the point the test asked for
// (--hold POINT), where it waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

namespace pallwick::test {

// The point to hold at; empty: none.
inline std::string holdAt;

// The options as pairs of "--name value", with every required name given;
// nothing otherwise. Sets the point to hold at from --hold.
inline std::optional<std::map<std::string, std::string>> runnerOptions(
    int argc, char** argv, std::initializer_list<const char*> required)
{
    std::map<std::string, std::string> options;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        if (!name.starts_with("--"))
            return std::nullopt;
        options[name.substr(2)] = argv[index + 1];
    }
    for (const char* name : required) {
        if (!options.contains(name))
            return std::nullopt;
    }
    holdAt = options["hold"];
    return options;
}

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
