#pragma once

#include "catalog/HTTPClient.h"
#include "catalog/URLPolicy.h"
#include "library/Mailbox.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <filesystem>
#include <map>
#include <optional>
#include <thread>

namespace pallwick {

// Turns catalog icon links into images: from memory, else from a file in the
// icon cache folder, else by fetching the link once in the background. Lives
// on the main thread; fetches run on threads of their own and hand their
// image back through a queued call. `arrivals` counts the icons that came in
// from the network, so a view that asked for one asks again after it.
class IconCache final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int arrivals READ arrivals NOTIFY arrivalsChanged)

public:
    // Bodies of this many bytes or more are dropped.
    static constexpr qint64 sizeLimit = 5'000'000;

    IconCache(std::filesystem::path directory, URLPolicy policy, HTTPClient session,
        std::chrono::milliseconds requestTimeout, QObject* parent = nullptr);
    // Stops the fetches still running and waits for them.
    ~IconCache() override;

    int arrivals() const { return m_arrivals; }

    // The icon when it is available now; otherwise starts a fetch (when the
    // policy allows the link) and answers nothing.
    std::optional<QImage> image(const std::optional<QUrl>& link);

    // The cache file of a link: the first 12 bytes of the SHA-256 of its
    // text, in lower-case hex, then ".png", inside the icon folder.
    std::filesystem::path file(const QUrl& link) const;
    static QString fileName(const QUrl& link);

    const std::filesystem::path& directory() const { return m_directory; }

    // What a fetch hands back: the bytes as sent and their image.
    struct Arrival {
        QByteArray body;
        QImage image;
    };

signals:
    void arrivalsChanged();

private:
    void load(const QUrl& link);
    void arrived(const QUrl& link, const std::optional<Arrival>& arrival);

    std::filesystem::path m_directory;
    URLPolicy m_policy;
    HTTPClient m_session;
    std::chrono::milliseconds m_requestTimeout;
    Mailbox m_mailbox;
    int m_arrivals = 0;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_inFlight;
    std::map<quint64, std::jthread> m_fetches;
    quint64 m_fetchCount = 0;
};

} // namespace pallwick
