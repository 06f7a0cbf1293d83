/*
 * Builds a small certificate chain by running the openssl tool three times. The order matters: the
 * authority comes first, then the server's key and signing request, and last the authority signs
 * that request. A step that fails throws with the tool's output, so later steps do not run on
 * missing files.
 */
#include "support/ServerCertificates.h"

#include <QProcess>

#include <fstream>
#include <stdexcept>

namespace pallwick::test {
namespace {

void openssl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not be started.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() + " failed: "
                                 + process.readAll().toStdString());
}

QString q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

ServerCertificates ServerCertificates::make(const std::filesystem::path& folder)
{
    const ServerCertificates result{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const auto caKey = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";
    {
        // The inner block closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream out(extensions);
        out << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
               "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    // P-256 keys: an RSA key takes a noticeable part of a second to make, and
    // the tests that use these make a pair each.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-subj", "/CN=Loopback Test CA", "-keyout", q(caKey), "-out", q(result.authority)});
    // -nodes leaves the key unencrypted, so nothing prompts for a passphrase.
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             "/CN=127.0.0.1", "-keyout", q(result.key), "-out", q(request)});
    // The address and name extensions are added here, at signing, as the request does not carry
    // them.
    openssl({"x509", "-req", "-in", q(request), "-CA", q(result.authority), "-CAkey", q(caKey),
             "-CAcreateserial", "-days", "2", "-extfile", q(extensions), "-out", q(result.certificate)});
    return result;
}

} // namespace pallwick::test
