#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace pallwick {

// Qt's JSON parse of a document whose top level is an object; nothing when
// the bytes are not JSON or the top level is something else. A number a
// double cannot hold (1e400, 1e-400) is valid JSON that Qt's parser refuses
// along with the whole document: it is read as null instead, since no field
// could use it anyway.
std::optional<QJsonObject> parseJSONObject(const QByteArray& bytes);

} // namespace pallwick
