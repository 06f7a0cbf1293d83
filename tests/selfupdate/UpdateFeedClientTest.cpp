// The feed fetched from a real HTTPS server on loopback: its signature checked
// before anything else, the release chosen, its archive link checked, and
// every failure told as the updater's own.

#include "selfupdate/UpdateFeedClient.h"

#include "base/CancellationError.h"
#include "selfupdate/UpdateError.h"

#include "fixtures/UpdateSigningKey.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/ServerCertificates.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

using namespace pallwick;
using namespace std::chrono_literals;
using fixtures::UpdateSigningKey;
using test::LoopbackServer;
using test::ServerCertificates;
using test::TemporaryFolder;

namespace {

// Runs the update client end to end through a fixture that owns a TLS server, a table of answers
// by path and a signing key. A test puts a feed and its detached signature into the table, then
// calls check(), which builds a client that accepts the fixture's authority and key and looks for
// a release newer than 1.4. Failures go through errorOf() and are compared as values, many of them
// as rows of one table that set the fixture up themselves. The answers are shared between the test
// and the server's threads, so a mutex guards them. The last tests need no server and cover
// reading the feed's URL and key as settings.
const QByteArray archiveSignature = QByteArray(64, 'a');

// A server's answers by path, set while it runs.
class Answers {
public:
    // One catch-all route looks the path up on each request, so answers can be added or replaced
    // while the server runs. The route keeps a pointer to this object, which must therefore stay
    // where it is for as long as requests can arrive.
    void attach(LoopbackServer& server)
    {
        server.server().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            // Noted before the lookup, so a request that ends in 404 leaves its trace too.
            m_acceptEncoding[request.path] = request.get_header_value("Accept-Encoding");
            const auto answer = m_answers.find(request.path);
            // A path without an answer is a 404; the noSignature and feedNotFound rows leave a
            // file out simply by not setting it.
            if (answer == m_answers.end()) {
                response.status = 404;
                return;
            }
            // The answer runs with the mutex held, so it must not call set() or acceptEncoding()
            // on the same object: std::mutex can't be locked twice by one thread.
            answer->second(response);
        });
    }

    void set(const std::string& path, std::function<void(httplib::Response&)> answer)
    {
        const std::lock_guard lock(m_mutex);
        // Replaces an earlier answer for the path. Several failure rows depend on this: they
        // publish a good feed, then spoil one of its two files.
        m_answers[path] = std::move(answer);
    }

    void set(const std::string& path, const QByteArray& body, int status = 200)
    {
        set(path, [body = body.toStdString(), status](httplib::Response& response) {
            // The body was copied into the lambda, because the server sends it long after the
            // caller's byte array may be gone.
            response.status = status;
            response.set_content(body, "application/octet-stream");
        });
    }

    // Sent with a gzip body, as a server compresses when asked.
    void setCompressed(const std::string& path, const QByteArray& body)
    {
        set(path, [compressed = test::gzip(body.toStdString())](httplib::Response& response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(compressed, "application/octet-stream");
        });
    }

    // The encodings the last request for the path offered.
    std::string acceptEncoding(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        // A path that was never requested gives an empty string, so a search for an encoding in it
        // fails the test instead of throwing.
        return m_acceptEncoding[path];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::function<void(httplib::Response&)>> m_answers;
    std::map<std::string, std::string> m_acceptEncoding;
};

// Pastes its arguments into JSON without escaping them. `extra` goes in just before the closing
// brace and so must bring its own leading comma, as in `, "notes": "Faster."`.
QByteArray releaseEntry(const char* version, const QUrl& archive, const char* extra = "")
{
    return R"({"version": ")" + QByteArray(version) + R"(", "archive": ")" + archive.toEncoded()
        + R"(", "length": 4242, "signature": ")" + archiveSignature.toBase64() + '"' + QByteArray(extra)
        + '}';
}

