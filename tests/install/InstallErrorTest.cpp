/*
 * Checks how install failures are worded and classified. One table pins the sentence and case name
 * that each listed kind produces. A second table feeds exceptions, each with a fallback kind,
 * through the mapping and rethrows the result to see which type and kind came out. The helpers
 * between the tables build those exceptions as pointers, wrapped in nested layers where a row
 * needs depth. Single tests cover name splicing, the site host, the search for a full disk, the
 * throwing form of the mapping, equality and hashing.
 */
#include "install/InstallError.h"

#include "base/AppIdentity.h"
#include "base/CancellationError.h"
#include "catalog/URLError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

using namespace pallwick;

namespace {

// The name does two jobs: it becomes the suffix of the generated test and is also the text
// expected from caseName. It therefore has to match the enumerator's spelling, be unique in the
// table and hold only characters that GoogleTest accepts in a test name.
struct MessageCase {
    const char* name;
    InstallError::Kind kind;
    QString text;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name when a test
    // fails; without it the struct would be dumped as raw bytes.
    friend void PrintTo(const MessageCase& row, std::ostream* stream) { *stream << row.name; }
};

class InstallErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

// Shared opening of the sentences for downloads that were refused by a check. Rows append their
// own reason with its leading space, so changing this text changes the expectation of each row
// that uses it.
const QString lead = QStringLiteral("Tally couldn't be checked, so it wasn't installed.");

// A new kind needs a row here by hand, since nothing ties the table to the enumeration. The host
// in the untrustedLink row is read from AppIdentity, so that sentence follows a change of website,
// while the other sentences are spelled out in full.
INSTANTIATE_TEST_SUITE_P(
    EveryCase, InstallErrorMessageTest,
    ::testing::Values(
        MessageCase{"offline", InstallError::offline,
                    "You're offline, so Tally didn't download. Connect to the internet and try again."},
        MessageCase{"downloadFailed", InstallError::downloadFailed,
                    "Tally didn't finish downloading. Try again in a minute."},
        MessageCase{"untrustedLink", InstallError::untrustedLink,
                    lead + " Its download link isn't on " + AppIdentity::website().host() + "."},
        MessageCase{"diskFull", InstallError::diskFull,
                    "Your computer is out of space, so Tally wasn't installed. Free up some room and try again."},
        MessageCase{"couldNotOpen", InstallError::couldNotOpen,
                    "The Tally download wouldn't open, so it wasn't installed. Try again in a minute."},
        MessageCase{"appNotFound", InstallError::appNotFound, lead + " The download didn't have Tally in it."},
        MessageCase{"wrongApp", InstallError::wrongApp, lead + " The download had a different app in it."},
        MessageCase{"moreThanOneApp", InstallError::moreThanOneApp,
                    lead + " The download had more than one copy of it."},
        MessageCase{"unsafeContents", InstallError::unsafeContents,
                    lead + " It had links pointing outside the app."},
        MessageCase{"signatureInvalid", InstallError::signatureInvalid, lead + " Its signature didn't hold up."},
        MessageCase{"wrongTeam", InstallError::wrongTeam, lead + " It was signed by someone other than Pallwick."},
        MessageCase{"notWritable", InstallError::notWritable,
                    "Tally couldn't be copied into Applications. Check you can write to that folder, then try "
                    "again."},
        MessageCase{"nameTaken", InstallError::nameTaken,
                    "Something else called Tally is already in Applications, so it was left alone."},
        MessageCase{"didNotQuit", InstallError::didNotQuit,
                    "Tally didn't quit, so it wasn't changed. Quit it yourself, then try again."},
        MessageCase{"copyFailed", InstallError::copyFailed, "Tally couldn't be copied into place. Try again in a minute."},
        MessageCase{"couldNotTrash", InstallError::couldNotTrash,
                    "Tally couldn't be moved to the Bin. Drag it there from Applications instead."},
        MessageCase{"couldNotLaunch", InstallError::couldNotLaunch,
                    "Tally wouldn't open. Try opening it from Applications."},
        MessageCase{"keptCopyRefused", InstallError::keptCopyRefused,
                    "The earlier copy of Tally didn't pass its check, so it wasn't put back. The installed copy "
                    "is unchanged."},
        MessageCase{"nothingKept", InstallError::nothingKept,
                    "There's no earlier copy of Tally to go back to. The installed copy is unchanged."},
        MessageCase{"declined", InstallError::declined, ""},
        MessageCase{"archiveMismatch", InstallError::archiveMismatch,
                    lead + " The download wasn't the one Pallwick published."}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs once per row, and the app name passed in has to be Tally because the expected sentences
// contain it.
TEST_P(InstallErrorMessageTest, SentenceIsExact)
{
    // The whole sentence is compared, so a change in punctuation or spacing fails the row.
    EXPECT_EQ(InstallError(GetParam().kind).message("Tally"), GetParam().text);
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(caseName(GetParam().kind), GetParam().name);
}

TEST(InstallErrorTest, NameIsSplicedAsGivenWithoutTrimming)
{
    // The name's outer spaces add to those of the sentence: "have " followed by " Odd  Name "
    // gives two spaces before Odd, and two more stand before "in". Trimming or collapsing
    // whitespace in the name would break the match.
    EXPECT_EQ(InstallError(InstallError::appNotFound).message(" Odd  Name "),
              " Odd  Name  couldn't be checked, so it wasn't installed. The download didn't have  Odd  Name  in it.");
}

TEST(InstallErrorTest, SiteHostIsTheWebsiteHost)
{
    // The website's host is lowered before comparing, so siteHost has to return lower case even if
    // the website address is written with capitals.
    EXPECT_EQ(AppIdentity::siteHost(), AppIdentity::website().host().toLower());
    // Two empty hosts would satisfy the comparison above, so emptiness is ruled out separately.
    EXPECT_FALSE(AppIdentity::siteHost().isEmpty());
}

// Builds an exception_ptr of `inner` wrapped under `depth` layers of
// nested exceptions (depth 0: inner itself).
template<typename Inner>
std::exception_ptr nestedUnder(int depth, Inner inner)
{
    // A std::function is used because the lambda has to call itself by name. Level 0 throws the
    // inner error, and each higher level catches what the level below threw and nests it in a new
    // wrapper. With depth 2 the chain from the outside is wrapper 2, wrapper 1, inner: three
    // errors. The depth must not be negative, or the recursion never reaches 0.
    std::function<void(int)> raise = [&](int level) {
        if (level == 0)
            throw inner;
        try {
            raise(level - 1);
        } catch (...) {
            // This has to run inside the catch block, because throw_with_nested stores the
            // exception currently being handled.
            std::throw_with_nested(std::runtime_error("wrapper " + std::to_string(level)));
        }
    };
    try {
        raise(depth);
    } catch (...) {
        // The returned pointer keeps the exception object alive after this handler ends.
        return std::current_exception();
    }
    // Not reached for a valid depth, since raise leaves by throwing; it gives the function a
    // return value on this path.
    return nullptr;
}

// Wraps an errno value in the generic category, whose codes are the POSIX ones.
std::exception_ptr posix(int code)
{
    return std::make_exception_ptr(std::system_error(code, std::generic_category()));
}

// A depth of n makes n + 1 errors, so depth 7 puts the full-disk error eighth, the last position
// searched, and depth 8 puts it ninth, just past the limit. Both sides of the boundary are tested,
// so changing the limit means changing both.
TEST(InstallErrorTest, OutOfSpaceIsFoundUpToEightErrorsDeep)
{
    const std::system_error noSpace(ENOSPC, std::generic_category());
    EXPECT_TRUE(InstallError::isOutOfSpace(nestedUnder(0, noSpace)));
    EXPECT_TRUE(InstallError::isOutOfSpace(nestedUnder(2, noSpace))) << "three levels";
    EXPECT_TRUE(InstallError::isOutOfSpace(nestedUnder(7, noSpace))) << "the eighth error looked at";
    EXPECT_FALSE(InstallError::isOutOfSpace(nestedUnder(8, noSpace))) << "a ninth is not looked at";
    // The same wrapping around a different code shows that the answer depends on the code and not
    // on the nesting.
    EXPECT_FALSE(InstallError::isOutOfSpace(nestedUnder(2, std::system_error(EIO, std::generic_category()))));
    // A null pointer has to be handled before rethrowing, because std::rethrow_exception requires
    // a non-null one.
    EXPECT_FALSE(InstallError::isOutOfSpace(nullptr));
    // errno as the system category reports it, and the file system's own error
    EXPECT_TRUE(InstallError::isOutOfSpace(
        std::make_exception_ptr(std::system_error(ENOSPC, std::system_category()))));
    // filesystem_error derives from system_error, and the code made from std::errc belongs to the
    // generic category, so this reaches the check as another type with an equivalent code.
    EXPECT_TRUE(InstallError::isOutOfSpace(std::make_exception_ptr(std::filesystem::filesystem_error(
        "copy", std::make_error_code(std::errc::no_space_on_device)))));
}

// One input to the mapping and its outcome. The error is held as a factory, so the exception is
// built when the test runs and not when the table is registered.
struct FromCase {
    const char* name;
    std::function<std::exception_ptr()> error;
    // The fallback kind handed to from(). It also affects the result for some errors: a
    // cannotWriteToFile error gives diskFull when this is downloadFailed, but stays copyFailed
    // when this is copyFailed.
    InstallError::Kind otherwise;
    std::optional<InstallError::Kind> expected; // absent: a cancellation

    friend void PrintTo(const FromCase& row, std::ostream* stream) { *stream << row.name; }
};

class InstallErrorFromTest : public ::testing::TestWithParam<FromCase> {};

std::exception_ptr url(URLError::Code code)
{
    return std::make_exception_ptr(URLError(code, ""));
}

// Where a rule should override the fallback, the row usually names a fallback different from the
// expected kind, so returning the fallback by mistake fails. The rows for unrecognised errors
// expect the fallback itself. The certificate row uses downloadFailed for both, which still shows
// that an untrusted certificate isn't reported as offline, unlike a failed secure connection.
INSTANTIATE_TEST_SUITE_P(
    Rules, InstallErrorFromTest,
    ::testing::Values(
        FromCase{"InstallErrorKeptOverFallback",
                 [] { return std::make_exception_ptr(InstallError(InstallError::wrongTeam)); },
                 InstallError::copyFailed, InstallError::wrongTeam},
        FromCase{"CancellationPassesThrough", [] { return std::make_exception_ptr(CancellationError()); },
                 InstallError::downloadFailed, std::nullopt},
        FromCase{"URLCancelledBecomesCancellation", [] { return url(URLError::cancelled); },
                 InstallError::downloadFailed, std::nullopt},
        FromCase{"OutOfSpaceBeatsFallback", [] { return posix(ENOSPC); }, InstallError::copyFailed,
                 InstallError::diskFull},
        FromCase{"NestedOutOfSpace",
                 [] { return nestedUnder(2, std::system_error(ENOSPC, std::generic_category())); },
                 InstallError::couldNotOpen, InstallError::diskFull},
        FromCase{"TimedOutIsOffline", [] { return url(URLError::timedOut); }, InstallError::downloadFailed,
                 InstallError::offline},
        FromCase{"NotConnectedIsOffline", [] { return url(URLError::notConnectedToInternet); },
                 InstallError::copyFailed, InstallError::offline},
        FromCase{"LostConnectionIsOffline", [] { return url(URLError::networkConnectionLost); },
                 InstallError::downloadFailed, InstallError::offline},
        FromCase{"HostNotFoundIsOffline", [] { return url(URLError::cannotFindHost); },
                 InstallError::downloadFailed, InstallError::offline},
        FromCase{"RefusedIsOffline", [] { return url(URLError::cannotConnectToHost); },
                 InstallError::downloadFailed, InstallError::offline},
        FromCase{"SecureConnectionFailedIsOffline", [] { return url(URLError::secureConnectionFailed); },
                 InstallError::downloadFailed, InstallError::offline},
        FromCase{"CannotWriteDuringDownloadIsDiskFull", [] { return url(URLError::cannotWriteToFile); },
                 InstallError::downloadFailed, InstallError::diskFull},
        FromCase{"CannotCreateDuringDownloadIsDiskFull", [] { return url(URLError::cannotCreateFile); },
                 InstallError::downloadFailed, InstallError::diskFull},
        FromCase{"CannotWriteElsewhereIsFallback", [] { return url(URLError::cannotWriteToFile); },
                 InstallError::copyFailed, InstallError::copyFailed},
        FromCase{"OtherURLErrorIsDownloadFailed", [] { return url(URLError::httpTooManyRedirects); },
                 InstallError::copyFailed, InstallError::downloadFailed},
        FromCase{"UntrustedCertificateIsDownloadFailed", [] { return url(URLError::serverCertificateUntrusted); },
                 InstallError::downloadFailed, InstallError::downloadFailed},
        FromCase{"PermissionDeniedIsNotWritable", [] { return posix(EACCES); }, InstallError::copyFailed,
                 InstallError::notWritable},
        FromCase{"NotPermittedIsNotWritable", [] { return posix(EPERM); }, InstallError::copyFailed,
                 InstallError::notWritable},
        FromCase{"ReadOnlyIsNotWritable", [] { return posix(EROFS); }, InstallError::downloadFailed,
                 InstallError::notWritable},
        FromCase{"FileSystemPermissionIsNotWritable",
                 [] {
                     // Carries the same condition as EACCES, but as the file system library's own
                     // exception type.
                     return std::make_exception_ptr(std::filesystem::filesystem_error(
                         "rename", std::make_error_code(std::errc::permission_denied)));
                 },
                 InstallError::copyFailed, InstallError::notWritable},
        FromCase{"OtherPosixErrorIsFallback", [] { return posix(EIO); }, InstallError::copyFailed,
                 InstallError::copyFailed},
        FromCase{"AnythingElseIsFallback",
                 [] { return std::make_exception_ptr(std::runtime_error("strange")); }, InstallError::couldNotOpen,
                 InstallError::couldNotOpen},
        FromCase{"NonStandardThrowIsFallback", [] { return std::make_exception_ptr(42); },
                 InstallError::copyFailed, InstallError::copyFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is an exception_ptr, which can't be inspected directly, so it is rethrown and the
// handler that catches it tells which type it holds.
TEST_P(InstallErrorFromTest, MapsAsTheRulesSay)
{
    const std::exception_ptr mapped = InstallError::from(GetParam().error(), GetParam().otherwise);
    try {
        std::rethrow_exception(mapped);
    } catch (const InstallError& error) {
        // ASSERT leaves the test here when no kind was expected, so the next line never
        // dereferences an empty optional.
        ASSERT_TRUE(GetParam().expected.has_value()) << "expected a cancellation, got " << error.what();
        EXPECT_EQ(error.kind(), *GetParam().expected);
    } catch (const CancellationError&) {
        // Reaching this handler is right only for rows without an expected kind; a row that names
        // one fails here.
        EXPECT_FALSE(GetParam().expected.has_value()) << "a cancellation is never an install error";
    } catch (...) {
        ADD_FAILURE() << "from() let something other than an install error or a cancellation through";
    }
}

// Covers the variant that throws instead of returning a pointer. Only the type is checked, because
// the kinds are covered by the table.
TEST(InstallErrorTest, RethrowFromThrowsTheMappedError)
{
    EXPECT_THROW(InstallError::rethrowFrom(posix(ENOSPC), InstallError::copyFailed), InstallError);
    // A cancellation has to keep its own type here too, so that callers can tell it from a
    // failure.
    EXPECT_THROW(InstallError::rethrowFrom(std::make_exception_ptr(CancellationError()), InstallError::copyFailed),
                 CancellationError);
}

TEST(InstallErrorTest, EqualityAndHashFollowTheCase)
{
    EXPECT_EQ(InstallError(InstallError::wrongApp), InstallError(InstallError::wrongApp));
    EXPECT_NE(InstallError(InstallError::wrongApp), InstallError(InstallError::wrongTeam));
    // Equal errors must hash alike for use in unordered containers. Different kinds aren't
    // required to differ in hash, since collisions are allowed, so that isn't asserted.
    EXPECT_EQ(std::hash<InstallError>()(InstallError::diskFull), std::hash<InstallError>()(InstallError::diskFull));
}

} // namespace
