#include "library/IconCache.h"

#include "base/Files.h"
#include "workspace/IconDecoding.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>

#include <system_error>

namespace pallwick {
namespace {

QString toQString(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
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
    load(*link);
    return std::nullopt;
}

void IconCache::load(const QUrl& link)
{
    if (m_inFlight.contains(link))
        return;
    const bool fetches = m_policy.allowsLink(link);
    // A link that may not be fetched can only come from an earlier cache
    // file; without one there is nothing to start a thread for.
    std::error_code error;
    if (!fetches && !std::filesystem::exists(file(link), error))
        return;
    m_inFlight.insert(link);

    const quint64 id = ++m_fetchCount;
    m_fetches.emplace(id, std::jthread([this, id, link, fetches](std::stop_token stop) {
        const std::optional<QImage> image = loaded(link, fetches, stop);
        if (stop.stop_requested())
            return;
        m_mailbox.post([this, id, link, image] {
            if (auto node = m_fetches.extract(id); !node.empty())
                node.mapped().join();
            arrived(link, image);
        });
    }));
}

std::optional<QImage> IconCache::loaded(const QUrl& link, bool fetches, std::stop_token stop)
{
    // Read without blocking on a pipe in its place, and under the network's
    // ceiling: the file is only ever what a fetch wrote.
    std::optional<QImage> image;
    try {
        image = decoded(QByteArray::fromStdString(readWholeFile(file(link), std::size_t(sizeLimit - 1))));
    } catch (const std::system_error&) {
    }
    if (!image && fetches && !stop.stop_requested())
        image = fetched(link, std::move(stop));
    return image;
}

// The icon when the answer is a usable one, which is then kept as sent in
// the cache folder.
std::optional<QImage> IconCache::fetched(const QUrl& link, std::stop_token stop)
{
    // The transfer stops as soon as the body is known to be too large, so a
    // huge answer never fills memory.
    std::stop_source tooLarge;
    std::stop_callback forward(stop, [&tooLarge] { tooLarge.request_stop(); });

    HTTPRequest request;
    request.url = link;
    request.connectTimeout = m_requestTimeout;
    request.idleTimeout = m_requestTimeout;
    request.allowRedirect = [this](const QUrl& target) { return m_policy.allowsLink(target); };
    request.progress = [&tooLarge](qint64 received, std::optional<qint64> total) {
        if (received >= sizeLimit || (total && *total >= sizeLimit))
            tooLarge.request_stop();
    };

    HTTPResponse response;
    try {
        response = m_session.get(request, tooLarge.get_token());
    } catch (...) {
        return std::nullopt;
    }
    if (response.status != 200 || response.body.size() >= sizeLimit)
        return std::nullopt;
    std::optional<QImage> image = decoded(response.body);
    if (!image)
        return std::nullopt;

    // Neither failure matters: the icon is still shown for this run.
    std::error_code ignored;
    std::filesystem::create_directories(m_directory, ignored);
    QSaveFile saved(toQString(file(link)));
    if (saved.open(QIODevice::WriteOnly) && saved.write(response.body) == response.body.size())
        saved.commit();
    else
        saved.cancelWriting();
    return image;
}

std::optional<QImage> IconCache::decoded(const QByteArray& bytes)
{
    m_decoding.acquire();
    const auto release = qScopeGuard([this] { m_decoding.release(); });
    const QImage image = iconDecoding::decode(bytes, iconDecoding::Origin::catalog);
    if (image.isNull())
        return std::nullopt;
    return image;
}

void IconCache::arrived(const QUrl& link, const std::optional<QImage>& image)
{
    m_inFlight.remove(link);
    // A failure is not remembered: the next request tries again.
    if (!image)
        return;
    m_images.insert(link, *image);
    ++m_arrivals;
    emit arrivalsChanged();
}

} // namespace pallwick
