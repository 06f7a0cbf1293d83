#pragma once

#include "catalog/HTTPClient.h"
#include "catalog/URLPolicy.h"
#include "selfupdate/Ed25519.h"
#include "selfupdate/ReleaseChoice.h"
#include "selfupdate/UpdateRelease.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace pallwick {

// The feed stands where the catalog's location does in the URL policy:
// archives on its own host over https, and plain http on loopback only for a
// feed that is itself plain http on loopback, as a test's is. The one rule
// for the feed's links, wherever they are followed.
URLPolicy updateLinkPolicy(const QUrl& feed);

// The updater's two Info.plist settings, PallwickUpdateFeedURL and
// PallwickUpdatePublicKey, when both are usable.
struct UpdateFeedSettings {
    // https, or plain http on a loopback host for tests; no credentials.
    QUrl feed;
    Ed25519PublicKey key;

    // Nothing when either text is missing or unusable: then the launcher
    // does not update itself.
    static std::optional<UpdateFeedSettings> from(
        const std::optional<QString>& feedURL, const std::optional<QString>& publicKey);
    static std::optional<UpdateFeedSettings> fromInfoPlist(const std::filesystem::path& infoPlist);
};

// Fetches the feed and its detached signature (the feed's URL with ".sig"
// appended), either of them compressed if the server likes, checks the
// signature before reading a byte of the feed, and picks the release to
// offer. Blocking, like the HTTP client under it.
class UpdateFeedClient {
public:
    // A feed is a few kilobytes; an answer past this (once decompressed) is
    // refused as unreadable before it fills memory.
    static constexpr qint64 sizeLimit = 5'000'000;
    // The signature is 88 characters of base64; room for blanks around it.
    static constexpr qint64 signatureSizeLimit = 4096;

    UpdateFeedClient(UpdateFeedSettings settings, HTTPClient session, std::chrono::milliseconds timeout);

    // The release to offer, or nothing when there is none. Throws
    // UpdateError (offline, feedUnreachable, feedNotSigned, feedUnreadable,
    // linkNotOnServer), or CancellationError when stopped.
    std::optional<UpdateRelease> check(const ReleaseChoice& choice, std::stop_token stop = {}) const;

    const UpdateFeedSettings& settings() const { return m_settings; }

private:
    UpdateFeedSettings m_settings;
    HTTPClient m_session;
    std::chrono::milliseconds m_timeout;
};

} // namespace pallwick
