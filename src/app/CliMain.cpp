// pallwick-cli: the launcher without a window, over the same library model
// and composition root as the window.
//
//   pallwick-cli list [--json]
//   pallwick-cli status
//   pallwick-cli install [--yes] SLUG...
//   pallwick-cli update [--yes] (SLUG... | --all)
//   pallwick-cli open SLUG
//   pallwick-cli uninstall [--yes] SLUG
//
// Every command first sweeps what earlier runs left behind, loads the cached
// list and checks the catalog once. Exit status: 0 all done, 1 a job or
// action failed or was not done, 2 usage, 3 no list of apps could be had,
// 130 interrupted.

#include "app/CompositionRoot.h"
#include "install/InstallPipeline.h"
#include "library/JobRow.h"
#include "library/LibraryModel.h"
#include "library/StatusLine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>

using namespace pallwick;

namespace {

// Arguments become a Command, and a Session carries it out against the library model from inside
// the Qt event loop. Results come back through the model's signals, which tick slugs off a waiting
// set; once the set is empty the session leaves the loop with the exit status. Questions from the
// model go through a console confirmer, and progress shares the terminal with them, so an open
// progress line is closed before anything is asked. SIGINT reaches the same session through a
// pipe, and it outranks whatever status the command had earned.
constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitNoList = 3;
constexpr int exitInterrupted = 130;

constexpr const char* usageText = "usage: pallwick-cli list [--json]\n"
                                  "       pallwick-cli status\n"
                                  "       pallwick-cli install [--yes] SLUG...\n"
                                  "       pallwick-cli update [--yes] (SLUG... | --all)\n"
                                  "       pallwick-cli open SLUG\n"
                                  "       pallwick-cli uninstall [--yes] SLUG\n"
                                  "--yes answers every question with yes; without a terminal to ask on,\n"
                                  "every question is answered no.\n";

// Flushes at once because a progress line and the "[y/N] " prompt end without a newline and would
// otherwise sit in the buffer. Code that means the POSIX call has to spell it ::write, as this
// function takes the plain name.
void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

void say(const QString& line)
{
    write(stdout, line + u'\n');
}

void complain(const QString& line)
{
    write(stderr, line + u'\n');
}

// Returns the status so that main can return it directly; checked() ignores it and passes the same
// status to finish(), because by then the event loop has to be left.
int usage(const QString& problem = {})
{
    if (!problem.isEmpty())
        complain(QStringLiteral("pallwick-cli: ") + problem);
    std::fputs(usageText, stderr);
    return exitUsage;
}

// Once parse() has accepted it, slugs holds no duplicates and keeps the order of the command line,
// and its size fits the kind: none for list and status, exactly one for open and uninstall.
struct Command {
    enum class Kind { list, status, install, update, open, uninstall };
    Kind kind = Kind::list;
    bool json = false;
    bool yes = false;
    bool all = false;
    QStringList slugs;
};

// The command, or the usage problem.
std::variant<Command, QString> parse(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return QStringLiteral("no command");
    static const QHash<QString, Command::Kind> kinds {
        { QStringLiteral("list"), Command::Kind::list },
        { QStringLiteral("status"), Command::Kind::status },
        { QStringLiteral("install"), Command::Kind::install },
        { QStringLiteral("update"), Command::Kind::update },
        { QStringLiteral("open"), Command::Kind::open },
        { QStringLiteral("uninstall"), Command::Kind::uninstall },
    };
    const auto kind = kinds.constFind(arguments.first());
    if (kind == kinds.constEnd())
        return QStringLiteral("unknown command \"%1\"").arg(arguments.first());
    Command command;
    command.kind = *kind;
    for (const QString& argument : arguments.mid(1)) {
        // An option given to the wrong command falls through to the "-" test below, so "status
        // --json" is reported as an unknown option. --yes is taken with every command.
        if (argument == u"--json" && command.kind == Command::Kind::list)
            command.json = true;
        else if (argument == u"--all" && command.kind == Command::Kind::update)
            command.all = true;
        else if (argument == u"--yes")
            command.yes = true;
        else if (argument.startsWith(u'-'))
            return QStringLiteral("unknown option \"%1\"").arg(argument);
        else if (!command.slugs.contains(argument))
            command.slugs << argument;
    }
    switch (command.kind) {
    case Command::Kind::list:
    case Command::Kind::status:
        if (!command.slugs.isEmpty())
            return QStringLiteral("%1 takes no apps").arg(arguments.first());
        break;
    case Command::Kind::install:
        if (command.slugs.isEmpty())
            return QStringLiteral("name at least one app to install");
        break;
    case Command::Kind::update:
        // Rejects both wrong combinations in one test: "update" alone compares false with false,
        // and "update --all foo" compares true with true. Exactly one of --all and a list of slugs
        // gets past.
        if (command.all == !command.slugs.isEmpty())
            return QStringLiteral("name the apps to update, or --all");
        break;
    case Command::Kind::open:
    case Command::Kind::uninstall:
        if (command.slugs.size() != 1)
            return QStringLiteral("%1 takes exactly one app").arg(arguments.first());
        break;
    }
    return command;
}

// Ctrl-C: the first one is handed to the event loop through a pipe and
// quits as the program does (drop waiting jobs, cancel what can be
// cancelled, let the rest finish); a second one ends the process at once.
int interruptPipe[2] = { -1, -1 };
// Written by the signal handler and read by main after the loop, hence the one type that may be
// shared that way. It is never reset.
volatile std::sig_atomic_t interrupted = 0;

// Runs in signal context, so it is limited to async-signal-safe calls: _exit and write. Everything
// else waits for Session::interrupt(), which the byte wakes through the event loop.
void onInterrupt(int)
{
    // _exit skips destructors and leaves a running job where it stands; the sweep at the start of
    // a later run deals with what is left behind.
    if (interrupted)
        ::_exit(exitInterrupted);
    interrupted = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(interruptPipe[1], &byte, 1);
}

bool installInterruptHandler()
{
    // Non-blocking on both ends: the handler can never hang on a full pipe, and the loop that
    // drains the pipe stops when it is empty instead of waiting for more. If the call fails the
    // descriptors stay at -1, no handler is installed, and Session creates no notifier.
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted where the system allows it, so the
    // first Ctrl-C does not surface as EINTR failures in the middle of a job.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0;
}

// The progress of jobs: a redrawn line with a bar on a terminal, one line
// per phase otherwise.
class ProgressPrinter {
public:
    ProgressPrinter()
        : m_terminal(::isatty(STDOUT_FILENO) == 1)
    {
    }

