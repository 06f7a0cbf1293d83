#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace pallwick {

// Exit statuses of the headless front end.
namespace ExitStatus {
inline constexpr int done = 0;
inline constexpr int failed = 1;
inline constexpr int usage = 2;
inline constexpr int noList = 3;
inline constexpr int interrupted = 130;
} // namespace ExitStatus

struct Command {
    enum class Kind { list, status, install, update, open, uninstall, rollback, hold, unhold, clearPrevious };
    Kind kind = Kind::list;
    QString name; // the command as typed
    bool json = false;
    bool yes = false;
    bool all = false;
    QStringList slugs;
};

// The command line, read as other Linux tools read theirs: options before or
// after the command and its apps, --help and --version.
namespace CommandLine {

// What to print and exit with instead of running a command.
struct Exit {
    int status = ExitStatus::done;
    QString out; // for standard output (help, version)
    QString problem; // for standard error, followed by the usage
};

// The command, or what to print and exit with. `arguments` starts with the
// program's name.
std::variant<Command, Exit> parse(const QStringList& arguments);

// The usage summary printed after a problem.
QString usage();

} // namespace CommandLine
} // namespace pallwick
