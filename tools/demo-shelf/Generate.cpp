/*
 * Builds a complete demo shelf on disk, from signing certificates to the catalogs that describe
 * the finished downloads. generate obtains an Identity, then passes each Bundle to make, which
 * lays out the app folder, has it signed by the external codesign program, packs it and returns
 * the archive's size and hash. Those results are kept by archive name and looked up again when the
 * two catalogs are composed. The order is fixed by the data: signing needs the finished folder,
 * packing needs the signature, and the catalogs need the packed bytes. Failures of the helpers
 * here surface as Failure exceptions, which end the run.
 */
#include "DemoShelf.h"

// The certificates are made the same way the signing tests make theirs.
#include "fixtures/SigningFixtures.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <vector>

namespace pallwick::demo {
namespace {

namespace fs = std::filesystem;

// Uses Qt's own file name decoding, the reverse of what QFile does when it opens a file, so a path
// keeps its meaning on the way through Qt.
QString toQString(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

void writeBytes(const fs::path& file, const QByteArray& bytes)
{
    fs::create_directories(file.parent_path());
    // QSaveFile writes to a temporary file and puts it in place only on commit. A failed or short
    // write skips the commit, so an earlier file of that name stays as it was.
    QSaveFile out(toQString(file));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Failure("cannot write " + file.string());
}

// Runs a program directly, without a shell, so paths with spaces need no quoting. Returns only
// when the program ended normally with exit code 0; otherwise the exception carries the command
// and its output.
void run(const QString& program, const QStringList& arguments, const fs::path& folder = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!folder.empty())
        process.setWorkingDirectory(toQString(folder));
    // Merged so that the failure message holds what the program wrote to either stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A program that tries to ask a question reads end of file instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // The -1 removes Qt's default limit of 30 seconds, which packing the large app could exceed. A
    // program that could not be started makes waitForFinished return false and is reported here as
    // well.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        throw Failure((program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAll()) + process.errorString())
                          .toStdString());
}

bool completeIdentity(const fs::path& folder)
{
    // anchor.key is not in the list because it is needed only while the team certificate is being
    // issued. Only the presence of the files is tested, not whether they belong together.
    for (const char* name : { "anchor.pem", "team.pem", "team.key", "team.txt" }) {
        if (!fs::is_regular_file(folder / name))
            return false;
    }
    return true;
}

// What one demo bundle holds and how it is packed.
struct Bundle {
    // Also names the .app folder and the executable inside it, and seeds the icon's colour.
    QString name;
    QString bundleID;
    QString version;
    enum class Packing { zip, image } packing;
    // Bytes of random filler to add; at 0 no filler file is written.
    std::int64_t payload = 0;

    // Serves as file name, as the end of the download link and as the key in generate's map. The
    // version keeps the two Quills apart, as Quill-1.4.zip and Quill-2.0.sqsh.
    QString archiveName() const
    {
        return name + u'-' + version
            + (packing == Packing::zip ? QStringLiteral(".zip") : QStringLiteral(".sqsh"));
    }
};

QByteArray infoPlist(const Bundle& bundle)
{
    // Escaping keeps the XML well formed when a value holds & or <. Passing both values to one arg
    // call fills the places in a single pass, so a "%2" inside a value is not replaced.
    const auto entry = [](const char* key, const QString& value) {
        return QStringLiteral("\t<key>%1</key>\n\t<string>%2</string>\n")
            .arg(QString::fromLatin1(key), value.toHtmlEscaped());
    };
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                  "<plist version=\"1.0\">\n<dict>\n");
    text += entry("CFBundleIdentifier", bundle.bundleID);
    text += entry("CFBundleName", bundle.name);
    text += entry("CFBundleDisplayName", bundle.name);
    text += entry("CFBundleShortVersionString", bundle.version);
    text += entry("CFBundleVersion", bundle.version);
    // Must equal the file name that make gives the program under Contents/MacOS, just as the icon
    // name below must match the file in Resources.
    text += entry("CFBundleExecutable", bundle.name);
    text += entry("CFBundleIconFile", QStringLiteral("Icon.png"));
    text += QStringLiteral("</dict>\n</plist>\n");
    return text.toUtf8();
}

