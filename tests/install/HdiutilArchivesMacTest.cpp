/*
 * Checks how HdiutilArchives reads hdiutil's property lists and how it drives the command line
 * tools. The first half feeds the static functions with generated lists: cleaning up paths,
 * picking the whole-disk device, finding a mount inside a root, and looking a mount up among the
 * attached images. The second half runs real processes, but hdiutil and ditto are a shell script
 * that logs its arguments and plays back prepared answers by verb and call number. A recorder
 * takes the place of waiting and logging, so the retry sequence of detach can be compared call by
 * call and pause by pause. Answers must be written before the archives object runs the tool, and
 * the calls are read afterwards.
 */
#include "install/HdiutilArchivesMac.h"

#include "install/ShellError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <syslog.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace pallwick;
using namespace std::chrono_literals;

using Lookup = SystemArchives::Lookup;

namespace {

QString text(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// One system entity of hdiutil's property lists.
struct Entity {
    // An empty string in either field leaves its key out of the XML. A whole-disk entry, for
    // instance, has a device and no mount point.
    QString device;
    QString mountPoint;
};

// The values go into the XML unescaped, so device names and paths used in these tests must not
// contain characters such as & or <.
QString entitiesXml(const std::vector<Entity>& entities)
{
    QString xml = QStringLiteral("<key>system-entities</key><array>");
    for (const Entity& entity : entities) {
        xml += QStringLiteral("<dict><key>content-hint</key><string>Apple_HFS</string>");
        if (!entity.device.isEmpty())
            xml += QStringLiteral("<key>dev-entry</key><string>%1</string>").arg(entity.device);
        if (!entity.mountPoint.isEmpty())
            xml += QStringLiteral("<key>mount-point</key><string>%1</string>").arg(entity.mountPoint);
        xml += QStringLiteral("<key>potentially-mountable</key><true/></dict>");
    }
    return xml + QStringLiteral("</array>");
}

// Takes any body, so tests can also build lists that are well-formed XML but have the wrong
// structure.
QByteArray propertyList(const QString& body)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">")
        + body + QStringLiteral("</plist>\n"))
        .toUtf8();
}

// The attach output has its entities directly in the top dictionary, whereas the info output nests
// them inside each image.
QByteArray attachPlist(const std::vector<Entity>& entities)
{
    return propertyList(QStringLiteral("<dict>") + entitiesXml(entities) + QStringLiteral("</dict>"));
}

struct ListedImage {
    // Empty means that the image's dictionary has no image-path key at all.
    QString imagePath;
    std::vector<Entity> entities;
};

// With no images this still writes an empty array. That must be read as "nothing attached", which
// differs from a list whose images key is missing.
QByteArray infoPlist(const std::vector<ListedImage>& images)
{
    QString body = QStringLiteral("<dict><key>framework</key><string>671</string><key>images</key><array>");
    for (const ListedImage& image : images) {
        body += QStringLiteral("<dict>");
        if (!image.imagePath.isEmpty())
            body += QStringLiteral("<key>image-path</key><string>%1</string>").arg(image.imagePath);
        body += entitiesXml(image.entities) + QStringLiteral("</dict>");
    }
    return propertyList(body + QStringLiteral("</array></dict>"));
}

// --- canonical ---------------------------------------------------------------

struct CanonicalCase {
    const char* name;
    QString path;
    QString expected;

    friend void PrintTo(const CanonicalCase& row, std::ostream* stream) { *stream << row.name; }
};

class HdiutilCanonicalTest : public ::testing::TestWithParam<CanonicalCase> { };

