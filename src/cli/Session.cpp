/*
 * Carries one command from start to exit status on the event loop. begin() leads through the
 * catalog check to checked(), which picks the command. Commands that need no waiting print and
 * finish at once; the others put their slugs in m_waitingFor and return, and the model's ended
 * signals take the slugs out again. When the set is empty, settleIfDone() turns m_failed into the
 * exit status. An interrupt takes that last step over, so the run then ends as interrupted
 * whatever the jobs' outcomes were.
 */
#include "cli/Session.h"

#include "app/CompositionRoot.h"
#include "base/Paths.h"
#include "cli/ConsoleConfirmer.h"
#include "cli/Terminal.h"
#include "install/InstallPipeline.h"
#include "install/KeptCopies.h"
#include "library/StatusLine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

namespace pallwick {
Session::Session(CompositionRoot& root, Command command, int interrupts)
    : m_root(root)
    , m_model(root.model())
    , m_command(std::move(command))
    , m_interruptFd(interrupts)
    , m_progress(stdout, Terminal::isTerminal(stdout))
{
    // An explicit yes wins over the terminal test. Without it a question needs someone to answer:
    // with standard input piped or redirected, isatty gives 0 and the mode is no.
    const ConsoleConfirmer::Mode mode = m_command.yes ? ConsoleConfirmer::Mode::yes
        : ::isatty(STDIN_FILENO) == 1                 ? ConsoleConfirmer::Mode::ask
                                                      : ConsoleConfirmer::Mode::no;
    // Gives the confirmer a way to close the redrawn progress line, so a question does not land on
    // the end of it.
    m_confirmer = std::make_shared<ConsoleConfirmer>(mode, [this] { m_progress.endLine(); });
    m_model.setConfirmer(m_confirmer);

    // Silent while queue() is adding jobs; queue() calls show() itself once they are all in.
    connect(&m_model, &LibraryModel::jobsChanged, this, [this] {
        if (!m_enqueueing)
            m_progress.show(m_model);
    });
    connect(&m_model, &LibraryModel::jobEnded, this, &Session::jobEnded);
    connect(&m_model, &LibraryModel::openEnded, this, &Session::openEnded);
    connect(&m_model, &LibraryModel::uninstallEnded, this, &Session::uninstallEnded);

    // Without a pipe there is no notifier, and interrupt() never runs.
    if (m_interruptFd >= 0) {
        m_interrupts = std::make_unique<QSocketNotifier>(m_interruptFd, QSocketNotifier::Read);
        connect(m_interrupts.get(), &QSocketNotifier::activated, this, &Session::interrupt);
    }
}

// Defined here because the header only forward-declares QSocketNotifier, and the unique_ptr needs
// the complete type to delete it.
Session::~Session() = default;

// Must run once the event loop is going: QCoreApplication::exit() has no effect before exec(), so
// a run that finished that early would leave the loop waiting. main queues the call for this.
void Session::begin()
{
    m_root.pipeline().sweep();
    m_model.start();
    m_model.check([this] { checked(); });
}

void Session::finish(int status)
{
    // The first status wins. If queued jobs had all ended during enqueue(), jobEnded() would have
    // finished the run before queue() makes its own settleIfDone() call. exit() only asks the loop
    // to return, so the code after a finish() still runs.
    if (m_finished)
        return;
    m_finished = true;
    m_progress.endLine();
    QCoreApplication::exit(status);
}

void Session::checked()
{
    // interrupt() has taken over the ending, so a check that completes afterwards must not start
    // the command.
    if (m_interrupting)
        return;
    const QDateTime now = m_root.settings().clock();
    // A catalog problem alone does not stop the run: it goes to standard error, and the command
    // works on the list the model still has. Only a problem with an empty list ends it.
    if (const std::optional<CatalogProblem>& problem = m_model.catalogProblem())
        Terminal::complain(problem->message(now));
    if (m_model.catalogProblem() && m_model.apps().empty()) {
        if (m_command.kind == Command::Kind::status)
            Terminal::say(m_model.statusLine(true));
        finish(ExitStatus::noList);
        return;
    }
    // Every slug is looked up before any is acted on, so an unknown second name leaves the first
    // app untouched. The code below dereferences m_model.app(slug) without a test and relies on
    // this loop.
    for (const QString& slug : m_command.slugs) {
        if (!m_model.app(slug)) {
            Terminal::complain(
                QStringLiteral("pallwick-cli: ") + tr("no app called \"%1\" in the list").arg(slug));
            Terminal::writeRaw(stderr, CommandLine::usage());
            finish(ExitStatus::usage);
            return;
        }
    }
    switch (m_command.kind) {
    case Command::Kind::list:
        list();
        return finish(ExitStatus::done);
    case Command::Kind::status:
        Terminal::say(m_model.statusLine(true));
        return finish(ExitStatus::done);
    case Command::Kind::install:
    case Command::Kind::update:
        return queue();
    case Command::Kind::open:
    case Command::Kind::uninstall:
    case Command::Kind::rollback:
        // Needs at least one slug in the command; first() on an empty list is invalid.
        return act(*m_model.app(m_command.slugs.first()));
    case Command::Kind::hold:
    case Command::Kind::unhold:
        return holdOrAllow(*m_model.app(m_command.slugs.first()));
    case Command::Kind::clearPrevious:
        m_root.keptCopies().clear();
        Terminal::say(tr("The earlier versions kept for going back are gone."));
        return finish(ExitStatus::done);
    }
}

void Session::list()
{
    const QString& system = m_model.dependencies().systemVersion;
    QJsonArray rows;
    for (const CatalogApp& app : m_model.apps()) {
        const AppState state = m_model.state(app);
        const bool held = m_model.isHeld(app);
        const QString status = StatusLine::content(state, app, system, held).text;
        const std::optional<InstalledApp> copy = state.installed();
        // Uses writeRaw because say() would replace the separating tabs with U+FFFD. For the same
        // reason a tab inside a slug or status cannot add a column.
        if (!m_command.json) {
            // Tab-separated: each field made printable on its own.
            Terminal::writeRaw(stdout,
                Terminal::printable(app.slug) + u'\t' + state.caseName() + u'\t' + Terminal::printable(status)
                    + u'\n');
            continue;
        }
        // A missing value becomes JSON null, so each row has the same keys.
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
            { QStringLiteral("previousVersion"), text(m_model.previousVersion(app)) },
            { QStringLiteral("held"), held },
        });
    }
    // The rows are written as one document after the loop, so a list without apps still gives a
    // valid empty array.
    if (m_command.json)
        Terminal::writeRaw(
            stdout, Terminal::escapedJson(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
}

void Session::queue()
{
    const bool update = m_command.kind == Command::Kind::update;
    // Holds copies, so enqueuing does not depend on references into the model's list.
    std::vector<CatalogApp> chosen;
    if (m_command.all) {
        chosen = m_model.updates();
        int heldBack = 0;
        for (const CatalogApp& app : m_model.apps()) {
            const AppState state = m_model.state(app);
            if (m_model.isHeld(app) && state.kind() == AppState::Kind::updateAvailable) {
                ++heldBack;
                //: %1 is the app's name, %2 its status line ("Held at 1.4, 2.0 is out")
                Terminal::say(tr("%1 is held, so it was left as it is: %2.")
                                  .arg(app.name,
                                      StatusLine::content(state, app, m_model.dependencies().systemVersion, true)
                                          .text));
            }
        }
        // An update that is held back has already printed its own line, and saying that all is up
        // to date would contradict it.
        if (chosen.empty() && heldBack == 0)
            Terminal::say(tr("Everything is up to date."));
    } else {
        // Each app is judged separately, and one that can't be handled does not stop the rest.
        // Installing one new and one present app queues the first, prints a note for the second
        // and can still exit as done; updating an app that isn't installed sets m_failed, so the
        // run exits as failed even if the others succeed.
        for (const QString& slug : m_command.slugs) {
            const CatalogApp& app = *m_model.app(slug);
            const AppState state = m_model.state(app);
            switch (state.kind()) {
            case AppState::Kind::notInstalled:
                if (update) {
                    Terminal::complain(
                        tr("%1 isn't installed, so there is nothing to update.").arg(app.name));
                    m_failed = true;
                } else {
                    chosen.push_back(app);
                }
                break;
            case AppState::Kind::updateAvailable:
                if (update)
                    chosen.push_back(app);
                else
                    Terminal::say(tr("%1 is already installed; an update is ready.").arg(app.name));
                break;
            case AppState::Kind::installed:
                Terminal::say(
                    (update ? tr("%1 is up to date.") : tr("%1 is already installed.")).arg(app.name));
                break;
            default:
                //: %2 is the app's status line
                Terminal::complain(
                    tr("%1 can't be installed: %2.")
                        .arg(app.name,
                            StatusLine::content(state, app, m_model.dependencies().systemVersion).text));
                m_failed = true;
                break;
            }
        }
    }
    // All slugs go in before the first enqueue. Were they added one by one, a job ending early
    // could empty the set and finish the run with apps still to be queued.
    for (const CatalogApp& app : chosen)
        m_waitingFor.insert(app.slug);
    // Shown once all are queued, so the first reads as running, not waiting.
    m_enqueueing = true;
    for (const CatalogApp& app : chosen)
        m_model.enqueue(app);
    m_enqueueing = false;
    m_progress.show(m_model);
    // With nothing chosen no ended signal will come, so this call is what ends the run.
    settleIfDone();
}

void Session::act(const CatalogApp& app)
{
    if (!m_model.state(app).installed()) {
        Terminal::complain(tr("%1 isn't installed.").arg(app.name));
        return finish(ExitStatus::failed);
    }
    if (m_command.kind == Command::Kind::rollback && !m_model.previousVersion(app)) {
        Terminal::complain(InstallError(InstallError::nothingKept).message(app.name));
        return finish(ExitStatus::failed);
    }
    // Recorded before the action starts, because the ended handlers ignore slugs that are not in
    // the set. The run then finishes from the handler, not from here.
    m_waitingFor.insert(app.slug);
    if (m_command.kind == Command::Kind::open)
        m_model.open(app);
    else if (m_command.kind == Command::Kind::rollback)
        m_model.goBack(app);
    else
        m_model.uninstall(app);
}

void Session::holdOrAllow(const CatalogApp& app)
{
    if (!m_model.state(app).installed()) {
        Terminal::complain(tr("%1 isn't installed.").arg(app.name));
        return finish(ExitStatus::failed);
    }
    const bool hold = m_command.kind == Command::Kind::hold;
    if (hold)
        m_model.hold(app);
    else
        m_model.allowUpdates(app);
    // Success is judged by reading the state back: if hold() did not take effect, isHeld() is
    // false while hold is true, and the run fails. Holding an app that is already held counts as
    // success.
    if (m_model.isHeld(app) != hold) {
        Terminal::complain(tr("The launcher's settings couldn't be changed, so %1 was left as it was.").arg(app.name));
        return finish(ExitStatus::failed);
    }
    Terminal::say(hold ? tr("%1 is held at its version; update --all leaves it out.").arg(app.name)
                       : tr("%1 updates with the others again.").arg(app.name));
    finish(ExitStatus::done);
}

QString Session::nameOf(const QString& slug) const
{
    // Falls back to the slug when the app is not in the model's list, so a message can still name
    // it.
    const CatalogApp* app = m_model.app(slug);
    return app ? app->name : slug;
}

void Session::reportFailure(const QString& slug)
{
    m_failed = true;
    // Without a recorded failure nothing is printed, but the exit status still shows it.
    if (auto failure = m_model.failures().find(slug); failure != m_model.failures().end())
        Terminal::complain(failure->second.message(nameOf(slug)));
}

void Session::jobEnded(const QString& slug, LibraryModel::Outcome outcome)
{
    // Comes before the slug test and before any message, so the progress line is closed for each
    // job and the result starts on a new line.
    m_progress.ended(slug);
    if (!m_waitingFor.contains(slug))
        return;
    const QString name = nameOf(slug);
    switch (outcome) {
    case LibraryModel::Outcome::succeeded: {
        const CatalogApp* app = m_model.app(slug);
        // Read from the model again after the job, for the folder and version now in place. If no
        // copy is found, the message names Applications and leaves the version out.
        const std::optional<InstalledApp> copy = app ? m_model.state(*app).installed() : std::nullopt;
        // The texts go in through one arg() call, which replaces all places in a single pass, so a
        // name containing "%2" stays as it is. Name Foo, folder /apps/Foo and version 1.2 give
        // "Foo 1.2 is in /apps/Foo."
        const QString where = copy ? toQString(copy->url) : tr("Applications");
        //: %1 is the app's name, %2 the folder it is in, %3 its version
        Terminal::say(copy && copy->version ? tr("%1 %3 is in %2.").arg(name, where, *copy->version)
                                            : tr("%1 is in %2.").arg(name, where));
        break;
    }
    case LibraryModel::Outcome::failed:
        reportFailure(slug);
        break;
    case LibraryModel::Outcome::declined:
        Terminal::complain(tr("%1 was left as it was.").arg(name));
        m_failed = true;
        break;
    case LibraryModel::Outcome::cancelled:
        Terminal::complain(tr("%1 was stopped; nothing was changed.").arg(name));
        m_failed = true;
        break;
    case LibraryModel::Outcome::skipped:
        Terminal::complain(tr("%1 can no longer be installed from the list.").arg(name));
        m_failed = true;
        break;
    }
    m_waitingFor.erase(slug);
    settleIfDone();
}

void Session::openEnded(const QString& slug, LibraryModel::Outcome outcome)
{
    // erase() returns how many entries it removed, so this both tests and removes: 0 means this
    // run did not ask for it.
    if (!m_waitingFor.erase(slug))
        return;
    if (outcome == LibraryModel::Outcome::succeeded)
        Terminal::say(tr("Opened %1.").arg(nameOf(slug)));
    else
        reportFailure(slug);
    settleIfDone();
}

void Session::uninstallEnded(const QString& slug, LibraryModel::Outcome outcome)
{
    if (!m_waitingFor.erase(slug))
        return;
    if (outcome == LibraryModel::Outcome::succeeded) {
        Terminal::say(tr("Moved %1 to the Bin.").arg(nameOf(slug)));
    } else if (outcome == LibraryModel::Outcome::declined) {
        Terminal::complain(tr("%1 was left in place.").arg(nameOf(slug)));
        m_failed = true;
    } else {
        reportFailure(slug);
    }
    settleIfDone();
}

void Session::settleIfDone()
{
    // While interrupting, the set may empty as jobs are cancelled, but the ending belongs to the
    // cancelAll() callback with the interrupted status.
    if (m_waitingFor.empty() && !m_interrupting)
        finish(m_failed ? ExitStatus::failed : ExitStatus::done);
}

void Session::interrupt()
{
    char drained[16];
    // Empties the pipe, since leftover bytes would keep the notifier firing. The loop ends because
    // the pipe is non-blocking: read() returns -1 once it is empty, where a blocking one would
    // stall the event loop here.
    while (::read(m_interruptFd, drained, sizeof drained) > 0) { }
    if (m_interrupting)
        return;
    m_interrupting = true;
    m_progress.endLine();
    // Covers an interrupt during the catalog check too: there is no job to wait for, so the run
    // ends at once.
    if (!m_model.hasRunningJob())
        return finish(ExitStatus::interrupted);
    // As quitting does: a job past its cancellable phases finishes first.
    const QString slug = m_model.runningJob().value_or(QString());
    // If the job is no longer listed, the phase falls back to waiting, which selects the plain
    // message.
    const auto job = m_model.jobs().find(slug);
    const InstallPhase::Kind phase
        = job != m_model.jobs().end() ? job->second.phase.kind() : InstallPhase::Kind::waiting;
    if (phase == InstallPhase::Kind::waitingToQuit)
        Terminal::complain(tr("Stopping once the question is answered (Ctrl-C again to quit now)…"));
    else if (phase == InstallPhase::Kind::installing)
        Terminal::complain(tr("Stopping once %1 is in place (Ctrl-C again to quit now)…").arg(nameOf(slug)));
    else
        Terminal::complain(tr("Stopping…"));
    // Returns to the event loop, so jobs that are ending can still report through jobEnded()
    // before the callback finishes the run.
    m_model.cancelAll([this] { finish(ExitStatus::interrupted); });
}

} // namespace pallwick
