#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <filesystem>
#include <optional>

namespace pallwick {

// The public half of the key that signs the launcher's update feed and
// archives: 32 raw bytes, written in base64 in the launcher's Info.plist.
class Ed25519PublicKey {
public:
    // Nothing for text that is not the base64 of exactly 32 bytes.
    static std::optional<Ed25519PublicKey> fromBase64(QStringView text);

    bool verify(QByteArrayView message, QByteArrayView signature) const;
    // Ed25519 signs a message whole, so the file is mapped, not read in
    // pieces; false also when it cannot be read.
    bool verifyFile(const std::filesystem::path& file, QByteArrayView signature) const;

    QByteArray raw() const { return m_raw; }

private:
    explicit Ed25519PublicKey(QByteArray raw) : m_raw(std::move(raw)) {}

    QByteArray m_raw;
};

} // namespace pallwick