// Paths from callers and from hdiutil are compared in this form. Dots have to be resolved before
// the prefix is judged: "/Users/../tmp/y" becomes "/tmp/y" and only then "/private/tmp/y". The
// prefix is added at the start alone, so "/tmp/var/x" gains a single "/private".
TEST_P(HdiutilCanonicalTest, GivesTheFormHdiutilReports)
{
    EXPECT_EQ(HdiutilArchives::canonical(GetParam().path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, HdiutilCanonicalTest,
    ::testing::Values(CanonicalCase{"varFolder", "/var/folders/x/", "/private/var/folders/x"},
        CanonicalCase{"root", "/", "/"}, CanonicalCase{"tmpWithSlash", "/tmp/x/", "/private/tmp/x"},
        CanonicalCase{"alreadyPrivate", "/private/tmp/x", "/private/tmp/x"},
        CanonicalCase{"etc", "/etc/hosts", "/private/etc/hosts"},
        CanonicalCase{"dots", "/Volumes/./Tally/../Other/", "/Volumes/Other"},
        CanonicalCase{"dotsIntoTmp", "/Users/../tmp/y", "/private/tmp/y"},
        CanonicalCase{"doubleSlashes", "/Volumes//Tally//", "/Volumes/Tally"},
        // "/var/" must be a whole component.
        CanonicalCase{"lookalikePrefix", "/variable/x", "/variable/x"},
        CanonicalCase{"privateOnlyOnce", "/tmp/var/x", "/private/tmp/var/x"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- wholeDisk ---------------------------------------------------------------

struct WholeDiskCase {
    const char* name;
    // Raw variants instead of Entity, so that a row can hold a device of the wrong type or none at
    // all.
    QVariantList entities;
    std::optional<QString> expected;

    friend void PrintTo(const WholeDiskCase& row, std::ostream* stream) { *stream << row.name; }
};

class HdiutilWholeDiskTest : public ::testing::TestWithParam<WholeDiskCase> { };

// Takes a variant and not a string, which lets one row pass the number 4 as a device.
QVariantMap entity(const QVariant& device)
{
    return QVariantMap{{QStringLiteral("dev-entry"), device}};
}

TEST_P(HdiutilWholeDiskTest, FindsTheWholeDiskDevice)
{
    EXPECT_EQ(HdiutilArchives::wholeDisk(GetParam().entities), GetParam().expected);
}

// A whole disk is "/dev/disk" followed by digits and nothing else, so "disk5s1" and "disk1a" do
// not qualify. The first match in list order wins, not the lowest number: disk12 is chosen ahead
// of disk3. An entry whose device is not text is passed over and the search goes on.
INSTANTIATE_TEST_SUITE_P(Entities, HdiutilWholeDiskTest,
    ::testing::Values(WholeDiskCase{"sliceThenWhole", {entity("/dev/disk5s1"), entity("/dev/disk5")},
                          QStringLiteral("/dev/disk5")},
        WholeDiskCase{
            "firstWholeDisk", {entity("/dev/disk12"), entity("/dev/disk3")}, QStringLiteral("/dev/disk12")},
        WholeDiskCase{"onlySlices", {entity("/dev/disk4s1"), entity("/dev/disk4s2")}, std::nullopt},
        WholeDiskCase{"noNumber", {entity("/dev/disk")}, std::nullopt},
        WholeDiskCase{"notDigits", {entity("/dev/diskX"), entity("/dev/disk1a")}, std::nullopt},
        WholeDiskCase{"otherDevice", {entity("/dev/rdisk4"), entity("/dev/sda")}, std::nullopt},
        WholeDiskCase{"deviceNotText", {entity(4), entity("/dev/disk9")}, QStringLiteral("/dev/disk9")},
        WholeDiskCase{
            "noDeviceEntry", {QVariantMap{{QStringLiteral("mount-point"), "/Volumes/x"}}}, std::nullopt},
        WholeDiskCase{"noEntities", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- mount(fromAttachPlist:under:) ------------------------------------------

struct AttachOutputCase {
    const char* name;
    QByteArray output;
    // The folder the mount point must lie inside, as a caller would pass it and not necessarily in
    // canonical form.
    std::filesystem::path root;
    std::optional<Mount> expected;

    friend void PrintTo(const AttachOutputCase& row, std::ostream* stream) { *stream << row.name; }
};

class HdiutilAttachOutputTest : public ::testing::TestWithParam<AttachOutputCase> { };

// An empty expected value means that the output names no mount below the root, or cannot be read
// as an attach answer.
TEST_P(HdiutilAttachOutputTest, FindsTheMountInsideTheRoot)
{
    EXPECT_EQ(HdiutilArchives::mount(GetParam().output, GetParam().root), GetParam().expected);
}

// A fixture that cannot be opened gives empty bytes. Those yield no mount, so the binary case
// fails visibly instead of passing by accident.
QByteArray readFixture(const char* name)
{
    QFile file(QStringLiteral(PALLWICK_TEST_DATA "/archives/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The image stays unset because the attach output is all that is parsed here; the attach test
// further down expects it to be filled in.
Mount mounted(const char* point, std::optional<QString> device)
{
    return Mount{.point = point, .device = std::move(device), .image = std::nullopt};
}

// Being inside is judged by path components after cleaning up. "/tmp/w/mounts/x" only shares its
// first letters with "/tmp/w/m", and "/tmp/w/m/../elsewhere" is really "/tmp/w/elsewhere", so both
// are refused, as is the root itself. The point is returned as hdiutil wrote it, with or without
// "/private". A missing whole disk leaves the device empty but keeps the mount. One entity that is
// not a dictionary makes the whole list unusable, even when a good one follows it.
INSTANTIATE_TEST_SUITE_P(Outputs, HdiutilAttachOutputTest,
    ::testing::Values(AttachOutputCase{"pointInsideRoot",
                          attachPlist({{"/dev/disk5", ""}, {"/dev/disk5s1", "/private/tmp/w/m/dmg.1"}}),
                          "/private/tmp/w/m", mounted("/private/tmp/w/m/dmg.1", "/dev/disk5")},
        // The root as given and the point as hdiutil reports it differ by /private.
        AttachOutputCase{"rootWithoutPrivate",
            attachPlist({{"/dev/disk5s1", "/private/tmp/w/m/dmg.1"}, {"/dev/disk5", ""}}), "/tmp/w/m/",
            mounted("/private/tmp/w/m/dmg.1", "/dev/disk5")},
        AttachOutputCase{"noWholeDisk", attachPlist({{"/dev/disk5s1", "/private/tmp/w/m/dmg.1"}}), "/tmp/w/m",
            mounted("/private/tmp/w/m/dmg.1", std::nullopt)},
        AttachOutputCase{"secondEntityInside",
            attachPlist({{"/dev/disk5s1", "/Volumes/Tally"}, {"/dev/disk5s2", "/tmp/w/m/dmg.2"}}), "/tmp/w/m",
            mounted("/tmp/w/m/dmg.2", std::nullopt)},
        AttachOutputCase{"binary", readFixture("attach-binary.plist"), "/tmp/pallwick-work/mounts",
            mounted("/private/tmp/pallwick-work/mounts/dmg.Q7x2Lk", "/dev/disk7")},
        AttachOutputCase{"underVolumes",
            attachPlist({{"/dev/disk5", ""}, {"/dev/disk5s1", "/Volumes/Tally"}}), "/tmp/w/m", std::nullopt},
        AttachOutputCase{
            "theRootItself", attachPlist({{"/dev/disk5s1", "/tmp/w/m"}}), "/tmp/w/m", std::nullopt},
        AttachOutputCase{"siblingSharingAPrefix", attachPlist({{"/dev/disk5s1", "/tmp/w/mounts/x"}}),
            "/tmp/w/m", std::nullopt},
        AttachOutputCase{"climbingOut", attachPlist({{"/dev/disk5s1", "/tmp/w/m/../elsewhere"}}), "/tmp/w/m",
            std::nullopt},
        AttachOutputCase{"noMountPoint", attachPlist({{"/dev/disk5", ""}}), "/tmp/w/m", std::nullopt},
        AttachOutputCase{"mountPointNotText",
            propertyList("<dict><key>system-entities</key><array><dict><key>mount-point</key>"
                         "<integer>3</integer></dict></array></dict>"),
            "/tmp/w/m", std::nullopt},
        AttachOutputCase{"entityNotADictionary",
            propertyList("<dict><key>system-entities</key><array><string>x</string><dict>"
                         "<key>mount-point</key><string>/tmp/w/m/dmg.1</string></dict></array></dict>"),
            "/tmp/w/m", std::nullopt},
        AttachOutputCase{"entitiesMissing", propertyList("<dict><key>images</key><array/></dict>"),
            "/tmp/w/m", std::nullopt},
        AttachOutputCase{"notADictionary", propertyList("<array/>"), "/tmp/w/m", std::nullopt},
        AttachOutputCase{"notAPropertyList", "hdiutil: attach failed - no mountable file systems\n",
            "/tmp/w/m", std::nullopt},
        AttachOutputCase{"empty", "", "/tmp/w/m", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- find --------------------------------------------------------------------

struct InfoOutputCase {
    const char* name;
    Mount mount;
    QByteArray output;
    // Three outcomes are told apart: attached with a device, not attached, and a list that could
    // not be read.
    Lookup expected;

    friend void PrintTo(const InfoOutputCase& row, std::ostream* stream) { *stream << row.name; }
};

class HdiutilInfoOutputTest : public ::testing::TestWithParam<InfoOutputCase> { };

TEST_P(HdiutilInfoOutputTest, LooksTheMountUp)
{
    EXPECT_EQ(HdiutilArchives::find(GetParam().mount, GetParam().output), GetParam().expected);
}

// The point is written with "/private" and the image without it, so rows matching either one also
// depend on paths being brought to the same form.
const Mount tally{.point = "/private/tmp/w/m/dmg.1", .device = "/dev/disk4", .image = "/tmp/w/Tally.dmg"};
// The point here is a folder under which an image would be mounted and not a mount point itself,
// so only the image path can find it.
const Mount byRoot{.point = "/tmp/w/m", .device = std::nullopt, .image = "/tmp/w/Tally.dmg"};
// Kept apart from notAttached because detach reacts differently: an unreadable list makes it try
// the mount point, while notAttached counts as already done.
const Lookup unreadable{.kind = Lookup::unreadable, .device = {}};
const Lookup notAttached{.kind = Lookup::notAttached, .device = {}};

Lookup attachedAs(const char* device)
{
    return Lookup{.kind = Lookup::attached, .device = device};
}

// An image matches by its path or by the mount point of one of its entities, and its whole disk is
// the answer. In the row where the match is skipped, Tally.dmg matches by path but lists only the
// slice disk4s1, so the search moves on to the second image, whose mount point matches, and gives
// disk5. If no match has a whole disk, the result is notAttached. A non-dictionary among the
// images makes the list unreadable, whereas non-dictionaries among one image's entities merely
// leave it without a device.
INSTANTIATE_TEST_SUITE_P(Outputs, HdiutilInfoOutputTest,
    ::testing::Values(
        InfoOutputCase{"byImagePath", tally,
            infoPlist({{"/private/tmp/w/Tally.dmg", {{"/dev/disk4", ""}, {"/dev/disk4s1", "/Volumes/T"}}}}),
            attachedAs("/dev/disk4")},
        InfoOutputCase{"byMountPoint", tally,
            infoPlist({{"/elsewhere/Other.dmg", {{"/dev/disk6", ""}}},
                {"/elsewhere/Copy.dmg", {{"/dev/disk7s1", "/tmp/w/m/dmg.1/"}, {"/dev/disk7", ""}}}}),
            attachedAs("/dev/disk7")},
        InfoOutputCase{"byImageWhenMountedElsewhere", byRoot,
            infoPlist({{"/tmp/w/Tally.dmg", {{"/dev/disk9s1", "/Volumes/Tally"}, {"/dev/disk9", ""}}}}),
            attachedAs("/dev/disk9")},
        InfoOutputCase{"matchWithoutWholeDiskIsSkipped", tally,
            infoPlist({{"/tmp/w/Tally.dmg", {{"/dev/disk4s1", "/Volumes/T"}}},
                {"/x/Other.dmg", {{"/dev/disk5", ""}, {"", "/private/tmp/w/m/dmg.1"}}}}),
            attachedAs("/dev/disk5")},
        InfoOutputCase{"onlyMatchHasNoWholeDisk", tally,
            infoPlist({{"/tmp/w/Tally.dmg", {{"/dev/disk4s1", ""}}}}), notAttached},
        InfoOutputCase{"otherImagesOnly", tally,
            infoPlist({{"/x/Other.dmg", {{"/dev/disk5", "/Volumes/Other"}}}}), notAttached},
        InfoOutputCase{"noImages", tally, infoPlist({}), notAttached},
        InfoOutputCase{"entitiesNotDictionaries", tally,
            propertyList("<dict><key>images</key><array><dict><key>image-path</key>"
                         "<string>/tmp/w/Tally.dmg</string><key>system-entities</key>"
                         "<array><string>/dev/disk4</string></array></dict></array></dict>"),
            notAttached},
        InfoOutputCase{"imageWithoutImagePath",
            Mount{.point = "/tmp/w/m/dmg.1", .device = std::nullopt, .image = std::nullopt},
            infoPlist({{"", {{"/dev/disk3", "/private/tmp/w/m/dmg.1"}}}}), attachedAs("/dev/disk3")},
        InfoOutputCase{"imageNotADictionary", tally,
            propertyList("<dict><key>images</key><array><string>x</string>"
                         "</array></dict>"),
            unreadable},
        InfoOutputCase{"imagesMissing", tally,
            propertyList("<dict><key>framework</key><string>671</string></dict>"), unreadable},
        InfoOutputCase{"notADictionary", tally, propertyList("<array/>"), unreadable},
        InfoOutputCase{"notAPropertyList", tally, "hdiutil: info: failed\n", unreadable}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the tool itself, played by a script --------------------------------------

// Stands in for hdiutil (or ditto). Every call appends its arguments to
// "calls"; the answer to the Nth call of a verb comes from files named
// "<verb>.<N>.out|err|status|sleep", else "<verb>.out|…". "detach -force"
// is the verb "force"; a leading "-" is dropped ("-x" is "x").
class ScriptedTool {
public:
    ScriptedTool()
    {
        // The script finds its files beside itself through $0 and keeps a counter per verb. Each
        // kind of answer is looked up on its own, first under the call number and then under the
        // verb alone. A pause replaces the shell with sleep through exec, so ending the process
        // ends the sleep too and leaves no child behind; such a call gives no other answer.
        // Without a status file the script exits with 0.
        std::ofstream(m_folder / "tool") << R"(#!/bin/sh
dir="${0%/*}"
verb="${1#-}"
if [ "$1" = detach ] && [ "$2" = -force ]; then verb=force; fi
for argument in "$@"; do printf '%s\t' "$argument"; done >> "$dir/calls"
printf '\n' >> "$dir/calls"
count=$(( $(cat "$dir/$verb.count" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$dir/$verb.count"
pick() {
    if [ -e "$dir/$verb.$count.$1" ]; then cat "$dir/$verb.$count.$1"
    elif [ -e "$dir/$verb.$1" ]; then cat "$dir/$verb.$1"; fi
}
pause=$(pick sleep)
if [ -n "$pause" ]; then exec sleep "$pause"; fi
pick out
pick err >&2
status=$(pick status)
exit "${status:-0}"
)";
        // A newly written file is not executable, and the tool is started by its path.
        std::filesystem::permissions(m_folder / "tool", std::filesystem::perms::owner_all);
    }

    QString path() const { return text(m_folder / "tool"); }

    // `call` 0 answers every call of the verb that has no answer of its own.
    void answer(const std::string& verb, int call, const QByteArray& output, int status = 0,
        const QByteArray& errorOutput = {})
    {
        const std::string stem = call == 0 ? verb : verb + "." + std::to_string(call);
        write(stem + ".out", output);
        write(stem + ".err", errorOutput);
        write(stem + ".status", QByteArray::number(status));
    }

    // The text goes to sleep unchanged, and it holds for every call of the verb.
    void pause(const std::string& verb, const char* seconds) { write(verb + ".sleep", seconds); }

    // Gives one argument list per call in the order they ran, or nothing when the tool was never
    // started.
    std::vector<QStringList> calls() const
    {
        std::vector<QStringList> result;
        QFile file(text(m_folder / "calls"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList arguments = QString::fromUtf8(line).split(QLatin1Char('\t'));
            // The script ends every argument with a tab, so splitting "info\t-plist\t" leaves an
            // empty third piece, which is dropped here. Genuine empty arguments are kept.
            arguments.removeLast();
            result.push_back(arguments);
        }
        return result;
    }

private:
    void write(const std::string& name, const QByteArray& contents)
    {
        std::ofstream(m_folder / name, std::ios::binary) << contents.toStdString();
    }

    test::TemporaryFolder m_folder;
};

// The lookup call that detach makes before each attempt. Inside the naming lambdas of the suites,
// a parameter of the same name hides it.
const QStringList info{"info", "-plist"};

QStringList detachCall(const QString& target)
{
    return {"detach", target};
}

// Records pauses and log lines instead of waiting and writing to syslog.
struct Recorder {
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::pair<int, QString>> log;

    // The hooks capture this recorder by pointer, so it has to outlive any archives object built
    // with them.
    SystemArchives::Hooks hooks(SystemArchives::TimeLimits limits = {})
    {
        return SystemArchives::Hooks{
            .limits = limits,
            .zipLimits = {},
            .sleep = [this](std::chrono::milliseconds duration) { sleeps.push_back(duration); },
            .log = [this](int priority, const QString& message) { log.emplace_back(priority, message); },
        };
    }
};

// The four pauses between five attempts, each twice as long as the one before.
const std::vector<std::chrono::milliseconds> everyPause{250ms, 500ms, 1000ms, 2000ms};

class HdiutilToolTest : public ::testing::Test {
protected:
    // Each call builds a new object, while the scripts, their call counters and the recorder live
    // on in the fixture. Only zipinfo is the system's real tool.
    HdiutilArchives archives(SystemArchives::TimeLimits limits = {})
    {
        return HdiutilArchives(
            {.hdiutil = hdiutil.path(), .zipinfo = "/usr/bin/zipinfo", .ditto = ditto.path()},
            recorder.hooks(limits));
    }

    // Separate scripts in separate folders, so the calls of the two tools are logged and counted
    // apart.
    ScriptedTool hdiutil;
    ScriptedTool ditto;
    Recorder recorder;
    test::TemporaryFolder work;
    // Has no mount point, so the mount named tally can be recognised in it only by its image path.
    const QByteArray listedAttached
        = infoPlist({{"/tmp/w/Tally.dmg", {{"/dev/disk4", ""}, {"/dev/disk4s1", ""}}}});
};

TEST_F(HdiutilToolTest, AttachesWithTheArgumentsInOrder)
{
    const std::filesystem::path root = work / "mounts";
    const std::filesystem::path image = work / "Tally.dmg";
    // Lies inside the root, as a random mount point would, so the answer is accepted.
    const QString point = text(root / "dmg.Ab12");
    hdiutil.answer("attach", 0, attachPlist({{"/dev/disk4", ""}, {"/dev/disk4s1", point}}));

    const Mount mount = archives().attach(image, root);

    EXPECT_EQ(mount, (Mount{.point = point.toStdString(), .device = "/dev/disk4", .image = image}));
    // Whole lists are compared, which fixes the order too: the root follows -mountrandom as its
    // value, and the image comes last.
    const std::vector<QStringList> expected{{"attach", "-nobrowse", "-readonly", "-noverify", "-noautoopen",
        "-mountrandom", text(root), "-plist", text(image)}};
    EXPECT_EQ(hdiutil.calls(), expected);
}

TEST_F(HdiutilToolTest, AttachFailsWithTheToolsStatus)
{
    hdiutil.answer("attach", 0, "", 1, "hdiutil: attach failed - image not recognized\n");

    try {
        archives().attach(work / "Tally.dmg", work.path());
        ADD_FAILURE() << "attached";
    } catch (const ShellError& error) {
        EXPECT_EQ(error, ShellError(ShellError::failed, 1));
    }
    // A failed attach ends there. No lookup or detach follows.
    EXPECT_EQ(hdiutil.calls().size(), 1u);
}

TEST_F(HdiutilToolTest, AMountOutsideTheRootIsDetachedAndRefused)
{
    // The tool reports success but mounted the image outside the root. Refusing the result alone
    // would leave it attached, so attach must look the image up and detach disk6 before it throws:
    // three calls in all.
    hdiutil.answer("attach", 0, attachPlist({{"/dev/disk6", ""}, {"/dev/disk6s1", "/Volumes/Tally"}}));
    hdiutil.answer(
        "info", 0, infoPlist({{text(work / "Tally.dmg"), {{"/dev/disk6", ""}, {"", "/Volumes/Tally"}}}}));

    try {
        archives().attach(work / "Tally.dmg", work / "mounts");
        ADD_FAILURE() << "attached";
    } catch (const ShellError& error) {
        EXPECT_EQ(error.kind(), ShellError::unexpectedOutput);
    }
    const std::vector<QStringList> calls = hdiutil.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], info);
    EXPECT_EQ(calls[2], detachCall("/dev/disk6"));
}

TEST_F(HdiutilToolTest, AnAttachOutputWithoutAMountLooksForTheImageBeforeFailing)
{
    // The tool exits with 0 but its output names no mount, so the image might be attached all the
    // same. The lookup finds nothing, and therefore no detach is run.
    hdiutil.answer("attach", 0, "not a property list");
    hdiutil.answer("info", 0, infoPlist({}));

    EXPECT_THROW(archives().attach(work / "Tally.dmg", work / "mounts"), ShellError);
    const std::vector<QStringList> calls = hdiutil.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], info);
}

TEST_F(HdiutilToolTest, AttachWithoutTheToolFailsWithTheLaunchError)
{
    HdiutilArchives missing({.hdiutil = text(work / "hdiutil")}, recorder.hooks());

    try {
        missing.attach(work / "Tally.dmg", work.path());
        ADD_FAILURE() << "attached";
    } catch (const std::system_error& error) {
        // A tool that cannot be started shows up as a system error, in contrast to the ShellError
        // for one that ran and failed.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(HdiutilToolTest, DetachingAnImageNoLongerAttachedRunsNoDetach)
{
    hdiutil.answer("info", 0, infoPlist({{"/x/Other.dmg", {{"/dev/disk2", "/Volumes/Other"}}}}));

    // An image that is not in the list counts as detached, so this succeeds after a single lookup
    // and without a pause.
    EXPECT_TRUE(archives().detach(tally));

    EXPECT_EQ(hdiutil.calls(), std::vector<QStringList>{info});
    EXPECT_TRUE(recorder.sleeps.empty());
}

TEST_F(HdiutilToolTest, DetachesTheWholeDiskAtTheFirstAttempt)
{
    // No answer is prepared for detach, so the script exits silently with 0 and the first attempt
    // succeeds.
    hdiutil.answer("info", 0, listedAttached);

    EXPECT_TRUE(archives().detach(tally));

    EXPECT_EQ(hdiutil.calls(), (std::vector<QStringList>{info, detachCall("/dev/disk4")}));
    EXPECT_TRUE(recorder.sleeps.empty());
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(HdiutilToolTest, RetriesWithGrowingPausesUntilTheImageGivesWay)
{
    hdiutil.answer("info", 0, listedAttached);
    hdiutil.answer("detach", 0, "", 16, "hdiutil: couldn't unmount \"disk4\" - Resource busy\n");
    // Overrides the general failure for the third detach only. Two attempts fail, followed by
    // pauses of 250 and 500 ms, and the third succeeds: three pairs of lookup and detach make six
    // calls.
    hdiutil.answer("detach", 3, "", 0);

    EXPECT_TRUE(archives().detach(tally));

    EXPECT_EQ(recorder.sleeps, (std::vector<std::chrono::milliseconds>{250ms, 500ms}));
    EXPECT_EQ(hdiutil.calls().size(), 6u);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(HdiutilToolTest, StopsWhenTheImageGoesAwayBetweenAttempts)
{
    hdiutil.answer("info", 0, listedAttached);
    // The second lookup no longer lists the image, so detach reports success without trying again.
    hdiutil.answer("info", 2, infoPlist({}));
    hdiutil.answer("detach", 0, "", 16, "busy\n");

    EXPECT_TRUE(archives().detach(tally));

    EXPECT_EQ(hdiutil.calls(), (std::vector<QStringList>{info, detachCall("/dev/disk4"), info}));
}

TEST_F(HdiutilToolTest, ForcesABusyImageAfterFiveAttemptsAndLogsIt)
{
    hdiutil.answer("info", 0, listedAttached);
    // This answers ordinary detaches only. The forced one is a verb of its own with no answer
    // prepared, so it exits with 0.
    hdiutil.answer("detach", 0, "", 16, "hdiutil: couldn't unmount \"disk4\" - Resource busy\n");

    EXPECT_TRUE(archives().detach(tally));

    EXPECT_EQ(recorder.sleeps, everyPause);
    std::vector<QStringList> expected;
    for (int attempt = 0; attempt < 5; ++attempt) {
        expected.push_back(info);
        expected.push_back(detachCall("/dev/disk4"));
    }
    // The list is read once more before forcing, so force is not used on an image that has gone in
    // the meantime. That makes twelve calls.
    expected.push_back(info);
    expected.push_back({"detach", "-force", "/dev/disk4"});
    EXPECT_EQ(hdiutil.calls(), expected);
    // Comparing the whole log also shows that the five failed attempts before it were not logged
    // one by one.
    EXPECT_EQ(recorder.log,
        (std::vector<std::pair<int, QString>>{{LOG_NOTICE, "Unmounted /dev/disk4 only with -force"}}));
}

TEST_F(HdiutilToolTest, GivesUpAndLogsTheLastOrdinaryError)
{
    hdiutil.answer("info", 0, listedAttached);
    hdiutil.answer("detach", 0, "", 16, "busy\n");
    // Each failure has its own text, so the log shows which one was kept: that of the fifth
    // detach, neither the earlier "busy" nor the message from the forced attempt.
    hdiutil.answer("detach", 5, "", 16, "hdiutil: couldn't unmount \"disk4\" - Resource busy\n");
    hdiutil.answer("force", 0, "", 1, "hdiutil: force failed\n");

    EXPECT_FALSE(archives().detach(tally));

    // Five pairs of lookup and detach, one lookup before the force, the force itself, and a last
    // lookup after it: 10 + 1 + 1 + 1.
    EXPECT_EQ(hdiutil.calls().size(), 13u);
    EXPECT_EQ(recorder.log,
        (std::vector<std::pair<int, QString>>{{LOG_ERR,
            "Couldn't unmount /dev/disk4 at /private/tmp/w/m/dmg.1: hdiutil: couldn't "
            "unmount \"disk4\" - Resource busy\n"}}));
}

TEST_F(HdiutilToolTest, AnImageGoneAfterAFailedForceCountsAsDetached)
{
    hdiutil.answer("info", 0, listedAttached);
    // Lookups one to five come before the ordinary attempts, the sixth before the force and the
    // seventh after it. Only that last one finds the image gone, which turns the failed force into
    // a success with nothing logged.
    hdiutil.answer("info", 7, infoPlist({}));
    hdiutil.answer("detach", 0, "", 16, "busy\n");
    hdiutil.answer("force", 0, "", 1);

    EXPECT_TRUE(archives().detach(tally));

    EXPECT_EQ(hdiutil.calls().size(), 13u);
    EXPECT_TRUE(recorder.log.empty());
}

// The list can be unknown in two ways: the tool fails, or it exits with 0 and prints something
// that is not a property list.
struct UnknownListCase {
    const char* name;
    QByteArray output;
    int status;

    friend void PrintTo(const UnknownListCase& row, std::ostream* stream) { *stream << row.name; }
};

class HdiutilUnknownListTest : public HdiutilToolTest,
                               public ::testing::WithParamInterface<UnknownListCase> { };

// Without a readable list the mount point is named instead.
TEST_P(HdiutilUnknownListTest, DetachesByMountPoint)
{
    hdiutil.answer("info", 0, GetParam().output, GetParam().status);

    EXPECT_TRUE(archives().detach(tally));

    // The device is unknown here, so the target is the mount point. Treating this like an absent
    // image would skip the detach and report success.
    EXPECT_EQ(hdiutil.calls(), (std::vector<QStringList>{info, detachCall("/private/tmp/w/m/dmg.1")}));
}

INSTANTIATE_TEST_SUITE_P(Lists, HdiutilUnknownListTest,
    ::testing::Values(UnknownListCase{"failingInfo", "", 1}, UnknownListCase{"unreadableInfo", "<plist", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HdiutilToolTest, ATimedOutDetachCountsAsAFailedAttempt)
{
    SystemArchives::TimeLimits limits;
    // Far shorter than the 30 seconds the script sleeps, so each of the five ordinary attempts is
    // cut off and together they take about half a second.
    limits.detach = 100ms;
    hdiutil.answer("info", 0, listedAttached);
    hdiutil.pause("detach", "30");
    // The pause belongs to the verb "detach" alone, so the forced attempt answers at once with a
    // failure. The log still names the timeout, because it keeps the last ordinary error.
    hdiutil.answer("force", 0, "", 1);

    EXPECT_FALSE(archives(limits).detach(tally));

    ASSERT_EQ(recorder.log.size(), 1u);
    EXPECT_EQ(recorder.log[0].second,
        "Couldn't unmount /dev/disk4 at /private/tmp/w/m/dmg.1: "
            + QString::fromUtf8(ShellError(ShellError::timedOut).what()));
}

TEST_F(HdiutilToolTest, DetachWithoutTheToolReturnsFalseAndLogsTheLaunchError)
{
    const QString missingTool = text(work / "hdiutil");
    HdiutilArchives missing({.hdiutil = missingTool}, recorder.hooks());

    EXPECT_FALSE(missing.detach(tally));

    // A tool that cannot be started is treated like any failed attempt, so the full series of
    // pauses is gone through.
    EXPECT_EQ(recorder.sleeps, everyPause);
    ASSERT_EQ(recorder.log.size(), 1u);
    EXPECT_EQ(recorder.log[0].first, LOG_ERR);
    // The message is built the same way and not written out, since the system's text for ENOENT
    // differs between platforms.
    const std::string launchError
        = std::system_error(ENOENT, std::generic_category(), "couldn't start " + missingTool.toStdString())
              .what();
    // The lookup could not run either, so no device is known and the mount point appears both as
    // the target and as the place.
    EXPECT_EQ(recorder.log[0].second,
        "Couldn't unmount /private/tmp/w/m/dmg.1 at /private/tmp/w/m/dmg.1: "
            + QString::fromStdString(launchError));
}

// --- zip files -----------------------------------------------------------------

TEST_F(HdiutilToolTest, ListsZipEntriesWithZipinfo)
{
    const std::filesystem::path folder = work / "content";
    std::filesystem::create_directories(folder / "Tally.app" / "Contents");
    std::ofstream(folder / "Tally.app" / "Contents" / "Info.plist") << "<plist/>";
    // Uses the real zip command, which must be on the path. The argument "sh" fills $0, so the
    // folder arrives as $1 and the archive as $2 and neither needs quoting inside the script.
    // Changing into the folder first keeps the entry names relative.
    ASSERT_EQ(
        QProcess::execute("/bin/sh",
            {"-c", "cd \"$1\" && zip -qr \"$2\" Tally.app", "sh", text(folder), text(work / "Tally.zip")}),
        0);

    // Folders have entries of their own, ending in a slash, and come before what they contain.
    EXPECT_EQ(archives().listZip(work / "Tally.zip"),
        (QStringList{"Tally.app/", "Tally.app/Contents/", "Tally.app/Contents/Info.plist"}));
}

TEST_F(HdiutilToolTest, ListingSomethingElseFailsWithZipinfosStatus)
{
    std::ofstream(work / "Tally.zip") << "not a zip file\n";

    try {
        archives().listZip(work / "Tally.zip");
        ADD_FAILURE() << "listed";
    } catch (const ShellError& error) {
        // The exit status of zipinfo has to come through unchanged, so that a caller can see which
        // failure it was.
        EXPECT_EQ(error, ShellError(ShellError::failed, 9));
    }
}

TEST_F(HdiutilToolTest, ExpandsWithDitto)
{
    // Neither path exists. The script only records its arguments, so this checks the command line
    // and not the unpacking.
    archives().unzip(work / "Tally.zip", work / "out");

    const std::vector<QStringList> expected{{"-x", "-k", text(work / "Tally.zip"), text(work / "out")}};
    EXPECT_EQ(ditto.calls(), expected);
}

struct DittoFailureCase {
    const char* name;
    QByteArray errorOutput;
    // Decides which of the two exception types the test accepts.
    bool outOfSpace;

    friend void PrintTo(const DittoFailureCase& row, std::ostream* stream) { *stream << row.name; }
};

class HdiutilDittoFailureTest : public HdiutilToolTest,
                                public ::testing::WithParamInterface<DittoFailureCase> { };

TEST_P(HdiutilDittoFailureTest, TellsRunningOutOfSpaceFromOtherFailures)
{
    // The verb is "x" because the script drops the leading dash of "-x". The exit status is 1 in
    // every row, so only the error text can tell the cases apart.
    ditto.answer("x", 0, "", 1, GetParam().errorOutput);

    try {
        archives().unzip(work / "Tally.zip", work / "out");
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        // Which handler runs is part of the check: an exception of the wrong type lands in the
        // other one and fails on the flag.
        EXPECT_TRUE(GetParam().outOfSpace);
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    } catch (const ShellError& error) {
        EXPECT_FALSE(GetParam().outOfSpace);
        EXPECT_EQ(error, ShellError(ShellError::failed, 1));
    }
}

// The text is matched without regard to case, and "no space" is enough without the rest of the
// system's message. Empty error output counts as an ordinary failure.
INSTANTIATE_TEST_SUITE_P(Failures, HdiutilDittoFailureTest,
    ::testing::Values(DittoFailureCase{"noSpace", "ditto: /out/Tally.app/x: No space left on device\n", true},
        DittoFailureCase{"shouting", "DITTO: NO SPACE\n", true},
        DittoFailureCase{"notAZip", "ditto: Couldn't read PKZip signature\n", false},
        DittoFailureCase{"silent", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
