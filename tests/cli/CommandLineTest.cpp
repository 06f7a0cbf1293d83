// The command line: options anywhere, help and version, and usage problems.

#include "cli/CommandLine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pallwick;

// One command line without the program name, and what parsing it must give. The flags and slugs
// are compared only when a kind is set, so usage rows leave them at their defaults.
struct ParseCase {
    const char* name;
    std::vector<const char*> arguments;
    // A command, or nothing for a usage problem.
    std::optional<Command::Kind> kind;
    bool yes = false;
    bool json = false;
    bool all = false;
    // The apps in the order given, each listed once.
    QStringList slugs = {};
};

// GoogleTest prints parameters through this operator, so a failing row shows its name.
std::ostream& operator<<(std::ostream& out, const ParseCase& row)
{
    return out << row.name;
}

class CommandLineParse : public ::testing::TestWithParam<ParseCase> { };

// The parser returns a variant: a Command to run, or an Exit holding a status and the texts to
// print. The row decides which of the two must be there.
TEST_P(CommandLineParse, ReadsTheCommand)
{
    const ParseCase& row = GetParam();
    // The parser expects the program name first, as in argv; without it the first real argument
    // would take that place.
    QStringList arguments { QStringLiteral("pallwick-cli") };
    for (const char* argument : row.arguments)
        arguments << QString::fromUtf8(argument);
    const auto parsed = CommandLine::parse(arguments);
    if (!row.kind) {
        const auto* exit = std::get_if<CommandLine::Exit>(&parsed);
        // get_if returns null if a Command was parsed instead, so this has to stop the test before
        // exit is used.
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->status, ExitStatus::usage);
        // A usage problem must explain itself, and only through problem; out stays empty so that
        // normal output is not mixed with errors.
        EXPECT_FALSE(exit->problem.isEmpty());
        EXPECT_TRUE(exit->out.isEmpty());
        return;
    }
    const auto* command = std::get_if<Command>(&parsed);
    // The message reads the other alternative of the variant. That would throw if a Command were
    // held, but it is evaluated only when the assertion fails.
    ASSERT_NE(command, nullptr) << std::get<CommandLine::Exit>(parsed).problem.toStdString();
    EXPECT_EQ(command->kind, *row.kind);
    EXPECT_EQ(command->yes, row.yes);
    EXPECT_EQ(command->json, row.json);
    EXPECT_EQ(command->all, row.all);
    EXPECT_EQ(command->slugs, row.slugs);
}

