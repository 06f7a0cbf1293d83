#pragma once

#include "cli/CommandLine.h"
#include "cli/ProgressPrinter.h"
#include "library/LibraryModel.h"

#include <QObject>

#include <memory>
#include <set>

class QSocketNotifier;

namespace pallwick {

class CompositionRoot;
class ConsoleConfirmer;

// One run of one command over the model: sweeps what earlier runs left,
// loads the cached list, checks the catalog once, then runs the command and
// quits the event loop with the command's exit status.
class Session final : public QObject {
    Q_OBJECT

public:
    // `interrupts`: the reading end of a pipe that gets a byte for every
    // Ctrl-C, or -1.
    Session(CompositionRoot& root, Command command, int interrupts);
    ~Session() override;

    void begin();

private:
    void finish(int status);
    void checked();
    void list();
    void queue();
    void act(const CatalogApp& app);
    void holdOrAllow(const CatalogApp& app);
    QString nameOf(const QString& slug) const;
    void reportFailure(const QString& slug);
    void jobEnded(const QString& slug, LibraryModel::Outcome outcome);
    void openEnded(const QString& slug, LibraryModel::Outcome outcome);
    void uninstallEnded(const QString& slug, LibraryModel::Outcome outcome);
    void settleIfDone();
    void interrupt();

    CompositionRoot& m_root;
    LibraryModel& m_model;
    Command m_command;
    int m_interruptFd;
    std::shared_ptr<ConsoleConfirmer> m_confirmer;
    ProgressPrinter m_progress;
    std::set<QString> m_waitingFor;
    std::unique_ptr<QSocketNotifier> m_interrupts;
    bool m_failed = false;
    bool m_interrupting = false;
    bool m_finished = false;
    bool m_enqueueing = false;
};

} // namespace pallwick
