#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

namespace pallwick {

// A path as Qt text, in the file system's own encoding, so a name that is not
// UTF-8 survives the round trip.
inline QString toQString(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

inline std::filesystem::path toPath(const QString& text)
{
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

} // namespace pallwick
