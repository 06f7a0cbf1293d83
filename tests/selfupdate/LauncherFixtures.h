/*
 * Builds signed launcher bundles, serves them as signed releases from a loopback server, and wires
 * the installer to real parts that trust that server. A LauncherScene installs version 1.0 in a
 * scratch home and owns the identity, the server and the file of noted starts. A test then builds
 * a newer bundle with launcher(), passes it to ReleaseServer::serve() for a release with matching
 * length and signature, and gives that to the installer in RealLauncherParts. A test that reads
 * the feed must also call publish(), because serve() only offers the archive.
 */
#pragma once

// Launcher bundles around the stand-in executable, signed by the real signing
// tool and zipped as the maker ships them, an HTTPS loopback server for the
// archives, and the launcher installer over the real install parts.

#include "fixtures/InstallFixtures.h"
#include "fixtures/UpdateSigningKey.h"

#include "selfupdate/LauncherInstaller.h"
#include "selfupdate/LauncherRelaunch.h"
#include "selfupdate/UpdateRelease.h"
#include "support/LoopbackServer.h"
#include "support/ServerCertificates.h"
#include "support/TemporaryFolder.h"
#include "workspace/BundleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace pallwick::test {

// The values are pasted in unescaped, so an identifier or version must hold no XML markup
// characters.
inline std::string launcherPlist(const std::string& bundleID, const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>"
        + bundleID + "</string>\n\t<key>CFBundleExecutable</key>\n\t<string>Pallwick</string>\n"
        + "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n";
}

// A signed Pallwick.app around the stand-in executable, in a folder of its own.
inline fs::path makeLauncher(const fs::path& folder, const fs::path& standIn, const fs::path& codesign,
    const Credential& signer, const std::string& bundleID, const std::string& version,
    const std::string& behaviour)
{
    const fs::path bundle = folder / "Pallwick.app";
    // The whole folder is emptied, not just the bundle, so the caller must give a folder that
    // holds nothing else.
    fs::remove_all(folder);
    writeFile(bundle / "Contents" / "Info.plist", launcherPlist(bundleID, version));
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(standIn, bundle / "Contents" / "MacOS" / "Pallwick");
    fs::permissions(bundle / "Contents" / "MacOS" / "Pallwick",
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec,
        fs::perm_options::replace);
    // The version is also kept as a plain file, so a test can tell which copy lies at a path
    // without parsing the plist. The line break is part of what is read back: "1.0\n".
    writeFile(bundle / "Contents" / "Resources" / "version", version + "\n");
    writeFile(bundle / "Contents" / "Resources" / "behaviour", behaviour + "\n");
    // Signing comes last because the seal covers the bundle's contents; a file written or changed
    // afterwards would break it.
    signBundle(codesign, bundle, signer, folder.parent_path());
    return bundle;
}

// Release archives over HTTPS on loopback, signed with an update key.
class ReleaseServer {
public:
    // Plain http is what a test feed on loopback may use.
    enum class Transport { https, plainHTTP };

    // The comma expression creates the folder before the certificates are written into it. The
    // certificates must be initialised before the server, which takes their paths when it serves
    // HTTPS.
    explicit ReleaseServer(const fs::path& folder, Transport transport = Transport::https)
        : m_certificates(ServerCertificates::make((fs::create_directories(folder), folder)))
        , m_server(transport == Transport::https
                  ? std::make_unique<LoopbackServer>(m_certificates.certificate.string(), m_certificates.key.string())
                  : std::make_unique<LoopbackServer>())
    {
        m_server->server().Get("/feed.json", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            response.set_content(m_feed, "application/json");
        });
        m_server->server().Get("/feed.json.sig", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            response.set_content(m_feedSignature, "text/plain");
        });
        m_server->server().Get(
            R"(/releases/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
                const auto found = m_archives.find(request.matches[1]);
                if (found == m_archives.end()) {
                    response.status = 404;
                    return;
                }
                response.set_content(found->second, "application/octet-stream");
            });
        // The server starts only once its routes are in place, so no request can come in before
        // there is a handler for it.
        m_server->start();
    }

    QUrl feed() const { return m_server->url("/feed.json"); }

    // The feed listing the releases, signed with the update key beside it.
    void publish(const std::vector<UpdateRelease>& releases)
    {
        QJsonArray list;
        for (const UpdateRelease& release : releases)
            list.append(QJsonObject { { "version", release.version }, { "archive", release.archive.toString() },
                { "length", release.length }, { "signature", QString::fromLatin1(release.signature.toBase64()) },
                { "notes", release.notes } });
        // The feed is turned into bytes once, and those same bytes are signed and served.
        // Serialising it again for either use could change the bytes and void the signature.
        const QByteArray feed = QJsonDocument(QJsonObject { { "releases", list } }).toJson();
        // Feed and signature are replaced under one lock. Each call puts a whole new list in place
        // of the last one and adds nothing to it.
        const std::lock_guard lock(m_mutex);
        m_feed = feed.toStdString();
        m_feedSignature = m_key.sign(feed).toBase64().toStdString();
    }
    const fs::path& authority() const { return m_certificates.authority; }
    const fixtures::UpdateSigningKey& key() const { return m_key; }

    // Zips the bundle and serves it; the release names its true length and
    // signature.
    UpdateRelease serve(const fs::path& bundle, const std::string& version, const fs::path& scratch)
    {
        // Each bundle is called Pallwick.app, so the archive takes its name from the folder around
        // it: build/2.0-answers-2/Pallwick.app becomes 2.0-answers-2.zip.
        const std::string name = bundle.parent_path().filename().string() + ".zip";
        const fs::path archive = scratch / name;
        pack(bundle, Packing::zip, archive, scratch);
        // Length and signature are taken from the packed file's own bytes, so an untouched release
        // matches its download. Tests that want a mismatch change the release afterwards.
        const std::string bytes = readFile(archive);
        m_archives[name] = bytes;
        UpdateRelease release;
        release.version = QString::fromStdString(version);
        release.archive = m_server->url("/releases/" + name);
        release.length = qint64(bytes.size());
        release.signature = m_key.sign(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        return release;
    }

private:
    ServerCertificates m_certificates;
    std::unique_ptr<LoopbackServer> m_server;
    fixtures::UpdateSigningKey m_key;
    std::map<std::string, std::string> m_archives;
    std::mutex m_mutex;
    std::string m_feed;
    std::string m_feedSignature;
};