// Options may stand before, between or after the other words, so "--yes install quill" and
// "install --yes quill" give the same command. A repeated app is kept once: "install quill quill"
// yields only "quill". Options are tied to commands: --json is refused on status, and --all on
// install and hold. Update takes either apps or --all, not both, while open and rollback refuse
// two apps.
INSTANTIATE_TEST_SUITE_P(Rows, CommandLineParse,
    ::testing::Values(ParseCase { "yesBeforeTheCommand", { "--yes", "install", "quill" },
                          Command::Kind::install, true, false, false, { "quill" } },
        ParseCase { "yesAfterTheCommand", { "install", "--yes", "quill" }, Command::Kind::install, true,
            false, false, { "quill" } },
        ParseCase { "yesAtTheEnd", { "install", "quill", "atlas", "--yes" }, Command::Kind::install, true,
            false, false, { "quill", "atlas" } },
        ParseCase { "repeatedAppOnce", { "install", "quill", "quill" }, Command::Kind::install, false, false,
            false, { "quill" } },
        ParseCase { "jsonFirst", { "--json", "list" }, Command::Kind::list, false, true },
        ParseCase { "updateAll", { "update", "--all" }, Command::Kind::update, false, false, true },
        ParseCase {
            "allBeforeUpdate", { "--all", "--yes", "update" }, Command::Kind::update, true, false, true },
        ParseCase { "status", { "status" }, Command::Kind::status },
        ParseCase { "openOne", { "open", "quill" }, Command::Kind::open, false, false, false, { "quill" } },
        ParseCase { "uninstallWithYes", { "uninstall", "quill", "--yes" }, Command::Kind::uninstall, true,
            false, false, { "quill" } },
        ParseCase { "noCommand", {}, std::nullopt }, ParseCase { "onlyAnOption", { "--yes" }, std::nullopt },
        ParseCase { "unknownCommand", { "fetch" }, std::nullopt },
        ParseCase { "unknownOption", { "list", "--colour" }, std::nullopt },
        ParseCase { "jsonOnAnotherCommand", { "status", "--json" }, std::nullopt },
        ParseCase { "allOnInstall", { "install", "--all" }, std::nullopt },
        ParseCase { "installWithoutApps", { "install", "--yes" }, std::nullopt },
        ParseCase { "updateAppsAndAll", { "update", "quill", "--all" }, std::nullopt },
        ParseCase { "listWithApps", { "list", "quill" }, std::nullopt },
        ParseCase { "openTwo", { "open", "quill", "atlas" }, std::nullopt },
        ParseCase { "uninstallNone", { "uninstall" }, std::nullopt },
        ParseCase { "rollbackWithYes", { "rollback", "--yes", "quill" }, Command::Kind::rollback, true, false,
            false, { "quill" } },
        ParseCase { "hold", { "hold", "quill" }, Command::Kind::hold, false, false, false, { "quill" } },
        ParseCase { "unhold", { "unhold", "quill" }, Command::Kind::unhold, false, false, false, { "quill" } },
        ParseCase { "clearPrevious", { "clear-previous" }, Command::Kind::clearPrevious },
        ParseCase { "rollbackTwo", { "rollback", "quill", "atlas" }, std::nullopt },
        ParseCase { "holdNone", { "hold" }, std::nullopt },
        ParseCase { "holdAll", { "hold", "--all" }, std::nullopt },
        ParseCase { "clearPreviousWithApps", { "clear-previous", "quill" }, std::nullopt }),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Help takes precedence over the command: "install" without apps would otherwise be a usage
// problem, yet here the status is done and problem is empty.
TEST(CommandLine, HelpNamesEveryCommandAndOptionAndExitsCleanly)
{
    for (const char* help : { "--help", "-h" }) {
        const auto parsed = CommandLine::parse(
            { QStringLiteral("pallwick-cli"), QStringLiteral("install"), QString::fromUtf8(help) });
        const auto* exit = std::get_if<CommandLine::Exit>(&parsed);
        ASSERT_NE(exit, nullptr) << help;
        EXPECT_EQ(exit->status, ExitStatus::done);
        EXPECT_TRUE(exit->problem.isEmpty());
        // A new command or option should be added to this list, as nothing else here notices if
        // the help text omits it.
        for (const char* word : { "list", "status", "install", "update", "open", "uninstall", "rollback", "hold",
                 "unhold", "clear-previous", "--yes",
                 "--json", "--all", "--version", "Exit status" })
            EXPECT_TRUE(exit->out.contains(QString::fromUtf8(word))) << help << " lacks " << word;
    }
}

TEST(CommandLine, VersionPrintsTheProgramAndItsVersion)
{
    // These are static and need no application object, but they must be set before parsing because
    // the expected output contains this version. They stay set for later tests in the same
    // process.
    QCoreApplication::setApplicationName(QStringLiteral("pallwick-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
    // The valid command after --version must not win: the result is still an Exit, not a Command.
    const auto parsed = CommandLine::parse(
        { QStringLiteral("pallwick-cli"), QStringLiteral("--version"), QStringLiteral("list") });
    const auto* exit = std::get_if<CommandLine::Exit>(&parsed);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->status, ExitStatus::done);
    // The text ends with its own newline, so whoever prints it need not add one.
    EXPECT_EQ(exit->out, QStringLiteral("pallwick-cli 4.5.6\n"));
}

} // namespace
