// What a zip really writes while it is expanded, whatever its directory
// states: the step through which a back end runs its expanding tool.

#include "install/SystemArchives.h"

#include "ZipsOfZeros.h"
#include "install/ShellError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace pallwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A back end that only expands zips: the real unzip, with the options of
// this platform's back end.
class UnzipOnly final : public SystemArchives {
public:
    explicit UnzipOnly(Hooks hooks, QString unzipTool = QStringLiteral("/usr/bin/unzip"))
        : SystemArchives(std::move(hooks))
        , m_unzip(std::move(unzipTool))
    {
    }

    using SystemArchives::zipTotals;

    void unzip(const fs::path& zip, const fs::path& destination) override
    {
        const Shell::Result result = runExpansion(m_unzip,
            {QStringLiteral("-qq"), QStringLiteral("-n"), text(zip), "-d", text(destination)}, destination);
        if (result.status != 0)
            throw ShellError(ShellError::failed, result.status);
    }

    Mount attach(const fs::path&, const fs::path&) override { throw std::logic_error("no images here"); }
    QStringList listZip(const fs::path&) override { throw std::logic_error("not listed here"); }

protected:
    std::optional<QString> target(const Mount&) override { return std::nullopt; }
    Shell::Result detachTarget(const QString&, bool) override { return {}; }

private:
    QString m_unzip;
};

// The ceiling the tests lower the real one to.
constexpr std::int64_t ceiling = 4 << 20;

SystemArchives::Hooks lowCeiling()
{
    return SystemArchives::Hooks{
        .limits = {.unzip = 120s},
        .zipLimits = {.bytes = ceiling, .entries = SystemArchives::mostZipEntries},
        .sleep = [](std::chrono::milliseconds) {},
        .log = [](int, const QString&) {},
    };
}

// What zipinfo -t reads from the central directory, as the stated check does.
std::int64_t statedBytes(const fs::path& zip)
{
    const std::optional<SystemArchives::ZipTotals> totals
        = UnzipOnly::zipTotals(Shell::run("/usr/bin/zipinfo", {"-t", text(zip)}, 60s).output);
    return totals ? totals->bytes : -1;
}

class ZipExpansionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(source);
        fs::create_directory(destination);
    }

    test::TemporaryFolder work;
    const fs::path source = work / "source";
    const fs::path destination = work / "out";
    const fs::path zip = work / "Tally.zip";
};

struct LyingZipCase {
    const char* name;
    int files;
    std::uintmax_t bytesEach;

    friend void PrintTo(const LyingZipCase& row, std::ostream* stream) { *stream << row.name; }
};

class LyingZipTest : public ZipExpansionTest, public ::testing::WithParamInterface<LyingZipCase> { };

TEST_P(LyingZipTest, FailsAtTheCeilingAndLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(test::makeZipOfZeros(source, zip, GetParam().files, GetParam().bytesEach, 20'000));
    ASSERT_LT(fs::file_size(zip), GetParam().bytesEach);
    ASSERT_EQ(statedBytes(zip), GetParam().files * 20'000) << "the zip passes the stated check";

    try {
        UnzipOnly(lowCeiling()).unzip(zip, destination);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_TRUE(fs::is_empty(destination));
}

INSTANTIATE_TEST_SUITE_P(Zips, LyingZipTest,
    ::testing::Values(
        // About 200 KB that state 20 KB and expand to 200 MB.
        LyingZipCase{"oneHugeFile", 1, 200u << 20},
        // Each file alone is below the ceiling; together they pass it.
        LyingZipCase{"manyFilesTogether", 6, 1u << 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipExpansionTest, AZipWithinTheCeilingExpandsWhole)
{
    ASSERT_NO_FATAL_FAILURE(test::makeZipOfZeros(source, zip, 2, 1u << 20, 1u << 20));

    UnzipOnly(lowCeiling()).unzip(zip, destination);

    EXPECT_EQ(fs::file_size(destination / "zeros-0"), 1u << 20);
    EXPECT_EQ(fs::file_size(destination / "zeros-1"), 1u << 20);
}

// A tool that has written past the ceiling and would go on for ever is
// stopped while it runs: without that, it would end only at its time limit.
TEST_F(ZipExpansionTest, AToolStillWritingIsStoppedAtTheCeiling)
{
    const fs::path tool = work / "unzip";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "# -qq -n ZIP -d DESTINATION\n"
                           "head -c 8388608 /dev/zero > \"$5/zeros\"\n"
                           "exec sleep 600\n";
    fs::permissions(tool, fs::perms(0755));
    ASSERT_NO_FATAL_FAILURE(test::makeZipOfZeros(source, zip, 1, 1000, 1000));

    try {
        UnzipOnly(lowCeiling(), text(tool)).unzip(zip, destination);
        ADD_FAILURE() << "expanded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large);
    }
    EXPECT_TRUE(fs::is_empty(destination));
}

} // namespace