class UpdateFeedClientTest : public testing::Test {
public: // rows of the failure table drive the fixture too
    void SetUp() override
    {
        // The order matters: the server loads the certificate files, so they are made first, and
        // the route is attached before start() lets requests in.
        certificates = ServerCertificates::make(folder.path());
        server
            = std::make_unique<LoopbackServer>(certificates.certificate.string(), certificates.key.string());
        answers.attach(*server);
        server->start();
    }

    // The feed with the releases listed, signed by `signer`.
    void publish(const QByteArray& releases, const UpdateSigningKey& by)
    {
        // `releases` is the inside of the list, with entries already joined by commas.
        publishBytes(R"({"releases": [)" + releases + "]}", by);
    }
    // Signs exactly the bytes that are served, whatever they are, so a row can give even an HTML
    // page a valid signature. The trailing newline after the base64 is part of every feed
    // published this way.
    void publishBytes(const QByteArray& feed, const UpdateSigningKey& by)
    {
        answers.set("/feed.json", feed);
        answers.set("/feed.json.sig", by.sign(feed).toBase64() + '\n');
    }

    // Only one entry fits the fixture's choice. 1.3 is older than 1.4, and 1.6 asks for system 99
    // where 6.1.0 runs, which leaves 1.5. It stands last, so taking the first entry or the highest
    // number would both give a wrong answer.
    QByteArray goodReleases() const
    {
        return releaseEntry("1.3", server->url("/Pallwick-1.3.zip")) + ','
            + releaseEntry("1.6", server->url("/Pallwick-1.6.zip"), R"(, "minimumSystem": "99")") + ','
            + releaseEntry("1.5", server->url("/Pallwick-1.5.zip"), R"(, "notes": "Faster.")");
    }

    UpdateFeedClient client(const QUrl& feed) const
    {
        // The key is dereferenced unchecked because the signer supplies it in the right form.
        // Without the extra authority the loopback certificate would be refused, as
        // ServerNotTrustedIsUnreachable shows.
        return UpdateFeedClient(
            UpdateFeedSettings { feed, *Ed25519PublicKey::fromBase64(signer.publicBase64()) },
            HTTPClient(HTTPClient::Configuration { .extraCertificates = certificates.authority }), 20s);
    }

    std::optional<UpdateRelease> check(const std::string& path = "/feed.json") const
    {
        return client(server->url(path)).check(choice);
    }

    // A call that throws nothing gives nullopt, which differs from every expected error, so an
    // unexpected success fails the comparison. Exceptions of other types pass through and fail the
    // test.
    std::optional<UpdateError> errorOf(const std::function<void()>& call) const
    {
        try {
            call();
        } catch (const UpdateError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Declared first and so destroyed last, after the server whose certificate paths were made
    // from it.
    TemporaryFolder folder;
    ServerCertificates certificates;
    // Handlers read the answers on the server's threads: they outlive it.
    Answers answers;
    // A pointer, because the server can be built only once SetUp() has made the certificates.
    std::unique_ptr<LoopbackServer> server;
    UpdateSigningKey signer;
    // The fixed point for the version numbers in these tests: a release must be newer than 1.4,
    // and its minimumSystem is held against 6.1.0.
    ReleaseChoice choice { QStringLiteral("1.4"), QStringLiteral("6.1.0"), std::nullopt, false };
};

TEST_F(UpdateFeedClientTest, GoodSignedFeedGivesItsNewestReleaseThatRunsHere)
{
    publish(goodReleases(), signer);

    const std::optional<UpdateRelease> release = check();

    ASSERT_TRUE(release);
    // The release is compared as a whole. minimumSystem is left at its default because the 1.5
    // entry names none.
    UpdateRelease expected;
    expected.version = QStringLiteral("1.5");
    expected.archive = server->url("/Pallwick-1.5.zip");
    expected.length = 4242;
    expected.signature = archiveSignature;
    expected.notes = QStringLiteral("Faster.");
    EXPECT_EQ(*release, expected);
}

TEST_F(UpdateFeedClientTest, NothingNewerIsNoRelease)
{
    // The same version as the one in `choice`: equal is not newer, and the outcome is an empty
    // result, not an error.
    publish(releaseEntry("1.4", server->url("/Pallwick-1.4.zip")), signer);
    EXPECT_EQ(check(), std::nullopt);
}

TEST_F(UpdateFeedClientTest, BlanksAroundTheSignatureAreAllowed)
{
    const QByteArray feed = R"({"releases": [)" + goodReleases() + "]}";
    answers.set("/feed.json", feed);
    // Blanks on both sides, with CRLF line ends; publish() by itself covers only a single newline
    // at the end.
    answers.set("/feed.json.sig", " \r\n\t" + signer.sign(feed).toBase64() + "\r\n\r\n");
    const std::optional<UpdateRelease> release = check();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, QStringLiteral("1.5"));
}

TEST_F(UpdateFeedClientTest, SignatureIsBesideTheFeedsPathAndAQueryStaysAQuery)
{
    publish(goodReleases(), signer);
    // Adding ".sig" to the whole URL would ask for "/feed.json?channel=stable.sig". The server
    // looks up the path without the query, so it would answer with the feed itself, and the
    // signature check would fail.
    const std::optional<UpdateRelease> release = check("/feed.json?channel=stable");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, QStringLiteral("1.5"));
}

