// The new launcher's side of the relaunch handshake, over a real socket pair.

#include "selfupdate/LauncherRelaunch.h"

#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace pallwick {
namespace {

using test::bundles::ScopedEnvironment;

// Plays the old copy of the launcher in the same process: it keeps one end of a socket pair and
// leaves the other as a bare number, as a started program would inherit it. A test puts that
// number into the environment variable, take() turns it into a handshake, and answer() reports
// through it, after which received() shows what arrived. The later cases give take() values that
// are no handshake.
class UpdateHandshakeTest : public ::testing::Test {
protected:
    UpdateHandshakeTest()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("socketpair");
        oldCopy = FileDescriptor(ends[0]);
        // Not wrapped in an owner, because the handshake closes this end; a second owner would
        // close the number again.
        newCopy = ends[1];
        // The new copy inherits its end without close-on-exec.
        ::fcntl(newCopy, F_SETFD, 0);
    }

    // What the old copy reads: the bytes, then "end" when the new copy's end closed.
    std::string received()
    {
        std::string bytes;
        char chunk[16];
        for (;;) {
            // MSG_DONTWAIT keeps the loop from hanging when the other end is still open but
            // silent; recv() then returns -1.
            const ssize_t got = ::recv(oldCopy.get(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                bytes.append(chunk, std::size_t(got));
                continue;
            }
            return got == 0 ? bytes + "end" : bytes;
        }
    }

    FileDescriptor oldCopy;
    int newCopy = -1;
};

TEST_F(UpdateHandshakeTest, AnswerSendsOneByteOnceAndClosesTheEnd)
{
    const ScopedEnvironment variable(UpdateHandshake::variable, std::to_string(newCopy));
    std::optional<UpdateHandshake> handshake = UpdateHandshake::take();
    ASSERT_TRUE(handshake);
    EXPECT_EQ(std::getenv(UpdateHandshake::variable), nullptr) << "nothing this copy starts inherits it";
    EXPECT_EQ(::fcntl(newCopy, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // The second call must neither send another byte nor use the number that the first one closed.
    handshake->answer();
    handshake->answer();

    EXPECT_EQ(received(), "1end");
}

TEST_F(UpdateHandshakeTest, AnswerToAnOldCopyThatIsGoneDoesNotEndThisOne)
{
    const ScopedEnvironment variable(UpdateHandshake::variable, std::to_string(newCopy));
    std::optional<UpdateHandshake> handshake = UpdateHandshake::take();
    ASSERT_TRUE(handshake);
    // Assigning an empty descriptor closes the old copy's end, so the answer has no reader.
    oldCopy = FileDescriptor();

    handshake->answer(); // a SIGPIPE would end the test program here

    EXPECT_EQ(::fcntl(newCopy, F_GETFD), -1) << "its end is closed all the same";
}

struct StaleCase {
    const char* name;
    std::string (*value)(const test::TemporaryFolder& folder);

    friend void PrintTo(const StaleCase& row, std::ostream* out) { *out << row.name; }
};

class StaleHandshakeTest : public ::testing::TestWithParam<StaleCase> { };

// "0x" starts with a valid descriptor number, so a parser that stopped at the first odd character
// would take 0. The last case is an open descriptor, which only a check for a socket can turn
// down.
INSTANTIATE_TEST_SUITE_P(Cases, StaleHandshakeTest,
    ::testing::Values(
        StaleCase { "NotANumber", [](const test::TemporaryFolder&) { return std::string("three"); } },
        StaleCase { "TrailingText", [](const test::TemporaryFolder&) { return std::string("0x"); } },
        StaleCase { "ClosedDescriptor", [](const test::TemporaryFolder&) { return std::string("987"); } },
        StaleCase { "AFileNotASocket",
            [](const test::TemporaryFolder& folder) {
                // Left open for the test's life: a number inherited by accident.
                return std::to_string(::open((folder / "file").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
            } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(StaleHandshakeTest, IsNoHandshakeAndIsCleared)
{
    const test::TemporaryFolder folder;
    // The value is made here and not when the cases are listed, because one of them opens a file
    // in this test's folder.
    const ScopedEnvironment variable(UpdateHandshake::variable, GetParam().value(folder));

    EXPECT_FALSE(UpdateHandshake::take());
    EXPECT_EQ(std::getenv(UpdateHandshake::variable), nullptr);
}

} // namespace
} // namespace pallwick
