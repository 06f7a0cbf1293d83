#include "install/InstallPipeline.h"

#include "base/CancellationError.h"
#include "catalog/Version.h"
#include "install/ArchiveCheck.h"
#include "install/ArchiveOpening.h"
#include "install/BundleChecks.h"
#include "install/CodeVerifying.h"
#include "install/Downloading.h"
#include "install/FileSystem.h"
#include "install/InstallError.h"
#include "install/KeptCopies.h"
#include "install/SigningPolicy.h"
#include "workspace/RunningApps.h"
#include "workspace/Workspace.h"

#include <QUuid>

#include <limits>
#include <optional>

namespace pallwick {
namespace {

const QByteArray zipSignature("PK\x03\x04", 4);

void throwIfStopped(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

// A failure while the archive is listed, expanded or attached.
[[noreturn]] void rethrowOpening(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    throw InstallError(InstallError::isOutOfSpace(error) ? InstallError::diskFull : InstallError::couldNotOpen);
}

// Runs one step, turning whatever it throws into the given mapping.
template<typename Step>
auto mapped(InstallError otherwise, Step&& step)
{
    try {
        return step();
    } catch (...) {
        InstallError::rethrowFrom(std::current_exception(), otherwise);
    }
}

template<typename Step>
auto opening(Step&& step)
{
    try {
        return step();
    } catch (...) {
        rethrowOpening(std::current_exception());
    }
}

// A genuine, signed older build is still not what an update promises: the
// staged copy may be neither older than the copy it replaces nor older than
// the version the catalog states. A copy naming no version cannot show that
// it is not older, so it is refused once there is a version to compare with.
bool isOlderThanPromised(const std::filesystem::path& staged, const std::optional<std::filesystem::path>& existing,
                         const InstallRequest& request, const FileSystem& files)
{
    std::optional<QString> installed;
    if (existing)
        installed = BundleChecks::version(*existing, files);
    if (!installed && request.replacing)
        installed = request.replacing->version;

    std::optional<Version> floor;
    for (const std::optional<QString>& text : {installed, request.version}) {
        const std::optional<Version> version = text ? Version::parse(*text) : std::nullopt;
        if (version && (!floor || *floor < *version))
            floor = version;
    }
    if (!floor)
        return false;
    const std::optional<QString> text = BundleChecks::version(staged, files);
    const std::optional<Version> version = text ? Version::parse(*text) : std::nullopt;
    return !version || *version < *floor;
}

} // namespace

// The resources one run has made and clean-up must undo, whatever way the
// run ended.
struct InstallPipeline::Job {
    std::optional<Mount> mount;
    std::optional<std::filesystem::path> staging;
};

const char* caseName(InstallPhase::Kind kind)
{
    switch (kind) {
    case InstallPhase::Kind::downloading:
        return "downloading";
    case InstallPhase::Kind::waiting:
        return "waiting";
    case InstallPhase::Kind::opening:
        return "opening";
    case InstallPhase::Kind::checking:
        return "checking";
    case InstallPhase::Kind::waitingToQuit:
        return "waitingToQuit";
    case InstallPhase::Kind::installing:
        return "installing";
    }
    return "unknown";
}

InstallPipeline::InstallPipeline(Collaborators collaborators, URLPolicy policy, InstallLocations locations,
                                 std::filesystem::path temporaryRoot, QString expectedTeam,
                                 std::chrono::milliseconds quitTimeout)
    : m_parts(std::move(collaborators))
    , m_policy(std::move(policy))
    , m_locations(std::move(locations))
    , m_temporaryRoot(std::move(temporaryRoot))
    , m_expectedTeam(std::move(expectedTeam))
    , m_quitTimeout(quitTimeout)
{
}

std::filesystem::path InstallPipeline::run(const InstallRequest& request, const Report& report,
                                           const ConfirmQuit& confirmQuit, std::stop_token stop) const
{
    try {
        m_policy.checkDownload(request.download);
    } catch (const URLPolicy::Refusal&) {
        throw InstallError(InstallError::untrustedLink);
    }

    if (request.expectedSize && *request.expectedSize > 0) {
        // Room for the archive, its expansion and the staged copy. A size so
        // large that three times it does not fit cannot fit on any disk.
        const std::int64_t size = *request.expectedSize;
        const std::optional<std::int64_t> available = m_parts.files.availableCapacity(m_temporaryRoot);
        const bool beyondAnyDisk = size > std::numeric_limits<std::int64_t>::max() / 3;
        if (available && (beyondAnyDisk || *available < size * 3))
            throw InstallError(InstallError::diskFull);
    }

    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::filesystem::path work = m_temporaryRoot / name.toStdString();
    const std::filesystem::path mountRoot = work / "mnt";
    Job job;

    try {
        m_parts.files.createDirectory(work);
    } catch (...) {
        // The work folder is never in Applications, so a permission error
        // here (a temporary root that fails its privacy check included) must
        // not say that Applications could not be written.
        throw InstallError(InstallError::isOutOfSpace(std::current_exception()) ? InstallError::diskFull
                                                                                : InstallError::copyFailed);
    }

    std::exception_ptr failure;
    std::filesystem::path installed;
    try {
        installed = place(request, work, mountRoot, job, report, confirmQuit, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    cleanUp(work, mountRoot, job);
    if (failure)
        std::rethrow_exception(failure);
    return installed;
}

std::filesystem::path InstallPipeline::place(const InstallRequest& request, const std::filesystem::path& work,
                                             const std::filesystem::path& mountRoot, Job& job, const Report& report,
                                             const ConfirmQuit& confirmQuit, std::stop_token stop) const
{
    FileSystem& files = m_parts.files;

    report(InstallPhase::downloading(0, request.expectedSize));
    const std::filesystem::path archive = work / "download";
    const Downloading::Result downloaded = mapped(InstallError::downloadFailed, [&] {
        return m_parts.downloader.download(
            request.download, archive, request.expectedSize,
            [this](const QUrl& target) {
                try {
                    m_policy.checkDownload(target);
                    return true;
                } catch (const URLPolicy::Refusal&) {
                    return false;
                }
            },
            [&](qint64 received, std::optional<qint64> total) {
                report(InstallPhase::downloading(received, total ? total : request.expectedSize));
            },
            stop, request.sha256.has_value());
    });

    throwIfStopped(stop);
    // Before anything of it is opened: a pinned archive is exactly the one the maker published.
    if (request.sha256 && downloaded.sha256 != request.sha256)
        throw InstallError(InstallError::archiveMismatch);
    if (request.checkArchive)
        request.checkArchive(archive);
    report(InstallPhase::opening());

    std::filesystem::path searchRoot;
    // A zip is expanded straight into the staging folder beside the
    // destination: what it holds is already a copy of our own, so the app is
    // checked and swapped in where it lies, never copied a second time.
    if (files.readPrefix(archive, 4) == zipSignature) {
        const QStringList names = opening([&] { return m_parts.archives.listZip(archive); });
        ArchiveCheck::check(names);
        const std::filesystem::path near
            = request.replacing ? request.replacing->url.parent_path() : m_locations.directory(files);
        job.staging = mapped(InstallError::notWritable, [&] { return files.stagingDirectory(near); });
        opening([&] { m_parts.archives.unzip(archive, *job.staging); });
        searchRoot = *job.staging;
    } else {
        opening([&] { files.createDirectory(mountRoot); });
        job.mount = opening([&] { return m_parts.archives.attach(archive, mountRoot); });
        searchRoot = job.mount->point;
    }

    throwIfStopped(stop);
    return settle(request, searchRoot, job, report, confirmQuit, stop, false);
}

std::filesystem::path InstallPipeline::settle(const InstallRequest& request, const std::filesystem::path& searchRoot,
                                              Job& job, const Report& report, const ConfirmQuit& confirmQuit,
                                              std::stop_token stop, bool goingBack) const
{
    FileSystem& files = m_parts.files;
    // A zip was expanded straight into the staging folder; anything else is copied there.
    const bool expandedInStaging = job.staging.has_value();
    report(InstallPhase::checking());

    // A kept copy that fails a check is refused as a whole, in words of its own.
    const auto checked = [goingBack](auto&& step) {
        if (!goingBack)
            return step();
        try {
            return step();
        } catch (const InstallError& error) {
            switch (error.kind()) {
            case InstallError::appNotFound:
            case InstallError::wrongApp:
            case InstallError::moreThanOneApp:
            case InstallError::unsafeContents:
            case InstallError::signatureInvalid:
            case InstallError::wrongTeam:
            case InstallError::couldNotOpen:
                throw InstallError(InstallError::keptCopyRefused);
            default:
                throw;
            }
        }
    };

    const std::filesystem::path app = checked([&] {
        const std::filesystem::path found = BundleChecks::findApp(request.bundleID, searchRoot, files);
        BundleChecks::scan(found, files);
        return found;
    });

    std::optional<std::filesystem::path> existing;
    if (request.replacing)
        existing = request.replacing->url;
    std::filesystem::path destination;
    if (!existing) {
        destination = m_locations.directory(files) / app.filename();
        if (files.exists(destination) || files.isSymlink(destination)) {
            if (files.isSymlink(destination) || BundleChecks::bundleID(destination, files) != request.bundleID)
                throw InstallError(InstallError::nameTaken);
            // The same app is already there: this run updates it.
            existing = destination;
        }
    } else {
        destination = *existing;
        if (!files.isWritable(destination.parent_path()))
            throw InstallError(InstallError::notWritable);
    }

    // The destination's folder is the one the zip was expanded beside: an
    // update's own folder, or the Applications folder a fresh install goes to.
    std::filesystem::path staged = app;
    if (!expandedInStaging) {
        job.staging = mapped(
            InstallError::notWritable, [&] { return files.stagingDirectory(destination.parent_path()); });
        staged = *job.staging / app.filename();
        mapped(InstallError::copyFailed, [&] { files.copy(app, staged); });
    }

    // The image is not needed any more; free it before the long checks.
    if (job.mount && m_parts.archives.detach(*job.mount))
        job.mount.reset();

    throwIfStopped(stop);

    checked([&] {
        BundleChecks::scan(staged, files);
        if (BundleChecks::bundleID(staged, files) != request.bundleID)
            throw InstallError(InstallError::wrongApp);
        // Going back is older on purpose.
        if (!goingBack && isOlderThanPromised(staged, existing, request, files))
            throw InstallError(InstallError::wrongApp);
        CodeSignature signature;
        try {
            signature = m_parts.verifier.verify(staged, m_expectedTeam);
        } catch (...) {
            throw InstallError(InstallError::signatureInvalid);
        }
        SigningPolicy::check(signature, m_expectedTeam);
    });

    throwIfStopped(stop);

    bool quit = false;
    if (existing && m_parts.running.isRunning(request.bundleID)) {
        report(InstallPhase::waitingToQuit());
        if (!confirmQuit())
            throw InstallError(InstallError::declined);
        if (!m_parts.running.quit(request.bundleID, m_quitTimeout))
            throw InstallError(InstallError::didNotQuit);
        quit = true;
    }

    report(InstallPhase::installing());
    // The replaced copy waits in the staging folder (same volume, so the swap
    // stays one rename) until it is moved in among the kept copies.
    std::optional<std::filesystem::path> replaced;
    if (existing && !request.keepReplacedAt && m_parts.kept) {
        try {
            files.createDirectory(*job.staging / "replaced");
            replaced = *job.staging / "replaced" / destination.filename();
        } catch (...) {
            // Not kept then; the update goes ahead all the same.
        }
    }
    mapped(InstallError::copyFailed, [&] {
        // On disk before it is swapped in, so a power cut right after cannot
        // leave a torn app in its place.
        files.sync(staged);
        if (existing && request.keepReplacedAt)
            files.replaceItemKeeping(destination, staged, *request.keepReplacedAt);
        else if (replaced)
            files.replaceItemKeeping(destination, staged, *replaced);
        else if (existing)
            files.replaceItem(destination, staged);
        else
            files.move(staged, destination);
    });

    if (m_parts.registerApp)
        m_parts.registerApp(destination, request.icon);

    if (quit) {
        try {
            m_parts.workspace.open(destination);
        } catch (...) {
            // The update itself succeeded; the user can open the app.
        }
    }
    // Last, so the app is open again while its old copy moves in, which
    // takes a copy where the kept copies are on another disk.
    if (replaced) {
        try {
            m_parts.kept->keep(request.bundleID, *replaced);
        } catch (...) {
            // The swap has happened; a copy that cannot be kept goes with the
            // staging folder.
        }
    }
    return destination;
}

std::filesystem::path InstallPipeline::goBack(const InstallRequest& request, const Report& report,
                                              const ConfirmQuit& confirmQuit, std::stop_token stop) const
{
    const std::optional<std::filesystem::path> kept
        = m_parts.kept && request.replacing ? m_parts.kept->copy(request.bundleID) : std::nullopt;
    if (!kept)
        throw InstallError(InstallError::nothingKept);

    Job job;
    std::exception_ptr failure;
    std::filesystem::path placed;
    try {
        placed = settle(request, kept->parent_path(), job, report, confirmQuit, stop, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (job.staging)
        m_parts.files.remove(*job.staging);
    if (failure)
        std::rethrow_exception(failure);
    return placed;
}

void InstallPipeline::cleanUp(const std::filesystem::path& work, const std::filesystem::path& mountRoot,
                              Job& job) const
{
    bool detached = true;
    if (job.mount)
        detached = m_parts.archives.detach(*job.mount);
    const bool leftoversDetached = detachLeftovers(mountRoot, work / "download");
    if (job.staging)
        m_parts.files.remove(*job.staging);

    if (detached && leftoversDetached) {
        m_parts.files.remove(work);
        return;
    }
    // An image still hangs on the mount root: keep that folder for the next
    // start's sweep, and nothing else.
    std::vector<std::filesystem::path> entries;
    try {
        entries = m_parts.files.list(work);
    } catch (...) {
    }
    for (const std::filesystem::path& entry : entries) {
        if (entry.filename() != mountRoot.filename())
            m_parts.files.remove(entry);
    }
}

bool InstallPipeline::detachLeftovers(const std::filesystem::path& folder, const std::filesystem::path& image) const
{
    std::vector<std::filesystem::path> entries;
    try {
        entries = m_parts.files.list(folder);
    } catch (...) {
    }
    bool allDetached = true;
    for (const std::filesystem::path& entry : entries) {
        if (m_parts.files.isSymlink(entry))
            continue;
        if (!m_parts.archives.detach(Mount{entry, std::nullopt, image}))
            allDetached = false;
    }
    return allDetached;
}

void InstallPipeline::sweep() const
{
    std::vector<std::filesystem::path> entries;
    try {
        entries = m_parts.files.list(m_temporaryRoot);
    } catch (...) {
    }
    for (const std::filesystem::path& entry : entries) {
        if (m_parts.files.isSymlink(entry))
            continue;
        if (detachLeftovers(entry / "mnt", entry / "download"))
            m_parts.files.remove(entry);
    }
    // Where the temporary root is on another volume, staging folders sit
    // beside the apps they were for.
    m_parts.files.removeStaleStaging(m_locations.primary);
    m_parts.files.removeStaleStaging(m_locations.fallback);
}

} // namespace pallwick