    // Called on each change of the jobs, and goes through all of them every time. What was printed
    // before is remembered per slug, so off a terminal a job whose phase has not changed stays
    // silent even if its text has.
    void show(const LibraryModel& model)
    {
        for (const auto& [slug, job] : model.jobs()) {
            const CatalogApp* app = model.app(slug);
            const QString name = app ? app->name : slug;
            const QString text = name + QStringLiteral(": ") + JobRow::text(job, name);
            // The running job reads "waiting" only until the pipeline reports.
            if (job.phase.kind() == InstallPhase::Kind::waiting && model.runningJob() == slug)
                continue;
            if (!m_terminal) {
                const auto last = m_shown.find(slug);
                if (last == m_shown.end() || last->second != job.phase.kind()) {
                    m_shown.insert_or_assign(slug, job.phase.kind());
                    say(text);
                }
                continue;
            }
            // Only jobs that have left the waiting phase may use the single redrawn line; queued
            // ones would keep overwriting it.
            if (job.phase.kind() == InstallPhase::Kind::waiting)
                continue;
            // When another job takes over the line, the newline leaves the previous job's last
            // state on screen instead of letting it be overwritten.
            if (m_lineSlug && *m_lineSlug != slug)
                endLine();
            m_lineSlug = slug;
            // The carriage return goes back to the first column and the escape sequence clears to
            // the end of the line, so a shorter text leaves no remains of a longer one.
            write(stdout, QStringLiteral("\r\033[K") + bar(JobRow::fraction(job)) + u' ' + text);
        }
    }

    // Forgetting the slug lets a later job for the same app print its first phase again, even if
    // it is the phase this job ended on.
    void ended(const QString& slug)
    {
        m_shown.erase(slug);
        if (m_lineSlug == slug)
            endLine();
    }

