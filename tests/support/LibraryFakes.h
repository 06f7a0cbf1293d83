#pragma once

// Stand-ins for the library model's collaborators: a catalog source, an
// installed-app finder, a confirmer, an alarm, and a download and archive pair
// that "installs" any bundle the link names. Header-only: only tests that link
// the library include it. Everything a worker thread touches is guarded, so
// the tests run clean under the thread sanitizer.

#include "base/Alarm.h"
#include "base/CancellationError.h"
#include "base/HeldApps.h"
#include "catalog/CatalogSource.h"
#include "install/ArchiveOpening.h"
#include "install/Downloading.h"
#include "library/Confirming.h"
#include "library/LibraryModel.h"
#include "install/InstallPipeline.h"
#include "install/KeptCopies.h"
#include "install/Uninstaller.h"
#include "support/QtEvents.h"
#include "support/TemporaryFolder.h"
#include "support/PipelineFakes.h"
#include "workspace/InstalledAppFinding.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace pallwick::test {

// Holds a worker thread at a point until the test lets it go, telling the test
// when it got there. Stopping the worker's task also lets it go, by throwing
// CancellationError, as a real transfer would.
class StopGate {
public:
    // Called on the worker.
    void pass(std::stop_token stop = {})
    {
        std::unique_lock lock(m_mutex);
        ++m_arrivals;
        m_changed.notify_all();
        m_changed.wait(lock, stop, [this] { return m_open; });
        if (!m_open && stop.stop_requested())
            throw CancellationError();
    }
    // Called by the test: waits (at most 30 s) until a worker has arrived.
    bool waitForArrival(int count = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_arrivals >= count; });
    }
    int arrivals()
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_arrivals = 0;
    bool m_open = false;
};

// A catalog source that answers what the test set, optionally holding each
// fetch at a gate first.
class FakeCatalogSource final : public CatalogSource {
public:
    Catalog fetch(std::stop_token stop) const override
    {
        ++m_fetches;
        std::shared_ptr<StopGate> gate;
        {
            std::lock_guard lock(m_mutex);
            gate = m_gate;
        }
        if (gate)
            gate->pass(stop);
        std::lock_guard lock(m_mutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_catalog;
    }
    std::optional<Cached> cached() const override
    {
        std::lock_guard lock(m_mutex);
        return m_cached;
    }

    void answer(Catalog catalog)
    {
        std::lock_guard lock(m_mutex);
        m_catalog = std::move(catalog);
        m_failure = nullptr;
    }
    template <typename Error> void fail(Error error)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::make_exception_ptr(std::move(error));
    }
    void setCached(std::optional<Cached> cached)
    {
        std::lock_guard lock(m_mutex);
        m_cached = std::move(cached);
    }
    // Every later fetch waits at this gate (none: fetches answer at once).
    void holdAt(std::shared_ptr<StopGate> gate)
    {
        std::lock_guard lock(m_mutex);
        m_gate = std::move(gate);
    }
    int fetches() const { return m_fetches; }

private:
    mutable std::mutex m_mutex;
    Catalog m_catalog;
    std::exception_ptr m_failure;
    std::optional<Cached> m_cached;
    std::shared_ptr<StopGate> m_gate;
    mutable std::atomic<int> m_fetches { 0 };
};

// Finds the copies the test put on its shelf, by bundle identifier.
class FakeFinder final : public InstalledAppFinding {
public:
    // When set, a copy whose bundle is gone from disk is not found.
    std::atomic<bool> onlyOnDisk { false };

    std::optional<InstalledApp> find(const QString& bundleID) const override
    {
        std::lock_guard lock(m_mutex);
        ++m_lookups;
        auto found = m_copies.find(bundleID);
        if (found == m_copies.end() || (onlyOnDisk && !std::filesystem::exists(found->second.url)))
            return std::nullopt;
        return found->second;
    }
    void put(const InstalledApp& copy)
    {
        std::lock_guard lock(m_mutex);
        m_copies.insert_or_assign(copy.bundleID, copy);
    }
    void remove(const QString& bundleID)
    {
        std::lock_guard lock(m_mutex);
        m_copies.erase(bundleID);
    }
    int lookups() const
    {
        std::lock_guard lock(m_mutex);
        return m_lookups;
    }

private:
    mutable std::mutex m_mutex;
    std::map<QString, InstalledApp> m_copies;
    mutable int m_lookups = 0;
};

// Records every question; answers at once with `answer`, or, when holding,
// keeps the answer for the test to give.
class ScriptedConfirmer final : public Confirming {
public:
    bool answer = true;
    bool hold = false;
    std::vector<Question> asked;
    std::vector<Answer> held;

    void confirm(const Question& question, Answer reply) override
    {
        asked.push_back(question);
        if (hold)
            held.push_back(std::move(reply));
        else
            reply(answer);
    }
};