// A rounded tile in the app's colour with a light disc on it.
QByteArray icon(const QString& seed)
{
    // The first digest byte picks the hue, so one name gives one colour, and the icon in a bundle
    // matches the one on the shelf. A byte of 128 gives 180 and 255 gives 358, within the range
    // fromHsv accepts. The cast to quint8 prevents a negative hue where char is signed.
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    const QColor colour = QColor::fromHsv(int(quint8(digest[0])) * 360 / 256, 150, 200);
    constexpr int side = 128;
    constexpr double corner = 28;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // dx and dy measure how far the pixel lies inside a corner zone, and are 0 between the
            // zones. At (0, 0) both are 28, and 1568 exceeds 784, so the pixel stays transparent;
            // at (0, 64) dy is 0 and the sum is exactly 784, so it is painted.
            const double dx = std::max({ corner - x, x - (side - 1 - corner), 0.0 });
            const double dy = std::max({ corner - y, y - (side - 1 - corner), 0.0 });
            if (dx * dx + dy * dy > corner * corner)
                continue;
            // Distance from the centre at (64, 64). The comparison is strict, so on the middle row
            // the disc runs from x = 35 to x = 93.
            const double cx = x - side / 2.0;
            const double cy = y - side / 2.0;
            image.setPixelColor(x, y, cx * cx + cy * cy < 30.0 * 30.0 ? QColor(250, 246, 236) : colour);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Random bytes, so compression cannot shrink the large app.
void writePayload(const fs::path& file, std::int64_t size)
{
    std::ofstream out(file, std::ios::binary);
    // Holds 16384 words of four bytes, so 65536 bytes are written at a time.
    std::vector<quint32> block(16 * 1024);
    // The fixed seed yields the same bytes on each run.
    QRandomGenerator random(20'261'216);
    for (std::int64_t written = 0; written < size;) {
        random.fillRange(block.data(), qsizetype(block.size()));
        // Cuts the last block to what is left. The default 24,000,000 bytes take 366 full blocks
        // and a last one of 13,824 bytes.
        const std::int64_t count = std::min<std::int64_t>(size - written, std::int64_t(block.size() * 4));
        out.write(reinterpret_cast<const char*>(block.data()), count);
        written += count;
    }
    // A stream that failed to open or write stays failed, so one test after the final flush covers
    // the whole loop.
    if (!out.flush())
        throw Failure("cannot write " + file.string());
}

// What the catalog says of an archive: its size and SHA-256, which pins it.
struct Archive {
    std::int64_t size = 0;
    QString sha256;
};

Archive describe(const fs::path& archive)
{
    QFile file(toQString(archive));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file through to its end piece by piece, so a large archive is not held in
    // memory whole.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw Failure("cannot read " + archive.string());
    return Archive { std::int64_t(fs::file_size(archive)), QString::fromLatin1(hash.result().toHex()) };
}

// Builds, signs and packs one bundle; returns what the catalog says of its archive.
Archive make(
    const Bundle& bundle, const GenerateOptions& options, const Identity& identity, const fs::path& work)
{
    const fs::path staging = work / (bundle.name + u'-' + bundle.version).toStdString();
    // A run that stopped halfway leaves its folder behind, and create_symlink below would fail on
    // a link that already exists.
    fs::remove_all(staging);
    const fs::path app = staging / (bundle.name + QStringLiteral(".app")).toStdString();
    const fs::path contents = app / "Contents";
    writeBytes(contents / "Info.plist", infoPlist(bundle));
    const fs::path executable = contents / "MacOS" / bundle.name.toStdString();
    fs::create_directories(executable.parent_path());
    fs::copy_file(options.app, executable, fs::copy_options::overwrite_existing);
    // Sets mode 0755 whatever the source file had, since the copy has to be executable by whoever
    // unpacks it.
    fs::permissions(executable,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    // This also creates the Resources folder, which the link and the payload after it rely on.
    writeBytes(contents / "Resources" / "Icon.png", icon(bundle.name));
    // A link inside the bundle, as real apps have; zip -y and squashfs keep it.
    fs::create_symlink("Icon.png", contents / "Resources" / "AppIcon.png");
    if (bundle.payload > 0)
        writePayload(contents / "Resources" / "Atlas.bin", bundle.payload);

    // Signing has to follow the last change to the folder, because a file added or altered
    // afterwards would not be what was signed.
    run(toQString(options.codesign),
        { toQString(app), QStringLiteral("--key"), toQString(identity.teamKey), QStringLiteral("--cert"),
            toQString(identity.teamCertificate) });

    const fs::path archive = options.out / "apps" / bundle.archiveName().toStdString();
    fs::create_directories(archive.parent_path());
    // zip adds to an archive that already exists, so entries of an earlier run would survive.
    // Removing a file that is not there is no error.
    fs::remove(archive);
    if (bundle.packing == Bundle::Packing::zip) {
        // Runs inside the staging folder with a relative name, so the entries begin at NAME.app
        // and not at the build path. For the same reason options.out must be absolute: a relative
        // archive path would be looked up from the staging folder.
        run(QStringLiteral("zip"),
            { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), toQString(archive),
                toQString(app.filename()) },
            staging);
    } else {
        // Given a single folder, mksquashfs puts its contents at the root of the image, so
        // NAME.app is at the top here too.
        run(QStringLiteral("mksquashfs"),
            { toQString(staging), toQString(archive), QStringLiteral("-quiet"), QStringLiteral("-noappend"),
                QStringLiteral("-all-root"), QStringLiteral("-no-progress") });
    }
    return describe(archive);
}

// Gives the fields shared by the listed apps. Platform and status are defaults that a caller
// changes with insert, which replaces the value of an existing key.
QJsonObject entry(const QString& slug, const QString& name, const QString& summary)
{
    return QJsonObject { { QStringLiteral("slug"), slug }, { QStringLiteral("name"), name },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("platforms"), QJsonArray { QStringLiteral("mac") } },
        { QStringLiteral("status"), QStringLiteral("available") } };
}

