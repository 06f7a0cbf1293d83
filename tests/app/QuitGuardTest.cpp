// Quitting never leaves an app half placed: a quit waits for a job that is
// placing its app or waiting for the user's answer, cancels one that can still
// be cancelled, drops the queued ones, and a second request quits at once.

#include "app/QuitGuard.h"

#include "support/LibraryFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pallwick;
using namespace pallwick::test;
using Kind = InstallPhase::Kind;

namespace {

const QString tally = QStringLiteral("tally");
const QString quill = QStringLiteral("quill");
const QString ledger = QStringLiteral("ledger");

// Drives a real model and guard over the fakes from LibraryParts. Quitting is only counted, so a
// test can go on after it and see what the job does next.
class QuitGuardTest : public ::testing::Test, public LibraryParts {
public:
    QuitGuardTest()
    {
        library = std::make_unique<LibraryModel>(dependencies([] { return QDateTime::currentDateTime(); },
            [] { return std::make_unique<FakeAlarm>(); }));
        library->setConfirmer(confirmer);
        guard = std::make_unique<QuitGuard>(*library, [this] { ++terminations; });
    }
    ~QuitGuardTest() override
    {
        // The order matters: a job still held is let go first, then the guard goes before the
        // model it was built on.
        release();
        guard.reset();
        library.reset();
    }

    // Tally runs and is held in `kind`; quill and ledger wait behind it.
    void runHeldWithTwoQueued(Kind kind, bool update = false)
    {
        // With 1.0 already in place, the job for tally becomes an update of an installed app.
        if (update)
            installCopy(tally, QStringLiteral("1.0"));
        catalog.answer(catalogOf({ downloadable(tally), downloadable(quill), downloadable(ledger) }));
        library->check();
        // The list must have arrived before app(slug) is dereferenced below.
        ASSERT_TRUE(deliverUntil([&] { return !library->isChecking(); }));
        // Set before anything is queued, or tally could run past the phase before the hold exists.
        holdIn(kind, tally);
        for (const QString& slug : { tally, quill, ledger })
            library->enqueue(*library->app(slug));
        ASSERT_TRUE(deliverUntil([&] {
            const auto job = library->jobs().find(tally);
            return job != library->jobs().end() && job->second.phase.kind() == kind;
        }));
    }

    bool installed(const QString& slug) const
    {
        return std::filesystem::exists(applications / (bundleOf(slug) + QStringLiteral(".app")).toStdString());
    }

    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<QuitGuard> guard;
    int terminations = 0;
};

TEST_F(QuitGuardTest, WithNothingRunningQuitsAtOnce)
{
    guard->requestQuit();
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitGuardTest, WhileDownloadingCancelsDropsTheQueueAndQuitsWithNothingInstalled)
{
    runHeldWithTwoQueued(Kind::downloading);
    // Attached before the quit request, so that jobs dropped during the call itself are recorded
    // too.
    QSignalSpy ended(library.get(), &LibraryModel::jobEnded);
    guard->requestQuit();
    // One job may remain: the cancelled tally, which can take until later to end.
    EXPECT_TRUE(library->jobs().size() <= 1U) << "the queued jobs are dropped at once";
    ASSERT_TRUE(deliverUntil([&] { return terminations == 1; }));
    EXPECT_FALSE(installed(tally));
    EXPECT_TRUE(library->failures().empty());
    // Argument 1 of the signal is the outcome; dropped jobs and the cancelled one must not be told
    // apart from it.
    for (const QList<QVariant>& arguments : ended)
        EXPECT_EQ(arguments.at(1).value<LibraryModel::Outcome>(), LibraryModel::Outcome::cancelled);
}

TEST_F(QuitGuardTest, WhileInstallingWaitsForThePlacementThenQuits)
{
    runHeldWithTwoQueued(Kind::installing);
    guard->requestQuit();
    // Gives a guard that quits too early the chance to do so before the count is checked.
    deliverPending();
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(guard->isQuitting());
    EXPECT_FALSE(library->jobs().contains(quill));
    EXPECT_FALSE(library->jobs().contains(ledger));
    // Lets the placement finish; the guard must then quit without a second request.
    release();
    ASSERT_TRUE(deliverUntil([&] { return terminations == 1; }));
    EXPECT_TRUE(installed(tally));
    EXPECT_FALSE(installed(quill));
}

TEST_F(QuitGuardTest, WhileTheQuestionToQuitTheAppIsOpenWaitsForTheAnswer)
{
    runHeldWithTwoQueued(Kind::waitingToQuit, true);
    // The job reports its phase before its question reaches this thread.
    ASSERT_TRUE(deliverUntil([&] { return confirmer->held.size() == 1; }));
    guard->requestQuit();
    deliverPending();
    EXPECT_EQ(terminations, 0);
    // The question is still open: the guard has neither answered nor withdrawn it.
    EXPECT_EQ(confirmer->held.size(), 1U);
    release();
    ASSERT_TRUE(deliverUntil([&] { return terminations == 1; }));
    EXPECT_TRUE(library->failures().empty());
}

TEST_F(QuitGuardTest, ASecondRequestQuitsAtOnce)
{
    runHeldWithTwoQueued(Kind::installing);
    guard->requestQuit();
    deliverPending();
    EXPECT_EQ(terminations, 0);
    // The job is still held here, so this count can only come from the second request, not from
    // the job's end.
    guard->requestQuit();
    EXPECT_EQ(terminations, 1);
    // The count stands in for the real exit, so the job can still run to its end and show whether
    // that end asks to quit again.
    release();
    ASSERT_TRUE(deliverUntil([&] { return !library->hasRunningJob(); }));
    EXPECT_EQ(terminations, 1) << "the end of the job quits no second time";
}

} // namespace