    void endLine()
    {
        // Does nothing without an open line, so callers can use it before any other output without
        // adding blank lines.
        if (!m_lineSlug)
            return;
        m_lineSlug.reset();
        write(stdout, QStringLiteral("\n"));
    }

private:
    QString bar(std::optional<double> fraction)
    {
        constexpr int width = 24;
        QString cells(width, u'-');
        if (fraction) {
            // Rounds to the nearest cell: 0.5 gives int(12.5), 12 of 24, and 1.0 gives int(24.5),
            // the full 24. The fraction has to lie between 0 and 1, as the loop below does not
            // check the index against the width.
            const int filled = int(*fraction * width + 0.5);
            for (int index = 0; index < filled; ++index)
                cells[index] = u'#';
        } else {
            // Indeterminate: a block that moves a step with every report.
            const int at = m_tick++ % (width - 2);
            for (int index = at; index < at + 3; ++index)
                cells[index] = u'#';
        }
        return u'[' + cells + u']';
    }

    bool m_terminal;
    int m_tick = 0;
    // The phase last printed for each slug; used only when the output is not a terminal.
    std::map<QString, InstallPhase::Kind> m_shown;
    // The app whose progress line is still open, without its newline; empty when the cursor is at
    // the start of a fresh line.
    std::optional<QString> m_lineSlug;
};

// Asks on the terminal, one question at a time, default no.
class ConsoleConfirmer final : public Confirming {
public:
    enum class Mode { ask, yes, no };

    ConsoleConfirmer(Mode mode, std::function<void()> beforeAsking)
        : m_mode(mode)
        , m_beforeAsking(std::move(beforeAsking))
    {
    }

    // Queues the question first and starts it only if none is open, so questions that arrive while
    // the user is typing are asked later, in order of arrival.
    void confirm(const Question& question, Answer answer) override
    {
        m_waiting.push_back({ question, std::move(answer) });
        if (!m_asking)
            next();
    }

private:
    void next()
    {
        // In the yes and no modes the loop answers the whole queue before it returns, so the
        // answer callback can run inside confirm(). In ask mode it stops at the first question,
        // and readable() resumes it.
        while (!m_waiting.empty() && !m_asking) {
            // The entry is taken out of the queue before its answer is called, because that call
            // may lead to another confirm(), which changes the queue.
            auto [question, answer] = std::move(m_waiting.front());
            m_waiting.pop_front();
            if (m_beforeAsking)
                m_beforeAsking();
            // Questions go to stderr, which keeps stdout to results and progress when it is
            // redirected.
            write(stderr, question.title() + u'\n' + question.message() + u'\n');
            switch (m_mode) {
            case Mode::yes:
                complain(QStringLiteral("Yes (--yes)."));
                answer(true);
                break;
            case Mode::no:
                complain(QStringLiteral("No: there is no terminal to ask on (--yes answers yes)."));
                answer(false);
                break;
            case Mode::ask:
                write(stderr, QStringLiteral("[y/N] "));
                m_asking = std::move(answer);
                // Drops whatever followed the newline of the previous reply, so those characters
                // cannot answer this question.
                m_line.clear();
                // Created with the first question, and enabled only while one is open: input that
                // arrives in between is left unread, and the notifier does not keep firing for it.
                if (!m_notifier) {
                    m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
                    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
                }
                m_notifier->setEnabled(true);
                break;
            }
        }
    }

    // Collects input until a newline arrives, possibly over several calls: "y" and then "es\n"
    // make "yes". Closed input with nothing typed gives an empty reply, which counts as no.
    void readable()
    {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0)
            m_line.append(buffer, qsizetype(count));
        // EAGAIN and EINTR only mean that nothing was read this time, so the question stays open
        // until the next activation.
        const bool ended = count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
        if (!ended && !m_line.contains('\n'))
            return;
        m_notifier->setEnabled(false);
        const QString reply = QString::fromUtf8(m_line.left(m_line.indexOf('\n'))).trimmed().toLower();
        // The open question is cleared before its callback runs. Otherwise a confirm() made from
        // within that callback would find a question still open and only be queued, and the next()
        // below would not get past it either.
        Answer answer = std::move(*m_asking);
        m_asking.reset();
        answer(reply == u"y" || reply == u"yes");
        next();
    }

