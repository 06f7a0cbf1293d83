#pragma once

#include "catalog/Catalog.h"
#include "catalog/InstalledApp.h"

#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

namespace pallwick {

namespace detail {
template <typename T, typename Variant> inline constexpr bool isAlternative = false;
template <typename T, typename... Alternatives>
inline constexpr bool
    isAlternative<T, std::variant<Alternatives...>> = (std::is_same_v<T, Alternatives> || ...);
} // namespace detail

// One of the types a variant holds, however it is passed.
template <typename T, typename Variant>
concept AlternativeOf = detail::isAlternative<std::remove_cvref_t<T>, Variant>;

// What one catalog app is on this machine. Derived on demand, never stored.
class AppState {
public:
    // Not installed; the system is older than the catalog's minimum.
    struct NeedsNewerMac {
        QString minimum; // the catalog's text as written
        bool operator==(const NeedsNewerMac&) const = default;
    };
    // Installed and current, or with a newer version this system cannot run
    // (then updateNeedsMac holds the catalog's minimum system version).
    struct Installed {
        InstalledApp app;
        std::optional<QString> updateNeedsMac;
        bool operator==(const Installed&) const = default;
    };
    // Installed; a newer version exists, runs here and can be downloaded.
    struct UpdateAvailable {
        InstalledApp app;
        QString latest; // the catalog's version text as written
        bool operator==(const UpdateAvailable&) const = default;
    };
    struct Soon {
        bool operator==(const Soon&) const = default;
    };
    // Not installed and not downloadable.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    struct NotInstalled {
        bool operator==(const NotInstalled&) const = default;
    };

    using Value = std::variant<NeedsNewerMac, Installed, UpdateAvailable, Soon, Unavailable, NotInstalled>;

    // The cases, in the order of Value.
    enum class Kind { needsNewerMac, installed, updateAvailable, soon, unavailable, notInstalled };

    // Implicit from any one case, so that a case reads as the state:
    // AppState state = AppState::Soon {};
    template <AlternativeOf<Value> Case>
    AppState(Case&& value) // NOLINT(google-explicit-constructor)
        : m_value(std::forward<Case>(value))
    {
    }

    // Pure: the entry, the copy found on disk (if any) and the system's version text.
    static AppState resolve(
        const CatalogApp& app, const std::optional<InstalledApp>& installed, const QString& systemVersion);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The case's name ("notInstalled", "updateAvailable", ...).
    QString caseName() const;
    static QString caseName(Kind kind);

    const Value& value() const { return m_value; }
    // The payload of one case, or null when the state is another case.
    template <typename Case> const Case* as() const { return std::get_if<Case>(&m_value); }

    // The copy of the installed and updateAvailable cases; nothing otherwise.
    std::optional<InstalledApp> installed() const;

    bool operator==(const AppState&) const = default;

private:
    Value m_value;
};

} // namespace pallwick
