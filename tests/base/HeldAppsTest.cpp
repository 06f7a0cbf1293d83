/*
 * Checks that held identifiers live in a settings file and not in the object that wrote them. One
 * HeldApps writes through setHeld while another, built earlier on the same path, must report the
 * current set, and a plain QSettings on that file must still find its own value next to the
 * HeldApps list.
 */
#include "base/HeldApps.h"

#include "support/TemporaryFolder.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace pallwick;

namespace {

TEST(HeldAppsTest, HoldsAndAllowsByIdentifierAcrossReaders)
{
    test::TemporaryFolder folder;
    const std::filesystem::path file = folder / "Pallwick" / "Pallwick.conf";
    HeldApps writer(file);
    const HeldApps reader(file);
    EXPECT_TRUE(reader.identifiers().empty());

    EXPECT_TRUE(writer.setHeld(QStringLiteral("com.example.tally"), true));
    EXPECT_TRUE(writer.setHeld(QStringLiteral("com.example.ledger"), true));
    // A repeated hold succeeds too, so true does not mean that the set changed.
    EXPECT_TRUE(writer.setHeld(QStringLiteral("com.example.tally"), true));
    EXPECT_EQ(reader.identifiers(),
        (std::set<QString> { QStringLiteral("com.example.ledger"), QStringLiteral("com.example.tally") }));

    EXPECT_TRUE(writer.setHeld(QStringLiteral("com.example.tally"), false));
    EXPECT_EQ(reader.identifiers(), std::set<QString> { QStringLiteral("com.example.ledger") });
}

TEST(HeldAppsTest, LeavesTheWindowsOwnSettingsAlone)
{
    test::TemporaryFolder folder;
    const QString file = QString::fromStdString((folder / "Pallwick.conf").string());
    {
        // The block ends this QSettings before HeldApps runs, because its destructor writes the
        // pending value to disk.
        QSettings window(file, QSettings::IniFormat);
        window.setValue(QStringLiteral("MainWindow/geometry"), QStringLiteral("kept"));
    }
    HeldApps(folder / "Pallwick.conf").setHeld(QStringLiteral("com.example.tally"), true);

    const QSettings window(file, QSettings::IniFormat);
    EXPECT_EQ(window.value(QStringLiteral("MainWindow/geometry")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(window.value(QStringLiteral("HeldApps")).toStringList(), QStringList { QStringLiteral("com.example.tally") });
}

} // namespace