// Each way a check fails, with the server set up by the row.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<void(UpdateFeedClientTest&)> serve;
    UpdateError::Kind kind;
};

// GoogleTest finds this by argument type when it prints a parameter; without it a failing row
// would be shown as raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class UpdateFeedClientFailures : public UpdateFeedClientTest,
                                 public testing::WithParamInterface<FailureCase> { };

TEST_P(UpdateFeedClientFailures, FailWithTheirKind)
{
    GetParam().serve(*this);
    EXPECT_EQ(errorOf([this] { check(); }), UpdateError(GetParam().kind));
}

using Test = UpdateFeedClientTest;

// Two neighbouring rows prove the order of the checks. Both serve the same HTML page: signed by
// another key it must be feedNotSigned, signed by the right key feedUnreadable. If the text were
// parsed first, both would give feedUnreadable.
INSTANTIATE_TEST_SUITE_P(Checks, UpdateFeedClientFailures,
    testing::Values(FailureCase { "signatureOfOtherBytes",
                        [](Test& t) {
                            t.publish(t.goodReleases(), t.signer);
                            // Well-formed and made with the right key, but over other bytes, so
                            // only the verification itself can reject it.
                            t.answers.set("/feed.json.sig", t.signer.sign("another feed").toBase64());
                        },
                        UpdateError::feedNotSigned },
        FailureCase { "signatureNotBase64",
            [](Test& t) {
                t.publish(t.goodReleases(), t.signer);
                t.answers.set("/feed.json.sig", "not a signature!");
            },
            UpdateError::feedNotSigned },
        FailureCase { "signatureCutShort",
            [](Test& t) {
                t.publish(t.goodReleases(), t.signer);
                // Valid base64 that decodes to 63 bytes, one short of an Ed25519 signature.
                t.answers.set("/feed.json.sig", QByteArray(63, 's').toBase64());
            },
            UpdateError::feedNotSigned },
        FailureCase { "noSignature",
            [](Test& t) { t.answers.set("/feed.json", R"({"releases": [)" + t.goodReleases() + "]}"); },
            UpdateError::feedNotSigned },
        FailureCase { "signedByAnotherKey", [](Test& t) { t.publish(t.goodReleases(), UpdateSigningKey()); },
            UpdateError::feedNotSigned },
        FailureCase { "unreadableAndSignedByAnotherKey",
            [](Test& t) { t.publishBytes("<html>maintenance</html>", UpdateSigningKey()); },
            UpdateError::feedNotSigned },
        FailureCase { "unreadableButSigned",
            [](Test& t) { t.publishBytes("<html>maintenance</html>", t.signer); },
            UpdateError::feedUnreadable },
        FailureCase { "tooLarge",
            [](Test& t) {
                // 6 << 20 is 6,291,456 blanks. JSON allows blanks in front and the signature
                // covers them, so size is the one thing wrong with this feed.
                t.publishBytes(
                    QByteArray(6 << 20, ' ') + R"({"releases": [)" + t.goodReleases() + "]}", t.signer);
            },
            UpdateError::feedUnreadable },
        FailureCase { "tooLargeOnceDecompressed",
            [](Test& t) {
                // The same oversized feed, but a run of blanks shrinks to very little in gzip. A
                // limit that counted the bytes received would let it through; the decoded size has
                // to count.
                const QByteArray feed = QByteArray(6 << 20, ' ') + R"({"releases": [)" + t.goodReleases() + "]}";
                t.answers.setCompressed("/feed.json", feed);
                t.answers.set("/feed.json.sig", t.signer.sign(feed).toBase64());
            },
            UpdateError::feedUnreadable },
        FailureCase { "archiveOnAnotherHost",
            [](Test& t) {
                // The same server and port under another host name: hosts are compared as written,
                // not by where they lead.
                t.publish(releaseEntry("1.5", t.server->url("/Pallwick-1.5.zip", "localhost")), t.signer);
            },
            UpdateError::linkNotOnServer },
        FailureCase { "archiveOverPlainHTTP",
            [](Test& t) {
                QUrl archive = t.server->url("/Pallwick-1.5.zip");
                // Host and port stay those of the feed, so the scheme alone makes this link
                // unacceptable.
                archive.setScheme(QStringLiteral("http"));
                t.publish(releaseEntry("1.5", archive), t.signer);
            },
            UpdateError::linkNotOnServer },
        FailureCase { "feedNotFound", [](Test& t) { t.answers.set("/feed.json.sig", "x"); },
            UpdateError::feedUnreachable },
        FailureCase { "signatureServerError",
            [](Test& t) {
                t.publish(t.goodReleases(), t.signer);
                // Unlike the 404 in noSignature, which counts as feedNotSigned, a server error
                // doesn't say whether a signature exists, so the feed counts as unreachable.
                t.answers.set("/feed.json.sig", "oops", 503);
            },
            UpdateError::feedUnreachable },
        FailureCase { "serverError",
            [](Test& t) {
                t.publish(t.goodReleases(), t.signer);
                t.answers.set("/feed.json", "oops", 500);
            },
            UpdateError::feedUnreachable }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The feed and its signature may come compressed; the signature covers the
// feed as decoded.
TEST_F(UpdateFeedClientTest, CompressedFeedIsAskedForAndChecked)
{
    const QByteArray feed = R"({"releases": [)" + goodReleases() + "]}";
    answers.setCompressed("/feed.json", feed);
    // Signed before compression: a client that verified the bytes as they came over the wire would
    // fail here.
    answers.setCompressed("/feed.json.sig", signer.sign(feed).toBase64());

    const std::optional<UpdateRelease> release = check();
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, QStringLiteral("1.5"));
    // The server sends gzip whether or not it was offered, so a decoded feed doesn't prove that
    // the client asked for it; the recorded headers do.
    EXPECT_NE(answers.acceptEncoding("/feed.json").find("gzip"), std::string::npos);
    EXPECT_NE(answers.acceptEncoding("/feed.json.sig").find("gzip"), std::string::npos);
}

TEST_F(UpdateFeedClientTest, OnlyTheChosenReleasesLinkIsChecked)
{
    // The 1.3 entry has the kind of link that fails the archiveOnAnotherHost row. It is older than
    // 1.4 and never chosen, so its link must not spoil the check.
    publish(releaseEntry("1.3", server->url("/old.zip", "localhost")) + ','
            + releaseEntry("1.5", server->url("/Pallwick-1.5.zip")),
        signer);
    const std::optional<UpdateRelease> release = check();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, QStringLiteral("1.5"));
}

