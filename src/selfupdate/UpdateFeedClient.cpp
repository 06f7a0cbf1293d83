/*
 * Turns two Info.plist texts into a feed address and key, and with them finds the release to
 * offer. The settings are built only when both texts pass their tests, so a check starts from a
 * usable address and key. A check then runs in a fixed order: feed, signature, verification,
 * decoding, choice, and last the test of the chosen archive link. Transport errors are reworded as
 * update errors on the way, while other exceptions from the HTTP client pass through.
 */
#include "selfupdate/UpdateFeedClient.h"

#include "base/Settings.h"
#include "catalog/CatalogLocation.h"
#include "catalog/URLError.h"
#include "catalog/URLPolicy.h"
#include "install/InstallError.h"
#include "selfupdate/UpdateError.h"
#include "selfupdate/UpdateFeed.h"
#include "selfupdate/UpdaterController.h"

#include <exception>

namespace pallwick {

using namespace Qt::StringLiterals;

namespace {

// Counted in raw bytes after base64 decoding, not in characters of the signature file.
constexpr qsizetype signatureLength = 64;

// The one exception to https. Settings and link policy both ask here, so they cannot disagree
// about which feeds may use plain http.
bool isPlainLoopback(const QUrl& url)
{
    return url.scheme().toLower() == "http"_L1 && isLoopbackHost(url.host());
}

QUrl signatureURL(const QUrl& feed)
{
    // Appended to the path, so a query stays a query.
    QUrl url = feed;
    // The encoded path needs tolerant mode: the default mode would encode each % again.
    // "/a%20b/feed.json?x=1" becomes "/a%20b/feed.json.sig?x=1".
    url.setPath(feed.path(QUrl::FullyEncoded) + ".sig"_L1, QUrl::TolerantMode);
    return url;
}

// A transport failure as the user is told it: offline, or the server could
// not be reached, as the library tells them apart for the catalog.
[[noreturn]] void throwTransportFailure(std::exception_ptr error)
{
    // Rethrown only to reach the mapped error by its type. Anything mapped to another type than
    // InstallError leaves this function unchanged.
    try {
        std::rethrow_exception(InstallError::from(error, InstallError::downloadFailed));
    } catch (const InstallError& mapped) {
        throw UpdateError(
            mapped == InstallError::offline ? UpdateError::offline : UpdateError::feedUnreachable);
    }
}

} // namespace

URLPolicy updateLinkPolicy(const QUrl& feed)
{
    return URLPolicy { CatalogLocation { feed, isPlainLoopback(feed) } };
}

std::optional<UpdateFeedSettings> UpdateFeedSettings::from(
    const std::optional<QString>& feedURL, const std::optional<QString>& publicKey)
{
    if (!feedURL || !publicKey)
        return std::nullopt;
    // Strict mode refuses a malformed address instead of repairing it, so blanks around the text
    // have to go first.
    const QUrl url(feedURL->trimmed(), QUrl::StrictMode);
    // Validity alone is not enough: "feed.json" is a valid relative URL, but has no host.
    if (!url.isValid() || url.host().isEmpty() || carriesCredentials(url))
        return std::nullopt;
    if (url.scheme().toLower() != "https"_L1 && !isPlainLoopback(url))
        return std::nullopt;
    std::optional<Ed25519PublicKey> key = Ed25519PublicKey::fromBase64(publicKey->trimmed());
    if (!key)
        return std::nullopt;
    return UpdateFeedSettings { url, std::move(*key) };
}

std::optional<UpdateFeedSettings> UpdateFeedSettings::fromInfoPlist(const std::filesystem::path& infoPlist)
{
    return from(infoPlistText(infoPlist, QString::fromLatin1(updateFeedURLKey)),
        infoPlistText(infoPlist, QString::fromLatin1(updatePublicKeyKey)));
}

UpdateFeedClient::UpdateFeedClient(
    UpdateFeedSettings settings, HTTPClient session, std::chrono::milliseconds timeout)
    : m_settings(std::move(settings))
    , m_session(std::move(session))
    , m_timeout(timeout)
{
}

std::optional<UpdateRelease> UpdateFeedClient::check(const ReleaseChoice& choice, std::stop_token stop) const
{
    const URLPolicy policy = updateLinkPolicy(m_settings.feed);
    // The caller names the error for an oversized body, because the same overflow means an
    // unreadable feed in one case and a missing signature in the other.
    const auto get = [&](const QUrl& url, qint64 limit, UpdateError tooLarge) {
        HTTPRequest request;
        request.url = url;
        request.connectTimeout = m_timeout;
        request.idleTimeout = m_timeout;
        // The catalog's rule: any https host, never down to plain http; a
        // refused redirect leaves its 3xx as the answer.
        request.allowRedirect = [policy](const QUrl& target) { return policy.allowsCatalogRedirect(target); };
        // Counted as decoded: a small compressed answer cannot expand past it.
        request.maximumBodySize = limit;
        request.acceptCompressed = true;
        try {
            return m_session.get(request, stop);
        } catch (const URLError& error) {
            if (error.code() == URLError::dataLengthExceedsMaximum)
                throw tooLarge;
            throwTransportFailure(std::current_exception());
        }
    };
    const auto succeeded
        = [](const HTTPResponse& response) { return response.status >= 200 && response.status <= 299; };

    const HTTPResponse feed = get(m_settings.feed, sizeLimit, UpdateError::feedUnreadable);
    if (!succeeded(feed))
        throw UpdateError(UpdateError::feedUnreachable);
    const HTTPResponse signature
        = get(signatureURL(m_settings.feed), signatureSizeLimit, UpdateError::feedNotSigned);
    // Here the server has answered that there is no signature, which is not the same as trouble
    // reaching it: 404 gives feedNotSigned, 503 gives feedUnreachable.
    if (signature.status == 404 || signature.status == 410)
        throw UpdateError(UpdateError::feedNotSigned);
    if (!succeeded(signature))
        throw UpdateError(UpdateError::feedUnreachable);

    // Not a byte of the feed is read before its signature is known good.
    const auto decoded
        = QByteArray::fromBase64Encoding(signature.body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // The length is tested before the key is used, so verify is only handed 64 bytes. It runs over
    // the same feed.body that is decoded below.
    if (!decoded || decoded.decoded.size() != signatureLength
        || !m_settings.key.verify(feed.body, decoded.decoded))
        throw UpdateError(UpdateError::feedNotSigned);

    std::optional<UpdateRelease> release = choice.choose(UpdateFeed::decode(feed.body).releases);
    if (!release)
        return std::nullopt;
    try {
        // Only the chosen release's link is tested. A refused link fails the whole check; no other
        // release is tried in its place.
        policy.checkDownload(release->archive);
    } catch (const URLPolicy::Refusal&) {
        throw UpdateError(UpdateError::linkNotOnServer);
    }
    return release;
}

} // namespace pallwick