// The installer over every real part, trusting the server's authority.
struct RealLauncherParts {
    // The public key must be valid, because the parsed result is used without a check. A caller
    // can pass its own rename to step in at the moments of the swap; otherwise the system's is
    // used.
    RealLauncherParts(const fs::path& temporaryRoot, const std::string& anchors, const fs::path& authority,
        const QUrl& feed, const LauncherBundle& launcher, const QString& publicKey,
        LocalFileSystem::Renaming rename = LocalFileSystem::systemRename)
        : downloader(HTTPClient(HTTPClient::Configuration { .extraCertificates = authority }),
            std::chrono::seconds(60))
        , verifier(anchors)
        , files(temporaryRoot, std::move(rename))
        , installer(
              InstallPipeline::Collaborators {
                  .downloader = downloader,
                  .archives = archives,
                  .verifier = verifier,
                  .files = files,
                  .running = running,
                  .workspace = workspace,
                  .registerApp = [](const fs::path&, const std::optional<QUrl>&) { return true; },
              },
              feed, launcher, *Ed25519PublicKey::fromBase64(publicKey), temporaryRoot,
              QString::fromLatin1(shelfTeamText))
    {
    }

    CurlDownloader downloader;
    SquashfsArchives archives;
    OpenSSLCodeVerifier verifier;
    LocalFileSystem files;
    ProcRunningApps running;
    SystemWorkspace workspace;
    // Declared after the other parts because its initialiser takes them, and members are built in
    // the order of their declaration.
    LauncherInstaller installer;
};

// The launcher 1.0 installed in an Applications folder of a scratch home, a
// signing identity, a release server, and a file the stand-in launchers
// note their starts in.
class LauncherScene {
public:
    LauncherScene(fs::path codesign, fs::path standIn)
        : scratch("/var/tmp")
        , applications(scratch / "home" / "Applications")
        , launcherPath(applications / "Pallwick.app")
        , temporaryRoot(makeTemporaryRoot(scratch.path()))
        , starts(scratch / "starts.txt")
        , bundleID(bundles::processUnique("com.pallwick.launcher"))
        , identity(ShelfIdentity::make(scratch / "identity"))
        , server(scratch / "server")
        , m_codesign(std::move(codesign))
        , m_standIn(std::move(standIn))
        , m_startsVariable("PALLWICK_TEST_STARTS", starts.string())
    {
        fs::create_directories(applications);
        fs::create_directories(temporaryRoot);
        // Symbolic links are copied as links, so the installed bundle keeps the layout that was
        // signed. This is the scene's first build, so a test's own builds are numbered from 2.
        fs::copy(launcher("1.0", "answers"), launcherPath,
            fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // Runs before the members are destroyed, so the copies still running are ended while the
    // scratch folder exists. The identifier is unique to the process, which spares the launchers
    // of other test runs.
    ~LauncherScene() { endRunningCopies(QString::fromStdString(bundleID)); }
    LauncherScene(const LauncherScene&) = delete;
    LauncherScene& operator=(const LauncherScene&) = delete;

    // A signed launcher of the version whose stand-in answers, exits or
    // hangs as `behaviour` says; of the scene's identifier and team unless
    // told otherwise.
    fs::path launcher(const std::string& version, const std::string& behaviour, const std::string& id = {},
        const Credential* signer = nullptr)
    {
        // The counter gives each build its own folder even when version and behaviour repeat, so
        // an earlier bundle is not overwritten. The second build of a scene might be
        // 2.0-answers-2.
        return makeLauncher(scratch / "build" / (version + "-" + behaviour + "-" + std::to_string(++m_builds)),
            m_standIn, m_codesign, signer ? *signer : identity.team, id.empty() ? bundleID : id, version,
            behaviour);
    }

    std::string installedVersion() const { return readFile(launcherPath / "Contents" / "Resources" / "version"); }

    // What the stand-ins noted, one start a line.
    std::vector<std::string> startLines() const
    {
        std::vector<std::string> lines;
        std::istringstream stream(fs::exists(starts) ? readFile(starts) : std::string());
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    // Declared first because the paths, the identity and the server below are built from it; it is
    // also destroyed last, after all that use it.
    TemporaryFolder scratch;
    fs::path applications;
    fs::path launcherPath;
    fs::path temporaryRoot;
    fs::path starts;
    std::string bundleID;
    ShelfIdentity identity;
    ReleaseServer server;

private:
    fs::path m_codesign;
    fs::path m_standIn;
    int m_builds = 0;
    bundles::ScopedEnvironment m_startsVariable;
};

} // namespace pallwick::test