QJsonObject downloadable(QJsonObject app, const Bundle& bundle, const Archive& archive, const QUrl& base)
{
    app.insert(QStringLiteral("bundleId"), bundle.bundleID);
    app.insert(QStringLiteral("version"), bundle.version);
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
    app.insert(QStringLiteral("size"), double(archive.size));
    app.insert(QStringLiteral("sha256"), archive.sha256);
    // Resolved as a relative link, so base must end with a slash, which generate sees to.
    app.insert(QStringLiteral("download"),
        base.resolved(QUrl(QStringLiteral("apps/") + bundle.archiveName())).toString());
    return app;
}

} // namespace

Identity Identity::ensure(const fs::path& folder)
{
    if (!completeIdentity(folder)) {
        fs::create_directories(folder);
        // Restricts the folder to its owner before the private keys are written into it.
        fs::permissions(folder, fs::perms::owner_all);
        using namespace std::chrono;
        test::CertificateRequest anchorRequest;
        anchorRequest.name = "Pallwick Demo Anchor";
        anchorRequest.authority = true;
        anchorRequest.validUntil = hours(24 * 3650);
        const test::Credential anchor = test::issue(folder, anchorRequest);
        test::CertificateRequest teamRequest;
        teamRequest.name = "Pallwick Demo Team";
        teamRequest.units = { demoTeam };
        teamRequest.validUntil = hours(24 * 3650);
        // Passing the anchor makes it the issuer, so the team certificate chains to it.
        const test::Credential team = test::issue(folder, teamRequest, &anchor);
        fs::rename(anchor.certificateFile, folder / "anchor.pem");
        fs::rename(anchor.keyFile, folder / "anchor.key");
        fs::rename(team.certificateFile, folder / "team.pem");
        fs::rename(team.keyFile, folder / "team.key");
        // On a first run this is the last of the files completeIdentity looks for, so a run that
        // stops earlier is started afresh by the next call.
        writeBytes(folder / "team.txt", QByteArray(demoTeam) + '\n');
    }
    // Read back even when just written, so new and existing folders take the same path; trimmed
    // drops the newline.
    QFile teamFile(toQString(folder / "team.txt"));
    if (!teamFile.open(QIODevice::ReadOnly))
        throw Failure("cannot read " + (folder / "team.txt").string());
    return Identity { folder / "anchor.pem", folder / "team.pem", folder / "team.key",
        QString::fromUtf8(teamFile.readAll()).trimmed() };
}

