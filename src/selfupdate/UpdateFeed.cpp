#include "selfupdate/UpdateFeed.h"

#include "catalog/Lenient.h"
#include "catalog/Version.h"
#include "selfupdate/UpdateError.h"

#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <optional>

namespace pallwick {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype signatureLength = 64;

std::optional<QString> text(const QCborValue& json)
{
    return Lenient<QString>::decode(json).value;
}

// Absent and null are the same: the field was not given.
bool isGiven(const QCborValue& json)
{
    return !json.isUndefined() && !json.isNull();
}

std::optional<QUrl> archiveLink(const QCborValue& json)
{
    const std::optional<QString> link = text(json);
    if (!link)
        return std::nullopt;
    QUrl url(*link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Whether the link may be downloaded from is the URL policy's business.
    if (!url.isValid() || (scheme != "https"_L1 && scheme != "http"_L1) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QByteArray> signature(const QCborValue& json)
{
    const std::optional<QString> base64 = text(json);
    if (!base64)
        return std::nullopt;
    const auto decoded
        = QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != signatureLength)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<UpdateRelease> decodeRelease(const QCborValue& json)
{
    if (!json.isMap())
        return std::nullopt;
    const QCborMap entry = json.toMap();

    UpdateRelease release;
    const std::optional<QString> version = text(entry.value("version"_L1));
    if (!version || !Version::parse(*version))
        return std::nullopt;
    release.version = *version;

    const std::optional<QUrl> archive = archiveLink(entry.value("archive"_L1));
    if (!archive)
        return std::nullopt;
    release.archive = *archive;

    // An archive is never empty, and its length is compared with what
    // arrives, so only a whole positive number will do.
    const std::optional<qint64> length = Lenient<qint64>::decode(entry.value("length"_L1)).value;
    if (!length || *length <= 0)
        return std::nullopt;
    release.length = *length;

    const std::optional<QByteArray> archiveSignature = signature(entry.value("signature"_L1));
    if (!archiveSignature)
        return std::nullopt;
    release.signature = *archiveSignature;

    // A minimum that cannot be read would let the release reach systems it
    // may not run on, so it drops the release rather than count as none.
    const QCborValue minimum = entry.value("minimumSystem"_L1);
    if (isGiven(minimum)) {
        const std::optional<QString> minimumText = text(minimum);
        if (!minimumText || !Version::parse(*minimumText))
            return std::nullopt;
        release.minimumSystem = *minimumText;
    }

    // Notes are only shown: anything but text is no notes.
    release.notes = text(entry.value("notes"_L1)).value_or(QString());
    return release;
}

} // namespace

template <> struct JSONDecoding<UpdateRelease> {
    static std::optional<UpdateRelease> decode(const QCborValue& json) { return decodeRelease(json); }
};

UpdateFeed UpdateFeed::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateError(UpdateError::feedUnreadable);
    const QCborMap top = QCborMap::fromJsonObject(document.object());
    return UpdateFeed { decodeLenientList<UpdateRelease, std::vector<UpdateRelease>>(
        top.value("releases"_L1)) };
}

} // namespace pallwick