// An alarm the test rings by hand.
class FakeAlarm final : public Alarm {
public:
    std::optional<std::chrono::milliseconds> armed;
    int sets = 0;

    void set(std::chrono::milliseconds after) override
    {
        armed = after;
        ++sets;
    }
    void clear() override { armed.reset(); }
    // Rings when armed; false otherwise.
    bool ring()
    {
        if (!armed)
            return false;
        armed.reset();
        emit rang();
        return true;
    }
};

// Links look like https://host/apps/<bundle id>/<version>.zip; the "archive"
// names the bundle and the version, and opening it writes that bundle.
inline QUrl shelfLink(const QString& bundleID, const QString& version)
{
    return QUrl(QStringLiteral("https://pallwick.example/apps/%1/%2.zip").arg(bundleID, version));
}

class ShelfDownloader final : public Downloading {
public:
    Result download(const QUrl& url, const std::filesystem::path& destination, std::optional<qint64>,
        const RedirectTest&, const Progress& progress, std::stop_token stop, bool) const override
    {
        const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
        const std::string bundleID = parts.value(1).toStdString();
        const std::string version = parts.value(2).chopped(4).toStdString();
        const auto [received, total] = amountFor(bundleID);
        progress(received, total);
        if (std::shared_ptr<StopGate> gate = gateFor(bundleID))
            gate->pass(stop);
        if (stop.stop_requested())
            throw CancellationError();
        std::ofstream(destination, std::ios::binary) << "PK\x03\x04\n" << bundleID << '\n' << version << '\n';
        progress(20, std::nullopt);
        return { 20, std::nullopt };
    }

    // Downloads of this bundle wait at the gate.
    void holdAt(const std::string& bundleID, std::shared_ptr<StopGate> gate)
    {
        std::lock_guard lock(m_mutex);
        m_gates[bundleID] = std::move(gate);
    }

    // Downloads of this bundle report this amount first (10 bytes of an
    // unknown total unless told).
    void reportAs(const std::string& bundleID, qint64 received, std::optional<qint64> total)
    {
        std::lock_guard lock(m_mutex);
        m_amounts[bundleID] = { received, total };
    }

private:
    std::shared_ptr<StopGate> gateFor(const std::string& bundleID) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_gates.find(bundleID);
        return found == m_gates.end() ? nullptr : found->second;
    }
    std::pair<qint64, std::optional<qint64>> amountFor(const std::string& bundleID) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_amounts.find(bundleID);
        return found == m_amounts.end() ? std::pair<qint64, std::optional<qint64>>(10, std::nullopt)
                                        : found->second;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<StopGate>> m_gates;
    std::map<std::string, std::pair<qint64, std::optional<qint64>>> m_amounts;
};

class ShelfArchives final : public ArchiveOpening {
public:
    Mount attach(const std::filesystem::path&, const std::filesystem::path&) override
    {
        throw std::runtime_error("no images on this shelf");
    }
    bool detach(const Mount&) noexcept override { return true; }
    QStringList listZip(const std::filesystem::path& zip) override
    {
        const auto [bundleID, version] = read(zip);
        if (std::shared_ptr<StopGate> gate = gateFor(bundleID))
            gate->pass();
        const QString folder = QString::fromStdString(bundleID) + QStringLiteral(".app/");
        return { folder, folder + QStringLiteral("Contents/Info.plist") };
    }
    void unzip(const std::filesystem::path& zip, const std::filesystem::path& destination) override
    {
        const auto [bundleID, version] = read(zip);
        writeBundle(destination / (bundleID + ".app"), bundleID, version);
    }

    // Opening archives of this bundle waits at the gate.
    void holdAt(const std::string& bundleID, std::shared_ptr<StopGate> gate)
    {
        std::lock_guard lock(m_mutex);
        m_gates[bundleID] = std::move(gate);
    }

private:
    std::shared_ptr<StopGate> gateFor(const std::string& bundleID) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_gates.find(bundleID);
        return found == m_gates.end() ? nullptr : found->second;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<StopGate>> m_gates;

    static std::pair<std::string, std::string> read(const std::filesystem::path& zip)
    {
        std::ifstream in(zip);
        std::string magic, bundleID, version;
        std::getline(in, magic);
        std::getline(in, bundleID);
        std::getline(in, version);
        return { bundleID, version };
    }
};

// The signing team the fakes' shelf is signed by.
inline const QString shelfTeam = QStringLiteral("ABCDE12345");

inline QString bundleOf(const QString& slug)
{
    return QStringLiteral("com.example.") + slug;
}

// A downloadable entry whose archive on the shelf holds the bundle it names.
inline CatalogApp downloadable(const QString& slug, const QString& version = QStringLiteral("2.0"))
{
    CatalogApp app;
    app.slug = slug;
    app.name = slug.toUpper();
    app.status = CatalogApp::Status::available;
    app.platforms = { QStringLiteral("mac") };
    app.bundleID = bundleOf(slug);
    app.version = version;
    app.size = 1000;
    app.download = shelfLink(bundleOf(slug), version);
    return app;
}

