#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace pallwick::test {

// A zip made by the real zip tool of `count` files of `size` zeros, each
// then stated in both its local header and the central directory as
// `stated` bytes once expanded: a zip that may lie about its sizes.
inline void makeZipOfZeros(const std::filesystem::path& folder, const std::filesystem::path& zip, int count,
    std::uintmax_t size, std::uint32_t stated)
{
    QStringList names;
    for (int index = 0; index < count; ++index) {
        const std::string name = "zeros-" + std::to_string(index);
        std::ofstream(folder / name).close();
        // Sparse: the source takes no room, and reads as zeros.
        std::filesystem::resize_file(folder / name, size);
        names.append(QString::fromStdString(name));
    }
    QProcess zipping;
    zipping.setWorkingDirectory(QString::fromStdString(folder.string()));
    zipping.start(
        QStringLiteral("/usr/bin/zip"), QStringList{"-q", QString::fromStdString(zip.string())} + names);
    ASSERT_TRUE(zipping.waitForFinished(-1));
    ASSERT_EQ(zipping.exitCode(), 0);

    QFile file(QString::fromStdString(zip.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The end of the central directory, without a comment: where the
    // directory starts and how many entries it has.
    const qsizetype end = bytes.size() - 22;
    ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + end), 0x06054b50u);
    const int entries = qFromLittleEndian<quint16>(bytes.constData() + end + 10);
    ASSERT_EQ(entries, count);
    qsizetype at = qFromLittleEndian<quint32>(bytes.constData() + end + 16);
    for (int entry = 0; entry < entries; ++entry) {
        ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + at), 0x02014b50u);
        qToLittleEndian<quint32>(stated, bytes.data() + at + 24);
        const qsizetype local = qFromLittleEndian<quint32>(bytes.constData() + at + 42);
        ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + local), 0x04034b50u);
        qToLittleEndian<quint32>(stated, bytes.data() + local + 22);
        at += 46 + qFromLittleEndian<quint16>(bytes.constData() + at + 28)
            + qFromLittleEndian<quint16>(bytes.constData() + at + 30)
            + qFromLittleEndian<quint16>(bytes.constData() + at + 32);
    }
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace pallwick::test
