// The key that signs the launcher's updates: only its own signatures pass.

#include "selfupdate/Ed25519.h"

#include "fixtures/UpdateSigningKey.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <fstream>

using namespace pallwick;
using namespace pallwick::test;

namespace {

using fixtures::UpdateSigningKey;

// One signature is checked against the right key and bytes first, then with one thing changed at a
// time: the message, a bit, the length, the key.
TEST(Ed25519, OnlyTheKeysOwnSignatureOfTheSameBytesPasses)
{
    const UpdateSigningKey signer;
    const auto key = Ed25519PublicKey::fromBase64(signer.publicBase64());
    ASSERT_TRUE(key);
    const QByteArray message("release 1.5");
    const QByteArray signature = signer.sign(message);
    EXPECT_TRUE(key->verify(message, signature));
    EXPECT_TRUE(Ed25519PublicKey::fromBase64(QString::fromLatin1(
        UpdateSigningKey::fromBase64(signer.privateBase64()).publicBase64().toLatin1()))
                    ->verify(message, signature))
        << "the key read back from its private bytes";
    EXPECT_FALSE(key->verify("release 1.6", signature));
    QByteArray flipped = signature;
    // One bit of one byte changes and the length stays right, so a length check alone can't be
    // what refuses it.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(key->verify(message, flipped));
    EXPECT_FALSE(key->verify(message, signature.left(63)));
    EXPECT_FALSE(Ed25519PublicKey::fromBase64(UpdateSigningKey().publicBase64())->verify(message, signature))
        << "another key";
}

TEST(Ed25519, FilesAreVerifiedWholeAndAnEmptyOrMissingOneIsNoException)
{
    const UpdateSigningKey signer;
    const auto key = Ed25519PublicKey::fromBase64(signer.publicBase64());
    TemporaryFolder folder;
    const auto file = folder.path() / "archive.zip";
    // The temporary stream closes at the end of the statement, so all 100000 bytes are on disk
    // before the file is verified. A signature over the first 99999 must fail, which shows that
    // the last byte counts.
    std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
    EXPECT_TRUE(key->verifyFile(file, signer.sign(QByteArray(100000, 'x'))));
    EXPECT_FALSE(key->verifyFile(file, signer.sign(QByteArray(99999, 'x'))));
    std::ofstream(folder.path() / "empty", std::ios::binary);
    EXPECT_TRUE(key->verifyFile(folder.path() / "empty", signer.sign({})));
    // The signature is the valid one for empty content, so a missing file read as an empty one
    // would wrongly pass.
    EXPECT_FALSE(key->verifyFile(folder.path() / "missing", signer.sign({})));
}

// The bytes need only be 32 long to be taken as a key; 31 and 33 pin the limit from both sides.
TEST(Ed25519KeyText, OnlyTheBase64OfThirtyTwoBytesIsAKey)
{
    EXPECT_TRUE(Ed25519PublicKey::fromBase64(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    for (const QString& text : { QString(), QStringLiteral("not base64!"),
             QString::fromLatin1(QByteArray(31, 'k').toBase64()), QString::fromLatin1(QByteArray(33, 'k').toBase64()) })
        EXPECT_FALSE(Ed25519PublicKey::fromBase64(text)) << text.toStdString();
}

} // namespace