inline Catalog catalogOf(std::vector<CatalogApp> apps)
{
    Catalog catalog;
    catalog.apps = std::move(apps);
    return catalog;
}

// Every collaborator of a library model: fakes over a shelf in a temporary
// folder, wired as the composition root wires the real parts. Test fixtures
// derive from it and build their model with dependencies().
struct LibraryParts {
    LibraryParts()
        : temporaryRoot(base / "private" / "com.pallwick.launcher")
        , applications(base / "Applications")
        , files(temporaryRoot)
        , kept(files, base / "data" / "Previous Versions")
        , pipeline({ downloader, archives, verifier, files, running, workspace,
                       [this](const std::filesystem::path& bundle, const std::optional<QUrl>& catalogIcon) {
                           const std::lock_guard lock(registrationsMutex);
                           registrations.emplace_back(bundle, catalogIcon);
                           return true;
                       },
                       &kept },
              policy,
              InstallLocations { applications, base / "home" / "Applications" }, temporaryRoot, shelfTeam,
              std::chrono::seconds(30))
        , uninstaller(files, running, std::chrono::seconds(30), &kept)
        , heldApps(base / "config" / "Pallwick.conf")
    {
        qtApplication();
        std::filesystem::create_directories(applications);
        verifier.signature = CodeSignature { shelfTeam, true };
    }

    LibraryModel::Dependencies dependencies(std::function<QDateTime()> now,
        std::function<std::unique_ptr<Alarm>()> makeAlarm)
    {
        return LibraryModel::Dependencies {
            .catalog = catalog,
            .finder = finder,
            .pipeline = pipeline,
            .uninstaller = uninstaller,
            .workspace = workspace,
            .policy = policy,
            .systemVersion = QStringLiteral("14.5.0"),
            .ownBundleID = QStringLiteral("com.pallwick.launcher"),
            .now = std::move(now),
            .checkInterval = std::chrono::seconds(300),
            .makeAlarm = std::move(makeAlarm),
            .kept = &kept,
            .heldApps = &heldApps,
        };
    }

    // A copy of the app on disk, known to the finder.
    InstalledApp installCopy(const QString& slug, const QString& version)
    {
        const std::filesystem::path bundle
            = applications / (bundleOf(slug) + QStringLiteral(".app")).toStdString();
        writeBundle(bundle, bundleOf(slug).toStdString(), version.toStdString());
        const InstalledApp copy { bundle, bundleOf(slug), version };
        finder.put(copy);
        return copy;
    }

    // Jobs for the app stop in `kind` until release(); a waiting job needs
    // another one held first.
    void holdIn(InstallPhase::Kind kind, const QString& slug)
    {
        const std::string bundle = bundleOf(slug).toStdString();
        switch (kind) {
        case InstallPhase::Kind::downloading:
        case InstallPhase::Kind::waiting:
            downloader.holdAt(bundle, gate());
            break;
        case InstallPhase::Kind::opening:
            archives.holdAt(bundle, gate());
            break;
        case InstallPhase::Kind::checking:
            verifier.fault = [held = gate()] { held->pass(); };
            break;
        case InstallPhase::Kind::waitingToQuit:
            running.running = true;
            confirmer->hold = true;
            break;
        case InstallPhase::Kind::installing:
            files.before["sync"] = [held = gate()] { held->pass(); };
            break;
        }
    }

    // Lets every held job go on; held questions are answered yes.
    void release()
    {
        for (const std::shared_ptr<StopGate>& held : gates)
            held->open();
        for (Confirming::Answer& answer : std::exchange(confirmer->held, {}))
            answer(true);
    }

    std::shared_ptr<StopGate> gate()
    {
        gates.push_back(std::make_shared<StopGate>());
        return gates.back();
    }

    TemporaryFolder base;
    std::filesystem::path temporaryRoot;
    std::filesystem::path applications;
    URLPolicy policy { CatalogLocation { QUrl(QStringLiteral("https://pallwick.example/catalog.json")), false } };
    ShelfDownloader downloader;
    ShelfArchives archives;
    FakeVerifier verifier;
    FaultyFileSystem files;
    KeptCopies kept;
    FakeRunningApps running;
    FakeWorkspace workspace;
    // What the pipeline told the desktop, from the job threads.
    std::mutex registrationsMutex;
    std::vector<std::pair<std::filesystem::path, std::optional<QUrl>>> registrations;
    InstallPipeline pipeline;
    Uninstaller uninstaller;
    HeldApps heldApps;
    FakeCatalogSource catalog;
    FakeFinder finder;
    std::shared_ptr<ScriptedConfirmer> confirmer = std::make_shared<ScriptedConfirmer>();
    std::vector<std::shared_ptr<StopGate>> gates;
};

} // namespace pallwick::test
