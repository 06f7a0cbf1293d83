#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace pallwick::demo {

// The demo maker's signing team: ten upper-case letters and digits.
inline constexpr const char* demoTeam = "PWDEMO0001";

// A demo trust anchor and a team certificate it issued, as PEM files:
// anchor.pem (and .key), team.pem (and .key) and team.txt.
struct Identity {
    std::filesystem::path anchor;
    std::filesystem::path teamCertificate;
    std::filesystem::path teamKey;
    QString team;

    // The identity in `folder`, made there first when it is not complete.
    static Identity ensure(const std::filesystem::path& folder);
};

struct GenerateOptions {
    std::filesystem::path out;
    // Where the shelf will be served; every link in the catalogs starts with it.
    QUrl base;
    std::optional<std::filesystem::path> identity;
    std::filesystem::path app;
    std::filesystem::path codesign;
    // Bytes of incompressible data in the large app, so its progress shows.
    std::int64_t largeSize = 24'000'000;
};

// Writes a complete shelf into options.out: signed demo apps packed as zip
// files and squashfs images under apps/, icons under icons/, catalog.json
// (today's shelf) and catalog-previous.json (an older Quill, to update from).
void generate(const GenerateOptions& options);

struct ServeOptions {
    std::filesystem::path root;
    int port = 0;
    std::optional<std::filesystem::path> portFile;
    // Bytes per second for each response; 0 for no limit.
    std::int64_t throttle = 0;
};

// Serves the folder read-only on 127.0.0.1 until SIGINT or SIGTERM.
int serve(const ServeOptions& options);

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace pallwick::demo
