/*
 * Turns the program's arguments into either a Command to run or an Exit that says what to print
 * and with which status. parse() lets QCommandLineParser separate options from plain words,
 * answers help and version first, then looks up the first word as the command and checks that the
 * options and apps suit it. Nothing here prints or ends the process: the caller gets help and
 * version text in Exit::out and errors in Exit::problem.
 */
#include "cli/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>

namespace pallwick::CommandLine {
// This text is written by hand, apart from the longer description in parse(). A new command has to
// be added to both, and also to the help of the "command" argument, the kinds table and the switch
// at the end of parse().
QString usage()
{
    return QCoreApplication::translate("CommandLine",
        "usage: pallwick-cli list [--json]\n"
        "       pallwick-cli status\n"
        "       pallwick-cli install [--yes] SLUG...\n"
        "       pallwick-cli update [--yes] (SLUG... | --all)\n"
        "       pallwick-cli open SLUG\n"
        "       pallwick-cli uninstall [--yes] SLUG\n"
        "       pallwick-cli rollback [--yes] SLUG\n"
        "       pallwick-cli hold SLUG | unhold SLUG\n"
        "       pallwick-cli clear-previous\n"
        "--yes answers every question with yes; without a terminal to ask on,\n"
        "every question is answered no. --help tells more.\n");
}

std::variant<Command, Exit> parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("CommandLine",
        "Lists, installs, updates, opens and uninstalls the maker's apps without a window.\n\n"
        "Commands:\n"
        "  list [--json]             every app of the list with its state\n"
        "  status                    how many apps are installed and how many updates are ready\n"
        "  install SLUG...           installs the apps\n"
        "  update (SLUG... | --all)  updates the apps, or every app with an update ready\n"
        "  open SLUG                 opens an installed app\n"
        "  uninstall SLUG            moves an installed app to the Bin\n"
        "  rollback SLUG             goes back to the version an update replaced\n"
        "  hold SLUG                 keeps an app at its version: update --all leaves it out\n"
        "  unhold SLUG               lets update --all update it again\n"
        "  clear-previous            removes the earlier versions kept for going back\n\n"
        "Exit status: 0 all done, 1 a job or action failed, 2 usage, 3 no list of apps,\n"
        "130 interrupted."));
    // Help and version are declared like the other options because QCommandLineParser::parse()
    // does not act on them; they are looked at further down.
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") },
        QCoreApplication::translate("CommandLine", "Shows this help."));
    const QCommandLineOption version(
        QStringLiteral("version"), QCoreApplication::translate("CommandLine", "Shows the version."));
    const QCommandLineOption json(
        QStringLiteral("json"), QCoreApplication::translate("CommandLine", "list: prints the list as JSON."));
    const QCommandLineOption yes(QStringLiteral("yes"),
        QCoreApplication::translate("CommandLine",
            "Answers every question with yes (without a terminal to ask on, every question is answered "
            "no)."));
    const QCommandLineOption all(QStringLiteral("all"),
        QCoreApplication::translate("CommandLine", "update: every app with an update ready."));
    // With the parser's default settings options may stand before or after the plain words, and a
    // bare "--" makes everything after it a plain word.
    parser.addOptions({ help, version, json, yes, all });
    parser.addPositionalArgument(QStringLiteral("command"),
        QCoreApplication::translate("CommandLine",
            "list, status, install, update, open, uninstall, rollback, hold, unhold or clear-previous"));
    parser.addPositionalArgument(QStringLiteral("slugs"),
        QCoreApplication::translate("CommandLine", "The apps, by their short names."),
        QCoreApplication::translate("CommandLine", "[SLUG...]"));

    // Every misuse leaves through here, so it has the usage status, a text for standard error and
    // nothing for standard output.
    const auto problem = [](const QString& text) { return Exit { ExitStatus::usage, {}, text }; };
    // parse() only reports an error, where process() would print it and end the program itself. An
    // unknown option stops here, even when --help is given too.
    if (!parser.parse(arguments))
        return problem(parser.errorText());
    // Checked before the command is looked at, so --help works with no command or an unknown one,
    // and help wins when --version is given as well.
    if (parser.isSet(help))
        return Exit { ExitStatus::done, parser.helpText(), {} };
    if (parser.isSet(version))
        return Exit { ExitStatus::done,
            QStringLiteral("%1 %2\n").arg(
                QCoreApplication::applicationName(), QCoreApplication::applicationVersion()),
            {} };

    // The parser has already left out the program's name, so the first entry is the command and
    // the rest are apps.
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return problem(QCoreApplication::translate("CommandLine", "no command"));
    // Built once, on the first call that gets this far. Lookups are exact, so "List" is an unknown
    // command.
    static const QHash<QString, Command::Kind> kinds {
        { QStringLiteral("list"), Command::Kind::list },
        { QStringLiteral("status"), Command::Kind::status },
        { QStringLiteral("install"), Command::Kind::install },
        { QStringLiteral("update"), Command::Kind::update },
        { QStringLiteral("open"), Command::Kind::open },
        { QStringLiteral("uninstall"), Command::Kind::uninstall },
        { QStringLiteral("rollback"), Command::Kind::rollback },
        { QStringLiteral("hold"), Command::Kind::hold },
        { QStringLiteral("unhold"), Command::Kind::unhold },
        { QStringLiteral("clear-previous"), Command::Kind::clearPrevious },
    };
    const auto kind = kinds.constFind(positional.first());
    if (kind == kinds.constEnd())
        return problem(
            QCoreApplication::translate("CommandLine", "unknown command \"%1\"").arg(positional.first()));
    Command command;
    command.kind = *kind;
    command.name = positional.first();
    command.json = parser.isSet(json);
    // Accepted with every command, unlike --json and --all, which are refused below where they
    // have no meaning.
    command.yes = parser.isSet(yes);
    command.all = parser.isSet(all);
    if (command.json && command.kind != Command::Kind::list)
        return problem(QCoreApplication::translate("CommandLine", "--json is for list only"));
    if (command.all && command.kind != Command::Kind::update)
        return problem(QCoreApplication::translate("CommandLine", "--all is for update only"));
    // Repeated apps are dropped and the first mention sets the order: "install a b a" gives a, b.
    // The counts checked below are taken after this, so "open a a" passes as one app.
    for (const QString& slug : positional.mid(1)) {
        if (!command.slugs.contains(slug))
            command.slugs << slug;
    }
    // There is no default case, so a compiler can warn when a new Kind has no rule here.
    switch (command.kind) {
    case Command::Kind::list:
    case Command::Kind::status:
    case Command::Kind::clearPrevious:
        if (!command.slugs.isEmpty())
            return problem(QCoreApplication::translate("CommandLine", "%1 takes no apps").arg(command.name));
        break;
    case Command::Kind::install:
        if (command.slugs.isEmpty())
            return problem(QCoreApplication::translate("CommandLine", "name at least one app to install"));
        break;
    case Command::Kind::update:
        // Both sides are booleans, and being equal means misuse: false and false is neither --all
        // nor an app, true and true is both at once.
        if (command.all == !command.slugs.isEmpty())
            return problem(QCoreApplication::translate("CommandLine", "name the apps to update, or --all"));
        break;
    case Command::Kind::open:
    case Command::Kind::uninstall:
    case Command::Kind::rollback:
    case Command::Kind::hold:
    case Command::Kind::unhold:
        if (command.slugs.size() != 1)
            return problem(
                QCoreApplication::translate("CommandLine", "%1 takes exactly one app").arg(command.name));
        break;
    }
    return command;
}

} // namespace pallwick::CommandLine
