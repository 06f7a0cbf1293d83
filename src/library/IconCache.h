#pragma once

#include "base/Mailbox.h"
#include "catalog/HTTPClient.h"
#include "catalog/URLPolicy.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <filesystem>
#include <map>
#include <optional>
#include <semaphore>
#include <thread>

namespace pallwick {

// Turns catalog icon links into images: from memory, else from a file in the
// icon cache folder, else by fetching the link once in the background. Lives
// on the main thread, which never reads or decodes an icon: loads run on
// threads of their own and hand their image back through a queued call.
// `arrivals` counts the icons that came in, from the cache folder or the
// network, so a view that asked for one asks again after it. Only the icon
// as shown is kept, at most iconDecoding::displaySide pixels a side.
class IconCache final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int arrivals READ arrivals NOTIFY arrivalsChanged)

public:
    // Bodies and cache files of this many bytes or more are dropped.
    static constexpr qint64 sizeLimit = 5'000'000;

    IconCache(std::filesystem::path directory, URLPolicy policy, HTTPClient session,
        std::chrono::milliseconds requestTimeout, QObject* parent = nullptr);
    // Stops the fetches still running and waits for them.
    ~IconCache() override;

    int arrivals() const { return m_arrivals; }

    // The icon when it is in memory; otherwise starts loading it (from its
    // cache file, else from the link when the policy allows it) and answers
    // nothing.
    std::optional<QImage> image(const std::optional<QUrl>& link);

    // The cache file of a link: the first 12 bytes of the SHA-256 of its
    // text, in lower-case hex, then ".png", inside the icon folder.
    std::filesystem::path file(const QUrl& link) const;
    static QString fileName(const QUrl& link);

    const std::filesystem::path& directory() const { return m_directory; }

signals:
    void arrivalsChanged();

private:
    void load(const QUrl& link);
    // Runs on a load's thread.
    std::optional<QImage> loaded(const QUrl& link, bool fetches, std::stop_token stop);
    std::optional<QImage> fetched(const QUrl& link, std::stop_token stop);
    std::optional<QImage> decoded(const QByteArray& bytes);
    void arrived(const QUrl& link, const std::optional<QImage>& image);

    std::filesystem::path m_directory;
    URLPolicy m_policy;
    HTTPClient m_session;
    std::chrono::milliseconds m_requestTimeout;
    Mailbox m_mailbox;
    int m_arrivals = 0;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_inFlight;
    // A picture is decoded at full size for a moment before it is scaled
    // down; a few at a time keep a catalog of large icons from adding up.
    std::counting_semaphore<> m_decoding { 2 };
    std::map<quint64, std::jthread> m_fetches;
    quint64 m_fetchCount = 0;
};

} // namespace pallwick