TEST_F(UpdateFeedClientTest, ServerWithNothingListeningIsOffline)
{
    QUrl nowhere;
    {
        // Starting a server and letting it go out of scope yields a port that was just released,
        // where a connection is refused.
        LoopbackServer gone;
        gone.start();
        nowhere = gone.url("/feed.json");
        // A server made without certificates gives an http address; the scheme is changed so that
        // the refusal is met on the https path.
        nowhere.setScheme(QStringLiteral("https"));
    }
    EXPECT_EQ(errorOf([&] { client(nowhere).check(choice); }), UpdateError(UpdateError::offline));
}

TEST_F(UpdateFeedClientTest, ServerNotTrustedIsUnreachable)
{
    publish(goodReleases(), signer);
    // Built by hand instead of with client(), because the HTTP client must lack the test
    // authority. Feed, signature and key are all good, so the certificate alone causes the
    // failure.
    const UpdateFeedClient untrusting(UpdateFeedSettings { server->url("/feed.json"),
                                          *Ed25519PublicKey::fromBase64(signer.publicBase64()) },
        HTTPClient(), 20s);
    EXPECT_EQ(errorOf([&] { untrusting.check(choice); }), UpdateError(UpdateError::feedUnreachable));
}

TEST_F(UpdateFeedClientTest, StoppedBeforeItStartsIsCancelled)
{
    publish(goodReleases(), signer);
    std::stop_source stop;
    // Requested before the check begins, so the result doesn't hang on timing. The feed is good
    // and would otherwise give 1.5.
    stop.request_stop();
    EXPECT_THROW(client(server->url("/feed.json")).check(choice, stop.get_token()), CancellationError);
}

