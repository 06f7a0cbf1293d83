#pragma once

#include <filesystem>

namespace pallwick::test {

// A throw-away certificate authority and a server certificate it issued for
// 127.0.0.1 and localhost, made with the openssl tool in `folder`.
struct ServerCertificates {
    std::filesystem::path authority;
    std::filesystem::path certificate;
    std::filesystem::path key;

    static ServerCertificates make(const std::filesystem::path& folder);
};

} // namespace pallwick::test