    Mode m_mode;
    std::function<void()> m_beforeAsking;
    std::deque<std::pair<Question, Answer>> m_waiting;
    // The callback of the question on screen; having a value is what marks a question as open.
    std::optional<Answer> m_asking;
    QByteArray m_line;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// One run of one command over the model.
class Session final : public QObject {
public:
    Session(Library& library, Command command)
        : m_library(library)
        , m_model(library.model())
        , m_command(std::move(command))
    {
        // --yes wins even on a terminal. What counts otherwise is whether stdin is a terminal, not
        // stdout, so the user is still asked when only the output is redirected.
        const ConsoleConfirmer::Mode mode = m_command.yes ? ConsoleConfirmer::Mode::yes
            : ::isatty(STDIN_FILENO) == 1                 ? ConsoleConfirmer::Mode::ask
                                                          : ConsoleConfirmer::Mode::no;
        m_confirmer = std::make_shared<ConsoleConfirmer>(mode, [this] { m_progress.endLine(); });
        m_model.setConfirmer(m_confirmer);

        // Silent while queue() is still adding jobs; it shows them itself once all are in.
        connect(&m_model, &LibraryModel::jobsChanged, this, [this] {
            if (!m_enqueueing)
                m_progress.show(m_model);
        });
        connect(&m_model, &LibraryModel::jobEnded, this, &Session::jobEnded);
        connect(&m_model, &LibraryModel::openEnded, this, &Session::openEnded);
        connect(&m_model, &LibraryModel::uninstallEnded, this, &Session::uninstallEnded);

        if (interruptPipe[0] >= 0) {
            m_interrupts = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
            connect(m_interrupts.get(), &QSocketNotifier::activated, this, &Session::interrupt);
        }
    }

    // Sweeps, loads the cached list and checks once, then runs the command.
    void begin()
    {
        // The order matters: the sweep finishes before the model starts, and the command runs only
        // from the callback of the check, when the list is as fresh as it will get.
        m_library.pipeline().sweep();
        m_model.start();
        m_model.check([this] { checked(); });
    }

private:
    // The first status wins: later calls, such as a job that ends after the exit was requested,
    // change nothing.
    void finish(int status)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_progress.endLine();
        QCoreApplication::exit(status);
    }

    void checked()
    {
        // An interrupt during the check has already finished the session or will do so through
        // cancelAll(), so the command must not start any more.
        if (m_interrupting)
            return;
        const QDateTime now = m_library.settings().clock();
        // A failed check alone does not stop the command: it is reported, and the cached list is
        // used if it holds any apps.
        if (const std::optional<CatalogProblem>& problem = m_model.catalogProblem())
            complain(problem->message(now));
        if (m_model.catalogProblem() && m_model.apps().empty()) {
            if (m_command.kind == Command::Kind::status)
                say(m_model.statusLine(true));
            finish(exitNoList);
            return;
        }
        // All names are checked before any work begins, so one mistyped slug in "install a b"
        // leaves the other app untouched as well.
        for (const QString& slug : m_command.slugs) {
            if (!m_model.app(slug)) {
                usage(QStringLiteral("no app called \"%1\" in the list").arg(slug));
                finish(exitUsage);
                return;
            }
        }
        switch (m_command.kind) {
        case Command::Kind::list:
            list();
            return finish(exitDone);
        case Command::Kind::status:
            say(m_model.statusLine(true));
            return finish(exitDone);
        case Command::Kind::install:
        case Command::Kind::update:
            return queue();
        case Command::Kind::open:
        case Command::Kind::uninstall:
            return act(*m_model.app(m_command.slugs.first()));
        }
    }