// The catalog's rule for redirects: any https host, never down to plain http.
TEST_F(UpdateFeedClientTest, RedirectToAnotherHTTPSHostIsFollowed)
{
    publish(goodReleases(), signer);
    for (const std::string path : { "/moved.json", "/moved.json.sig" }) {
        // Keeps what follows "/moved.json": nothing for the feed, ".sig" for the signature, which
        // gives "/feed.json" and "/feed.json.sig". Both are redirected, so the rule is tried on
        // each request.
        const std::string target
            = server->url("/feed.json" + path.substr(std::string("/moved.json").size()), "localhost")
                  .toString()
                  .toStdString();
        answers.set(path, [target](httplib::Response& response) { response.set_redirect(target, 301); });
    }

    const std::optional<UpdateRelease> release = check("/moved.json");

    ASSERT_TRUE(release);
    EXPECT_EQ(release->archive, server->url("/Pallwick-1.5.zip"))
        << "archives stay on the host of the feed's own URL";
}

TEST_F(UpdateFeedClientTest, RedirectToPlainHTTPIsRefused)
{
    // Declared before the server, so that it outlives the threads that read it.
    Answers plainAnswers;
    LoopbackServer plain;
    plainAnswers.attach(plain);
    plain.start();
    const QByteArray feed = R"({"releases": [)" + goodReleases() + "]}";
    plainAnswers.set("/feed.json", feed);
    plainAnswers.set("/feed.json.sig", signer.sign(feed).toBase64());
    const std::string target = plain.url("/feed.json").toString().toStdString();
    // The target holds a complete, correctly signed feed, so the step down from https is the only
    // reason left to fail.
    answers.set("/moved.json", [target](httplib::Response& response) { response.set_redirect(target, 302); });

    EXPECT_EQ(errorOf([this] { check("/moved.json"); }), UpdateError(UpdateError::feedUnreachable));
}

