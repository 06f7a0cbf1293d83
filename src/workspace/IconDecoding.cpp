#include "workspace/IconDecoding.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <optional>
#include <vector>

namespace pallwick::iconDecoding {
namespace {

bool fits(QSize size)
{
    return !size.isEmpty() && size.width() <= maximumSide && size.height() <= maximumSide;
}

// Within the box, keeping the proportions; a smaller picture stays as it is.
QSize fitted(QSize size, QSize box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Measures before decoding; decoders that can decode straight to the smaller
// size do, and the reader scales for the others.
QImage read(QImageReader& reader, QSize box)
{
    const QSize size = reader.size();
    if (!fits(size))
        return {};
    reader.setScaledSize(fitted(size, box));
    return reader.read();
}

QImage readAs(const QByteArray& bytes, const QByteArray& format, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return read(reader, box);
}

bool startsWith(const QByteArray& bytes, const char* signature, qsizetype length)
{
    return bytes.startsWith(QByteArrayView(signature, length));
}

bool isPng(const QByteArray& bytes)
{
    return startsWith(bytes, "\x89PNG\r\n\x1a\n", 8);
}

bool isJpeg2000(const QByteArray& bytes)
{
    return startsWith(bytes, "\0\0\0\x0CjP  \r\n\x87\n", 12) || startsWith(bytes, "\xFF\x4F\xFF\x51", 4);
}

// An ICNS file holds a dozen or so pictures and a table of them; one with
// many more entries is no icon, and measuring each would hold up the views.
constexpr std::size_t icnsEntryLimit = 64;

// The data of each entry of an ICNS file: "icns", the file's length, then
// entries of a four-letter type, their own length (with these eight bytes)
// and their data. Nothing when the lengths do not add up.
std::optional<std::vector<QByteArray>> icnsEntries(const QByteArray& bytes)
{
    if (bytes.size() < 8 || !bytes.startsWith("icns"))
        return std::nullopt;
    const qint64 total = qFromBigEndian<quint32>(bytes.constData() + 4);
    if (total < 8 || total > bytes.size())
        return std::nullopt;
    std::vector<QByteArray> entries;
    for (qint64 offset = 8; offset < total;) {
        if (total - offset < 8)
            return std::nullopt;
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + offset + 4);
        if (length < 8 || length > total - offset || entries.size() == icnsEntryLimit)
            return std::nullopt;
        entries.push_back(bytes.mid(offset + 8, length - 8));
        offset += length;
    }
    return entries;
}

// Qt's ICNS reader tells no picture's size before decoding it, and decodes a
// PNG inside at whatever size that PNG declares. So the PNG pictures inside
// are measured here, like any PNG, and the one nearest the box is decoded
// alone.
QImage readIcns(const QByteArray& bytes, QSize box)
{
    const std::optional<std::vector<QByteArray>> entries = icnsEntries(bytes);
    if (!entries)
        return {};
    struct Picture {
        QByteArray data;
        QSize size;
    };
    std::optional<Picture> best;
    // The smallest picture that fills the box, else the largest.
    const auto better = [&box](QSize candidate, QSize current) {
        const auto fills
            = [&box](QSize size) { return size.width() >= box.width() || size.height() >= box.height(); };
        const auto area = [](QSize size) { return qint64(size.width()) * size.height(); };
        if (fills(candidate) != fills(current))
            return fills(candidate);
        return fills(candidate) ? area(candidate) < area(current) : area(candidate) > area(current);
    };
    for (const QByteArray& data : *entries) {
        // A format outside the allowed ones, whatever its wrapping.
        if (isJpeg2000(data))
            return {};
        if (!isPng(data))
            continue;
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        reader.setAutoDetectImageFormat(false);
        const QSize size = reader.size();
        // One picture too large makes the whole file suspect.
        if (!fits(size))
            return {};
        if (!best || better(size, best->size))
            best = Picture { data, size };
    }
    if (best)
        return readAs(best->data, "png", box);

    // Without PNG pictures only the older kinds remain, whose size their type
    // fixes (128 pixels a side at most); Qt reads those.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "icns");
    reader.setAutoDetectImageFormat(false);
    QImage largest;
    do {
        const QImage image = reader.read();
        if (image.width() > largest.width())
            largest = image;
    } while (reader.jumpToNextImage());
    if (!fits(largest.size()))
        return {};
    const QSize shown = fitted(largest.size(), box);
    return shown == largest.size() ? largest
                                   : largest.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool reads(Origin origin, const QByteArray& format)
{
    switch (origin) {
    case Origin::catalog:
        return format == "png" || format == "jpeg";
    case Origin::bundle:
        return format == "icns" || format == "png";
    }
    return false;
}

} // namespace

QImage decode(const QByteArray& bytes, Origin origin, QSize box)
{
    const QSize display(displaySide, displaySide);
    box = box.isEmpty() ? display : box.boundedTo(display);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The format is told by the content alone and checked before the
    // decoder it names reads anything past the header.
    const QByteArray format = reader.format();
    if (!reads(origin, format))
        return {};
    if (format == "icns")
        return readIcns(bytes, box);
    return read(reader, box);
}

} // namespace pallwick::iconDecoding
