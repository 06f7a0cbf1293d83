#include "base/Format.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

#include <array>

namespace pallwick::Format {

namespace {

const QLocale& australian()
{
    static const QLocale locale(QLocale::English, QLocale::Australia);
    return locale;
}

// Two ASCII digits or four, nothing else: the day texts of the catalog.
std::optional<int> asciiNumber(QStringView digits)
{
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

struct Unit {
    const char* name;
    quint64 size;
    int decimals;
};

// The file style of the original platform: bytes and KB whole, MB with one
// decimal, larger units with two; a qint64 never reaches a zettabyte.
constexpr std::array<Unit, 6> units { {
    { QT_TRANSLATE_NOOP("Format", "KB"), 1'000ULL, 0 },
    { QT_TRANSLATE_NOOP("Format", "MB"), 1'000'000ULL, 1 },
    { QT_TRANSLATE_NOOP("Format", "GB"), 1'000'000'000ULL, 2 },
    { QT_TRANSLATE_NOOP("Format", "TB"), 1'000'000'000'000ULL, 2 },
    { QT_TRANSLATE_NOOP("Format", "PB"), 1'000'000'000'000'000ULL, 2 },
    { QT_TRANSLATE_NOOP("Format", "EB"), 1'000'000'000'000'000'000ULL, 2 },
} };

quint64 powerOfTen(int exponent)
{
    quint64 result = 1;
    while (exponent-- > 0)
        result *= 10;
    return result;
}

QString unsignedByteCount(quint64 bytes)
{
    if (bytes == 0)
        return QCoreApplication::translate("Format", "Zero KB");
    // One has its own text, so the English reads right without a translation;
    // translations give every other count its plural form through %n.
    if (bytes == 1)
        return QCoreApplication::translate("Format", "1 byte");
    if (bytes < units.front().size)
        return QCoreApplication::translate("Format", "%n bytes", nullptr, int(bytes));

    std::size_t index = 0;
    while (index + 1 < units.size() && bytes >= units[index + 1].size)
        ++index;
    while (true) {
        const Unit& unit = units[index];
        const quint64 scale = powerOfTen(unit.decimals);
        // The count in steps of the last decimal shown, rounded half up;
        // division first, so nothing near the top of the range overflows.
        const quint64 step = unit.size / scale;
        const quint64 steps = bytes / step + (bytes % step >= step / 2 ? 1 : 0);
        // 999,999 bytes is "1 MB", never "1000 KB".
        if (steps >= 1000 * scale && index + 1 < units.size()) {
            ++index;
            continue;
        }
        QString number = QString::number(steps / scale);
        if (unit.decimals > 0) {
            QString fraction = QStringLiteral("%1").arg(steps % scale, unit.decimals, 10, QLatin1Char('0'));
            while (fraction.endsWith(u'0'))
                fraction.chop(1);
            if (!fraction.isEmpty())
                number += u'.' + fraction;
        }
        //: A number and a unit of bytes: "18.4 MB"
        return QCoreApplication::translate("Format", "%1 %2")
            .arg(number, QCoreApplication::translate("Format", unit.name));
    }
}

} // namespace

QString when(const QDateTime& date, const QDateTime& now)
{
    return when(date, now, QTimeZone::systemTimeZone());
}

QString when(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime local = date.toTimeZone(zone);
    if (local.date() == now.toTimeZone(zone).date())
        return australian().toString(local.time(), u"h:mm ap").toLower();
    return australian().toString(local.date(), u"d MMMM");
}

std::optional<QString> releaseDate(const std::optional<QString>& text)
{
    if (!text || text->size() != 10 || text->at(4) != u'-' || text->at(7) != u'-')
        return std::nullopt;
    const QStringView day(*text);
    const std::optional<int> year = asciiNumber(day.sliced(0, 4));
    const std::optional<int> month = asciiNumber(day.sliced(5, 2));
    const std::optional<int> dayOfMonth = asciiNumber(day.sliced(8, 2));
    if (!year || !month || !dayOfMonth)
        return std::nullopt;
    // A calendar day needs no zone: the day written is the day shown.
    const QDate date(*year, *month, *dayOfMonth);
    if (!date.isValid())
        return std::nullopt;
    return australian().toString(date, u"d MMMM yyyy");
}

QString byteCount(qint64 bytes)
{
    // Through the unsigned magnitude, so the most negative count has one too.
    const auto raw = static_cast<quint64>(bytes);
    if (bytes < 0)
        return u'-' + unsignedByteCount(0 - raw);
    return unsignedByteCount(raw);
}

QString progress(qint64 received, std::optional<qint64> total)
{
    if (!total || *total < 1)
        return byteCount(received);
    //: An amount downloaded of the whole: "12.3 MB of 45.6 MB"
    return QCoreApplication::translate("Format", "%1 of %2")
        .arg(byteCount(std::min(received, *total)), byteCount(*total));
}

} // namespace pallwick::Format