// A test's feed on plain http on loopback may name plain http archives there.
TEST_F(UpdateFeedClientTest, PlainLoopbackFeedMayNamePlainLoopbackArchives)
{
    Answers plainAnswers;
    LoopbackServer plain;
    plainAnswers.attach(plain);
    plain.start();
    const QByteArray feed = R"({"releases": [)" + releaseEntry("1.5", plain.url("/Pallwick-1.5.zip")) + "]}";
    plainAnswers.set("/feed.json", feed);
    plainAnswers.set("/feed.json.sig", signer.sign(feed).toBase64());

    // The link has the same scheme as the archiveOverPlainHTTP row, which fails; here the feed
    // itself is plain http on the same loopback server.
    const std::optional<UpdateRelease> release = client(plain.url("/feed.json")).check(choice);

    ASSERT_TRUE(release);
    EXPECT_EQ(release->archive, plain.url("/Pallwick-1.5.zip"));
}

// ---- the two Info.plist settings ----

struct SettingsCase {
    const char* name;
    std::optional<QString> url;
    std::optional<QString> key;
    bool usable;
};

void PrintTo(const SettingsCase& row, std::ostream* out)
{
    *out << row.name;
}

class UpdateFeedSettingsTexts : public testing::TestWithParam<SettingsCase> { };

TEST_P(UpdateFeedSettingsTexts, AreUsableOnlyWhenBothAre)
{
    const std::optional<UpdateFeedSettings> settings
        = UpdateFeedSettings::from(GetParam().url, GetParam().key);
    EXPECT_EQ(settings.has_value(), GetParam().usable);
    // Rows that are not usable have no settings to look into. For the others the URL must come out
    // trimmed, which blanksAround relies on.
    if (settings) {
        EXPECT_EQ(settings->feed, QUrl(GetParam().url->trimmed()));
    }
}

// 32 bytes is the length of an Ed25519 public key; the keyTooShort row encodes 31 to fall just
// below it.
const QString goodKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());

// Each row that is not usable spoils either the URL or the key and keeps the other good, so a
// failure points at one rule.
INSTANTIATE_TEST_SUITE_P(Rules, UpdateFeedSettingsTexts,
    testing::Values(SettingsCase { "https", "https://updates.example/feed.json", goodKey, true },
        SettingsCase { "blanksAround", " https://updates.example/feed.json\n", "\t" + goodKey + "\n", true },
        SettingsCase { "plainHTTPOnLoopback", "http://127.0.0.1:8080/feed.json", goodKey, true },
        SettingsCase { "plainHTTPElsewhere", "http://updates.example/feed.json", goodKey, false },
        SettingsCase { "credentials", "https://maker@updates.example/feed.json", goodKey, false },
        SettingsCase { "noHost", "https:///feed.json", goodKey, false },
        SettingsCase { "notAURL", "updates", goodKey, false },
        SettingsCase { "noURL", std::nullopt, goodKey, false },
        SettingsCase { "noKey", "https://updates.example/feed.json", std::nullopt, false },
        SettingsCase { "keyNotBase64", "https://updates.example/feed.json", "not a key", false },
        SettingsCase { "keyTooShort", "https://updates.example/feed.json",
            QString::fromLatin1(QByteArray(31, 'k').toBase64()), false }),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(UpdateFeedSettings, AreReadFromTheInfoPlist)
{
    TemporaryFolder folder;
    const auto plist = folder / "Info.plist";
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before it is read back.
    std::ofstream(plist) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>PallwickUpdateFeedURL</key><string>https://updates.example/feed.json</string>
<key>PallwickUpdatePublicKey</key><string>)"
                         << goodKey.toStdString() << R"(</string>
</dict></plist>
)";
    const std::optional<UpdateFeedSettings> settings = UpdateFeedSettings::fromInfoPlist(plist);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->feed, QUrl(QStringLiteral("https://updates.example/feed.json")));
    EXPECT_EQ(settings->key.raw(), QByteArray(32, 'k'));
    // A file that isn't there gives no settings rather than an exception.
    EXPECT_FALSE(UpdateFeedSettings::fromInfoPlist(folder / "missing.plist"));
}

} // namespace