    void list()
    {
        const QString& system = m_model.dependencies().systemVersion;
        QJsonArray rows;
        for (const CatalogApp& app : m_model.apps()) {
            const AppState state = m_model.state(app);
            const QString status = StatusLine::content(state, app, system).text;
            const std::optional<InstalledApp> copy = state.installed();
            if (!m_command.json) {
                say(app.slug + u'\t' + state.caseName() + u'\t' + status);
                continue;
            }
            // A value that is not known becomes JSON null, so each row carries the same keys.
            const auto text = [](const std::optional<QString>& value) {
                return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
            };
            rows.append(QJsonObject {
                { QStringLiteral("slug"), app.slug },
                { QStringLiteral("name"), app.name },
                { QStringLiteral("state"), state.caseName() },
                { QStringLiteral("installedVersion"), text(copy ? copy->version : std::nullopt) },
                { QStringLiteral("installedPath"),
                    copy ? QJsonValue(QString::fromStdString(copy->url.string()))
                         : QJsonValue(QJsonValue::Null) },
                { QStringLiteral("latest"), text(app.version) },
                { QStringLiteral("status"), status },
            });
        }
        if (m_command.json)
            write(stdout, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
    }

    // Sorts the named apps into those that need a job and those that only need a message. With
    // "update a b", where a is not installed, b is still updated and the exit status is 1.
    void queue()
    {
        const bool update = m_command.kind == Command::Kind::update;
        std::vector<CatalogApp> chosen;
        if (m_command.all) {
            chosen = m_model.updates();
            if (chosen.empty())
                say(QStringLiteral("Everything is up to date."));
        } else {
            for (const QString& slug : m_command.slugs) {
                const CatalogApp& app = *m_model.app(slug);
                const AppState state = m_model.state(app);
                switch (state.kind()) {
                case AppState::Kind::notInstalled:
                    if (update) {
                        complain(
                            app.name + QStringLiteral(" isn't installed, so there is nothing to update."));
                        m_failed = true;
                    } else {
                        chosen.push_back(app);
                    }
                    break;
                // Install does not turn into an update: it points to the update that is ready and,
                // as the app is there already, does not count as a failure.
                case AppState::Kind::updateAvailable:
                    if (update)
                        chosen.push_back(app);
                    else
                        say(app.name + QStringLiteral(" is already installed; an update is ready."));
                    break;
                case AppState::Kind::installed:
                    say(app.name
                        + (update ? QStringLiteral(" is up to date.")
                                  : QStringLiteral(" is already installed.")));
                    break;
                default:
                    complain(app.name + QStringLiteral(" can't be installed: ")
                        + StatusLine::content(state, app, m_model.dependencies().systemVersion).text
                        + QStringLiteral("."));
                    m_failed = true;
                    break;
                }
            }
        }
        // Every slug is registered before the first enqueue(). A job that ended during the loop
        // would otherwise be ignored as unknown, or empty the set and finish the session while
        // others were still to be queued.
        for (const CatalogApp& app : chosen)
            m_waitingFor.insert(app.slug);
        // Shown once all are queued, so the first reads as running, not waiting.
        m_enqueueing = true;
        for (const CatalogApp& app : chosen)
            m_model.enqueue(app);
        m_enqueueing = false;
        m_progress.show(m_model);
        // Also ends the run when nothing was chosen, as no job will then report back.
        settleIfDone();
    }

    void act(const CatalogApp& app)
    {
        if (!m_model.state(app).installed()) {
            complain(app.name + QStringLiteral(" isn't installed."));
            return finish(exitFailed);
        }
        // Registered before the call, so that an end signalled from within open() or uninstall()
        // is still recognised.
        m_waitingFor.insert(app.slug);
        if (m_command.kind == Command::Kind::open)
            m_model.open(app);
        else
            m_model.uninstall(app);
    }

    QString nameOf(const QString& slug) const
    {
        const CatalogApp* app = m_model.app(slug);
        return app ? app->name : slug;
    }

    // The run counts as failed even when the model holds no failure for the slug; then only the
    // message is left out.
    void reportFailure(const QString& slug)
    {
        m_failed = true;
        if (auto failure = m_model.failures().find(slug); failure != m_model.failures().end())
            complain(failure->second.message(nameOf(slug)));
    }

    void jobEnded(const QString& slug, LibraryModel::Outcome outcome)
    {
        // Comes before the filter and before any message: it closes the job's progress line, so
        // the result starts on a line of its own.
        m_progress.ended(slug);
        if (!m_waitingFor.contains(slug))
            return;
        const QString name = nameOf(slug);
        switch (outcome) {
        case LibraryModel::Outcome::succeeded: {
            const CatalogApp* app = m_model.app(slug);
            // Reads the state again after the job, so the version and path are those of the copy
            // now installed. Without one, the message names no version and falls back to
            // "Applications".
            const std::optional<InstalledApp> copy = app ? m_model.state(*app).installed() : std::nullopt;
            say(name + (copy && copy->version ? u' ' + *copy->version : QString()) + QStringLiteral(" is in ")
                + (copy ? QString::fromStdString(copy->url.string()) : QStringLiteral("Applications"))
                + u'.');
            break;
        }
        case LibraryModel::Outcome::failed:
            reportFailure(slug);
            break;
        // A question answered no, which includes having no terminal to ask on, makes the exit
        // status 1: what was requested was not done.
        case LibraryModel::Outcome::declined:
            complain(name + QStringLiteral(" was left as it was."));
            m_failed = true;
            break;
        case LibraryModel::Outcome::cancelled:
            complain(name + QStringLiteral(" was stopped; nothing was changed."));
            m_failed = true;
            break;
        case LibraryModel::Outcome::skipped:
            complain(name + QStringLiteral(" can no longer be installed from the list."));
            m_failed = true;
            break;
        }
        m_waitingFor.erase(slug);
        settleIfDone();
    }

    void openEnded(const QString& slug, LibraryModel::Outcome outcome)
    {
        // erase() returns 0 for a slug this run is not waiting for, which also makes a second
        // signal for the same app harmless.
        if (!m_waitingFor.erase(slug))
            return;
        if (outcome == LibraryModel::Outcome::succeeded)
            say(QStringLiteral("Opened ") + nameOf(slug) + u'.');
        else
            reportFailure(slug);
        settleIfDone();
    }

    void uninstallEnded(const QString& slug, LibraryModel::Outcome outcome)
    {
        if (!m_waitingFor.erase(slug))
            return;
        if (outcome == LibraryModel::Outcome::succeeded) {
            say(QStringLiteral("Moved ") + nameOf(slug) + QStringLiteral(" to the Bin."));
        } else if (outcome == LibraryModel::Outcome::declined) {
            complain(nameOf(slug) + QStringLiteral(" was left in place."));
            m_failed = true;
        } else {
            reportFailure(slug);
        }
        settleIfDone();
    }

    void settleIfDone()
    {
        // While interrupting, the jobs that are cancelled empty the set as well; finishing here
        // would leave the event loop before cancelAll() has reported that everything is settled.
        if (m_waitingFor.empty() && !m_interrupting)
            finish(m_failed ? exitFailed : exitDone);
    }

    void interrupt()
    {
        char drained[16];
        // The notifier fires as long as a byte is unread, so the pipe is emptied before anything
        // else.
        while (::read(interruptPipe[0], drained, sizeof drained) > 0) { }
        if (m_interrupting)
            return;
        m_interrupting = true;
        m_progress.endLine();
        if (!m_model.hasRunningJob())
            return finish(exitInterrupted);
        // As quitting does: a job past its cancellable phases finishes first.
        const QString slug = m_model.runningJob().value_or(QString());
        const auto job = m_model.jobs().find(slug);
        const InstallPhase::Kind phase
            = job != m_model.jobs().end() ? job->second.phase.kind() : InstallPhase::Kind::waiting;
        if (phase == InstallPhase::Kind::waitingToQuit)
            complain(QStringLiteral("Stopping once the question is answered (Ctrl-C again to quit now)…"));
        else if (phase == InstallPhase::Kind::installing)
            complain(QStringLiteral("Stopping once ") + nameOf(slug)
                + QStringLiteral(" is in place (Ctrl-C again to quit now)…"));
        else
            complain(QStringLiteral("Stopping…"));
        // The session ends from this callback, not from the jobs' own signals, so a job that can
        // no longer be cancelled keeps the event loop until it is through.
        m_model.cancelAll([this] { finish(exitInterrupted); });
    }

    Library& m_library;
    LibraryModel& m_model;
    Command m_command;
    std::shared_ptr<ConsoleConfirmer> m_confirmer;
    ProgressPrinter m_progress;
    // The slugs whose end this run still waits for; the command is over when it is empty. Signals
    // for other slugs change neither it nor the exit status.
    std::set<QString> m_waitingFor;
    std::unique_ptr<QSocketNotifier> m_interrupts;
    bool m_failed = false;
    bool m_interrupting = false;
    bool m_finished = false;
    bool m_enqueueing = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pallwick-cli"));

    // Parsed before the library is made, so a usage error ends the program without a sweep or a
    // catalog check.
    std::variant<Command, QString> parsed = parse(QCoreApplication::arguments().mid(1));
    if (const QString* problem = std::get_if<QString>(&parsed))
        return usage(*problem);

    // In place before the library is made: a Ctrl-C from here on leaves its byte in the pipe until
    // the session's notifier reads it. With SIGPIPE ignored, output into a closed pipe fails with
    // an error instead of ending the process in the middle of a job.
    installInterruptHandler();
    ::signal(SIGPIPE, SIG_IGN);

    const std::unique_ptr<Library> library = Library::make(processEnvironment());
    int status = exitDone;
    {
        // The inner block destroys the session before the library, whose model it refers to.
        Session session(*library, std::get<Command>(std::move(parsed)));
        // Queued so that begin() runs inside exec(): an exit requested before the loop is running
        // would have no effect.
        QMetaObject::invokeMethod(
            &session, [&session] { session.begin(); }, Qt::QueuedConnection);
        status = application.exec();
    }
    // A Ctrl-C that arrives as the command is finishing still yields 130, whatever status the
    // session had set.
    return interrupted ? exitInterrupted : status;
}
