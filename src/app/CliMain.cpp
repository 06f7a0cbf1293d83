// pallwick-cli: the launcher without a window.
//
//   pallwick-cli list [--json]
//
// Checks the catalog once (falling back to the cached copy when the check
// fails) and prints one line per app meant for this system.

#include "app/Settings.h"
#include "catalog/AppState.h"
#include "catalog/CatalogClient.h"
#include "catalog/CatalogLocation.h"
#include "catalog/URLError.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTextStream>

#include <cstdio>

using namespace pallwick;

namespace {

QHash<QString, QString> environment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> result;
    for (const QString& key : system.keys())
        result.insert(key, system.value(key));
    return result;
}

QString describe(const std::exception& error)
{
    if (auto failure = dynamic_cast<const CatalogClient::Failure*>(&error)) {
        return failure->kind() == CatalogClient::Failure::Kind::status
            ? QStringLiteral("the catalog server answered with status %1").arg(failure->code())
            : QStringLiteral("the catalog server's answer was not a catalog");
    }
    return QStringLiteral("the catalog could not be fetched: %1").arg(QString::fromUtf8(error.what()));
}

int usage()
{
    std::fputs("usage: pallwick-cli list [--json]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pallwick-cli"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() != u"list")
        return usage();
    const bool json = arguments.contains(QStringLiteral("--json"));
    if (arguments.size() > (json ? 2 : 1))
        return usage();

    const CatalogLocation location = CatalogLocation::resolve(environment());
    const Settings settings = Settings::forThisProcess(location.overridden);
    const CatalogClient client(location, settings.catalogCacheFile, HTTPClient(),
                               settings.catalogRequestTimeout);

    QTextStream err(stderr);
    std::optional<Catalog> catalog;
    try {
        catalog = client.fetch({});
    } catch (const std::exception& error) {
        err << describe(error) << "; showing the last list it gave.\n";
        if (auto cached = client.cached())
            catalog = std::move(cached->catalog);
    }
    if (!catalog) {
        err << "No catalog yet: connect to the internet and try again.\n";
        return 1;
    }

    // Installed copies are not looked for yet: every app shows as if absent.
    QTextStream out(stdout);
    QJsonArray rows;
    for (const CatalogApp& app : catalog->macApps(settings.ownBundleIdentifier)) {
        const AppState state = AppState::resolve(app, std::nullopt, settings.systemVersion);
        if (json) {
            rows.append(QJsonObject{{"slug", app.slug},
                                    {"name", app.name},
                                    {"state", state.caseName()},
                                    {"installedVersion", QJsonValue::Null},
                                    {"installedPath", QJsonValue::Null},
                                    {"latest", app.version ? QJsonValue(*app.version) : QJsonValue::Null}});
        } else {
            out << app.slug << '\t' << state.caseName() << '\t' << app.name;
            if (app.version)
                out << ' ' << *app.version;
            out << '\n';
        }
    }
    if (json)
        out << QJsonDocument(rows).toJson(QJsonDocument::Indented);
    return 0;
}
