/*
 * Reads dotted version numbers out of loose text, compares them and prints them. parse() trims the
 * text, splits it into user-perceived characters and collects one 64-bit number per dotted part
 * until something stops it. Comparison, display and the minimum system check all work on that
 * list. Since parse() gives nothing rather than an empty list, they can count on at least one
 * component.
 */
#include "catalog/Version.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace pallwick {

namespace {

bool isHorizontalSpace(QChar c)
{
    // Line breaks are in neither group, so they are not trimmed and "\n1.2" is not a version.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && isHorizontalSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isHorizontalSpace(text.back()))
        text.chop(1);
    return text;
}

// User-perceived characters: a digit followed by a combining mark is one
// character and is not a digit, so it must not be read as one.
std::vector<QStringView> characters(QStringView text)
{
    std::vector<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // At the end toNextBoundary() gives -1, which fails the comparison and stops the loop.
    for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) {
        result.push_back(text.sliced(start, end - start));
        start = end;
    }
    return result;
}

std::optional<int> asciiDigit(QStringView character)
{
    if (character.size() == 1 && character.front() >= u'0' && character.front() <= u'9')
        return character.front().unicode() - u'0';
    return std::nullopt;
}

} // namespace

std::optional<Version> Version::parse(QStringView text)
{
    const std::vector<QStringView> chars = characters(trimmed(text));
    auto at = chars.begin();
    if (at != chars.end() && (*at == u"v" || *at == u"V"))
        ++at;

    constexpr auto largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
    std::vector<qint64> components;
    while (true) {
        // One part: its longest digit prefix, then whatever follows up to the next ".".
        quint64 value = 0;
        bool anyDigit = false;
        bool fits = true;
        for (; at != chars.end(); ++at) {
            const std::optional<int> digit = asciiDigit(*at);
            if (!digit)
                break;
            anyDigit = true;
            // Checked before multiplying, so value cannot wrap: 9223372036854775807 still fits,
            // while a last digit of 8 does not.
            if (fits && value > (largest - static_cast<quint64>(*digit)) / 10)
                fits = false;
            if (fits)
                value = value * 10 + static_cast<quint64>(*digit);
        }
        // Parts already read are kept: "1.2.x" gives 1.2 and "1..3" gives 1.
        if (!anyDigit || !fits)
            break;
        components.push_back(static_cast<qint64>(value));
        // Anything but a dot after the digits ends the whole number, so "1.2b3.4" gives 1.2.
        if (at == chars.end() || *at != u".")
            break;
        ++at;
    }

    if (components.empty())
        return std::nullopt;
    return Version(std::move(components));
}

QString Version::spoken(const QString& text)
{
    std::optional<Version> version = parse(text);
    if (!version)
        return text;
    std::vector<qint64>& components = version->m_components;
    // The last component stays even when it is 0, so "0.0" is spoken as "0".
    while (components.size() >= 2 && components.back() == 0)
        components.pop_back();
    return version->toString();
}

QString Version::toString() const
{
    QStringList parts;
    for (qint64 component : m_components)
        parts.append(QString::number(component));
    return parts.join(u'.');
}

std::strong_ordering operator<=>(const Version& a, const Version& b)
{
    const std::size_t count = std::max(a.m_components.size(), b.m_components.size());
    for (std::size_t i = 0; i < count; ++i) {
        const qint64 left = i < a.m_components.size() ? a.m_components[i] : 0;
        const qint64 right = i < b.m_components.size() ? b.m_components[i] : 0;
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}

bool meetsMinimumSystem(const QString& system, const std::optional<QString>& minimum)
{
    // An absent minimum and an unreadable one both become no value here, so the check below treats
    // them alike.
    const std::optional<Version> least = minimum ? Version::parse(*minimum) : std::nullopt;
    const std::optional<Version> running = Version::parse(system);
    return !least || !running || *running >= *least;
}

} // namespace pallwick
