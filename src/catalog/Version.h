#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <optional>
#include <vector>

namespace pallwick {

// A dotted version number, read leniently from catalog, bundle and system
// texts. Missing trailing components count as 0, so 1.2 == 1.2.0.
class Version {
public:
    // Absent when the text does not start (after spaces, tabs and an optional
    // "v") with a number.
    static std::optional<Version> parse(QStringView text);

    // The display form: trailing ".0"s dropped ("2.1.0" -> "2.1"); a text
    // that is not a version comes back unchanged.
    static QString spoken(const QString& text);

    // Never empty; every component is non-negative.
    const std::vector<qint64>& components() const { return m_components; }

    // The components joined with ".", as parsed.
    QString toString() const;

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

private:
    explicit Version(std::vector<qint64> components)
        : m_components(std::move(components))
    {
    }

    std::vector<qint64> m_components;
};

// Whether a system of version `system` is at least `minimum`. A minimum or a
// system version that cannot be read never holds anything back.
bool meetsMinimumSystem(const QString& system, const std::optional<QString>& minimum);

} // namespace pallwick