void generate(const GenerateOptions& options)
{
    const Identity identity
        = Identity::ensure(options.identity ? *options.identity : options.out / "identity");
    const fs::path work = options.out / ".build";
    fs::create_directories(work);
    // Without the slash, resolving a relative link would replace the last part of the path:
    // "/shelf" with "apps/x.zip" gives "/apps/x.zip", while "/shelf/" gives "/shelf/apps/x.zip".
    QUrl base = options.base;
    if (!base.path().endsWith(u'/'))
        base.setPath(base.path() + u'/');

    const Bundle tally { QStringLiteral("Tally"), QStringLiteral("com.pallwick.demo.tally"),
        QStringLiteral("1.2.0"), Bundle::Packing::zip };
    // Shares its bundle identifier with the newer Quill below but differs in version and packing,
    // so the two catalogs describe one app before and after an update.
    const Bundle oldQuill { QStringLiteral("Quill"), QStringLiteral("com.pallwick.demo.quill"),
        QStringLiteral("1.4"), Bundle::Packing::zip };
    const Bundle quill { QStringLiteral("Quill"), QStringLiteral("com.pallwick.demo.quill"),
        QStringLiteral("2.0"), Bundle::Packing::image };
    const Bundle ledger { QStringLiteral("Ledger"), QStringLiteral("com.pallwick.demo.ledger"),
        QStringLiteral("3.1"), Bundle::Packing::image, options.largeSize };
    const Bundle orrery { QStringLiteral("Orrery"), QStringLiteral("com.pallwick.demo.orrery"),
        QStringLiteral("1.0"), Bundle::Packing::zip };

    // A bundle used in shelf must also be in the list below: operator[] answers an unknown name
    // with an empty Archive of size 0 instead of failing.
    std::map<QString, Archive> archives;
    for (const Bundle* bundle : { &tally, &oldQuill, &quill, &ledger, &orrery })
        archives[bundle->archiveName()] = make(*bundle, options, identity, work);

    // Writes the icon file as well as adding its link. It runs once for each catalog, and the
    // second pass writes the same picture because the name is the seed.
    const auto withIcon = [&](QJsonObject app) {
        const QString slug = app.value(QStringLiteral("slug")).toString();
        writeBytes(options.out / "icons" / (slug + QStringLiteral(".png")).toStdString(),
            icon(app.value("name").toString()));
        app.insert(QStringLiteral("icon"),
            base.resolved(QUrl(QStringLiteral("icons/") + slug + QStringLiteral(".png"))).toString());
        app.insert(QStringLiteral("page"), QStringLiteral("https://pallwick.example/") + slug);
        return app;
    };
    // Composes one full catalog. Only Quill's bundle and release date vary between the calls; the
    // other entries come out the same.
    const auto shelf = [&](const Bundle& quillBundle, const QString& quillDate) {
        QJsonObject tallyEntry = downloadable(
            entry("tally", "Tally", "Counts the things you count."), tally, archives[tally.archiveName()], base);
        tallyEntry.insert("kind", "Utility");
        tallyEntry.insert("tagline", "A counter that stays out of the way");
        tallyEntry.insert("minimumMacOS", "5.0");
        tallyEntry.insert("notes", QJsonArray { "Counts faster.", "Remembers the last count." });
        tallyEntry.insert("releasedAt", "2026-11-30");

        QJsonObject quillEntry
            = downloadable(entry("quill", "Quill", "Writes letters that look handwritten."), quillBundle,
                archives[quillBundle.archiveName()], base);
        quillEntry.insert("kind", "Writing");
        quillEntry.insert("minimumMacOS", "5.0");
        quillEntry.insert("notes", QJsonArray { "Steadier nibs.", "Ink that dries faster." });
        quillEntry.insert("releasedAt", quillDate);

        QJsonObject ledgerEntry = downloadable(entry("ledger", "Ledger", "A plain ledger for plain books."),
            ledger, archives[ledger.archiveName()], base);
        ledgerEntry.insert("kind", "Finance");
        ledgerEntry.insert(
            "notes", QJsonArray { "Carries a whole year of sample books, so it is a big download." });
        ledgerEntry.insert("releasedAt", "2026-10-02");

        QJsonObject orreryEntry = downloadable(entry("orrery", "Orrery", "The planets, wound by hand."),
            orrery, archives[orrery.archiveName()], base);
        orreryEntry.insert("kind", "Science");
        orreryEntry.insert("minimumMacOS", "99.0");
        orreryEntry.insert("releasedAt", "2026-12-01");

        // Never passes through downloadable, so it has no version, size, hash or download link;
        // its status replaces the default.
        QJsonObject postcard = entry("postcard", "Postcard", "Send a picture with a line on it.");
        postcard.insert("status", "soon");
        postcard.insert("bundleId", "com.pallwick.demo.postcard");

        // Keeps the default status "available" although it has no download link.
        QJsonObject atlas = entry("atlas", "Atlas", "Maps of the places you have been.");
        atlas.insert("kind", "Travel");
        atlas.insert("bundleId", "com.pallwick.demo.atlas");

        // Replaces the default platform and is left out of withIcon below, so it has neither an
        // icon nor a page.
        QJsonObject pocket = entry("pocket", "Pocket Tally", "Only for phones, so not listed here.");
        pocket.insert("platforms", QJsonArray { "ios" });
        pocket.insert("bundleId", "com.pallwick.demo.pocket");

        return QJsonObject {
            { QStringLiteral("generatedAt"), QStringLiteral("2026-12-16T00:00:00Z") },
            { QStringLiteral("apps"),
                QJsonArray { withIcon(tallyEntry), withIcon(quillEntry), withIcon(ledgerEntry),
                    withIcon(orreryEntry), withIcon(postcard), withIcon(atlas), pocket } },
        };
    };
    writeBytes(
        options.out / "catalog.json", QJsonDocument(shelf(quill, QStringLiteral("2026-12-10"))).toJson());
    writeBytes(options.out / "catalog-previous.json",
        QJsonDocument(shelf(oldQuill, QStringLiteral("2026-06-01"))).toJson());
    // Reached only on success. After an exception the build folder stays, which is why make clears
    // its own part of it first.
    fs::remove_all(work);
}

} // namespace pallwick::demo
