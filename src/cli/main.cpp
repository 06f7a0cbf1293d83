// pallwick-cli: the launcher without a window, over the same library model
// and composition root as the window. `pallwick-cli --help` tells how to use it.

#include "app/CompositionRoot.h"
#include "base/BuildSettings.h"
#include "base/Logging.h"
#include "base/Translations.h"
#include "cli/CommandLine.h"
#include "cli/Session.h"
#include "cli/Terminal.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

using namespace pallwick;

namespace {

// Ctrl-C: the first one is handed to the event loop through a pipe and
// quits as the program does (drop waiting jobs, cancel what can be
// cancelled, let the rest finish); a second one ends the process at once.
int interruptPipe[2] = { -1, -1 };
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    if (interrupted)
        ::_exit(ExitStatus::interrupted);
    interrupted = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(interruptPipe[1], &byte, 1);
}

bool installInterruptHandler()
{
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pallwick-cli"));
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(BuildSettings::version.data(), qsizetype(BuildSettings::version.size())));
    Translations::install();
    Logging::sendToSystemLog();

    std::variant<Command, CommandLine::Exit> parsed = CommandLine::parse(QCoreApplication::arguments());
    if (const auto* exit = std::get_if<CommandLine::Exit>(&parsed)) {
        if (!exit->out.isEmpty())
            Terminal::writeRaw(stdout, exit->out);
        if (!exit->problem.isEmpty()) {
            Terminal::complain(QStringLiteral("pallwick-cli: ") + exit->problem);
            Terminal::writeRaw(stderr, CommandLine::usage());
        }
        return exit->status;
    }

    const int interrupts = installInterruptHandler() ? interruptPipe[0] : -1;
    ::signal(SIGPIPE, SIG_IGN);

    const std::unique_ptr<CompositionRoot> root = CompositionRoot::make(processEnvironment());
    int status = ExitStatus::done;
    {
        Session session(*root, std::get<Command>(std::move(parsed)), interrupts);
        QMetaObject::invokeMethod(
            &session, [&session] { session.begin(); }, Qt::QueuedConnection);
        status = application.exec();
    }
    return interrupted ? ExitStatus::interrupted : status;
}
