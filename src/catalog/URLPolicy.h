#pragma once

#include "catalog/CatalogLocation.h"

#include <QUrl>

#include <exception>

namespace pallwick {

// Which links from the catalog may be followed. Downloads stay on the
// catalog's own host over https; links may go to any https host. Plain http
// is only for a catalog overridden to a loopback server while testing.
struct URLPolicy {
    // Why a download link (or a redirect on the way) was refused.
    class Refusal final : public std::exception {
    public:
        enum Kind : int {
            notHTTPS,
            otherHost,
            credentials,
        };

        Refusal(Kind kind) : m_kind(kind) {} // NOLINT(google-explicit-constructor): a tag

        Kind kind() const { return m_kind; }

        const char* what() const noexcept override;

        friend bool operator==(Refusal a, Refusal b) { return a.m_kind == b.m_kind; }

    private:
        Kind m_kind;
    };

    CatalogLocation catalog;

    // Returns when the URL may be downloaded from; throws Refusal otherwise.
    void checkDownload(const QUrl& url) const;

    // True when the URL may be fetched or opened as a link (icons, pages).
    bool allowsLink(const QUrl& url) const;

    // True when a redirect of the catalog's own fetch may go to the URL: https
    // on any host, plain http only from a catalog overridden to a loopback
    // host to a loopback host, as for downloads. What is fetched gets cached
    // and trusted for the next start, so no hop may drop to plain http.
    bool allowsCatalogRedirect(const QUrl& url) const;

    bool operator==(const URLPolicy&) const = default;
};

} // namespace pallwick
