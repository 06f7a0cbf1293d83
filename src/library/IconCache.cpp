#include "library/IconCache.h"

#include "base/CancellationError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>
#include <QSaveFile>

namespace pallwick {
namespace {

QString toQString(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The body and its image when the answer is a usable icon. Runs on a fetch
// thread, so neither the transfer nor the decoding holds up the views.
std::optional<IconCache::Arrival> fetch(const HTTPClient& session, const QUrl& link, const URLPolicy& policy,
    std::chrono::milliseconds timeout, std::stop_token stop)
{
    // The transfer stops as soon as the body is known to be too large, so a
    // huge answer never fills memory.
    std::stop_source tooLarge;
    std::stop_callback forward(stop, [&tooLarge] { tooLarge.request_stop(); });

    HTTPRequest request;
    request.url = link;
    request.connectTimeout = timeout;
    request.idleTimeout = timeout;
    request.allowRedirect = [&policy](const QUrl& target) { return policy.allowsLink(target); };
    request.progress = [&tooLarge](qint64 received, std::optional<qint64> total) {
        if (received >= IconCache::sizeLimit || (total && *total >= IconCache::sizeLimit))
            tooLarge.request_stop();
    };

    HTTPResponse response;
    try {
        response = session.get(request, tooLarge.get_token());
    } catch (...) {
        return std::nullopt;
    }
    if (response.status != 200 || response.body.size() >= IconCache::sizeLimit)
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(response.body) || image.isNull())
        return std::nullopt;
    return IconCache::Arrival { response.body, image };
}

} // namespace

IconCache::IconCache(std::filesystem::path directory, URLPolicy policy, HTTPClient session,
    std::chrono::milliseconds requestTimeout, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_policy(std::move(policy))
    , m_session(std::move(session))
    , m_requestTimeout(requestTimeout)
{
}

IconCache::~IconCache()
{
    for (auto& [id, thread] : m_fetches)
        thread.request_stop();
    m_fetches.clear();
}

QString IconCache::fileName(const QUrl& link)
{
    const QByteArray digest = QCryptographicHash::hash(link.toEncoded(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex()) + QStringLiteral(".png");
}

std::filesystem::path IconCache::file(const QUrl& link) const
{
    return m_directory / fileName(link).toStdString();
}

std::optional<QImage> IconCache::image(const std::optional<QUrl>& link)
{
    if (!link)
        return std::nullopt;
    if (const auto found = m_images.constFind(*link); found != m_images.constEnd())
        return *found;

    QFile cached(toQString(file(*link)));
    if (cached.open(QIODevice::ReadOnly) && cached.size() < sizeLimit) {
        QImage image;
        if (image.loadFromData(cached.readAll()) && !image.isNull()) {
            m_images.insert(*link, image);
            return image;
        }
    }
    load(*link);
    return std::nullopt;
}

void IconCache::load(const QUrl& link)
{
    if (!m_policy.allowsLink(link))
        return;
    if (m_inFlight.contains(link))
        return;
    m_inFlight.insert(link);

    const quint64 id = ++m_fetchCount;
    m_fetches.emplace(id, std::jthread([this, id, link](std::stop_token stop) {
        const std::optional<Arrival> arrival = fetch(m_session, link, m_policy, m_requestTimeout, stop);
        if (stop.stop_requested())
            return;
        m_mailbox.post([this, id, link, arrival] {
            if (auto node = m_fetches.extract(id); !node.empty())
                node.mapped().join();
            arrived(link, arrival);
        });
    }));
}

void IconCache::arrived(const QUrl& link, const std::optional<Arrival>& arrival)
{
    m_inFlight.remove(link);
    // A failure is not remembered: the next request tries again.
    if (!arrival)
        return;
    // Neither failure matters: the icon is still shown for this run.
    std::error_code ignored;
    std::filesystem::create_directories(m_directory, ignored);
    QSaveFile saved(toQString(file(link)));
    if (saved.open(QIODevice::WriteOnly) && saved.write(arrival->body) == arrival->body.size())
        saved.commit();
    else
        saved.cancelWriting();
    m_images.insert(link, arrival->image);
    ++m_arrivals;
    emit arrivalsChanged();
}

} // namespace pallwick
