#pragma once

#include <QString>

namespace pallwick {

// The two Info.plist keys the updater reads: the feed's URL and the base64 of
// the Ed25519 public key that signs the feed and the archives.
inline constexpr char updateFeedURLKey[] = "PallwickUpdateFeedURL";
inline constexpr char updatePublicKeyKey[] = "PallwickUpdatePublicKey";

struct UpdaterConfiguration {
    QString feedURL;
    QString publicKey;
};

// The running updater, as the program drives it. It schedules its own checks
// from the moment it is made.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;

    // A check the user asked for; the updater shows its result in its own
    // windows, "up to date" included.
    virtual void checkForUpdates() = 0;

protected:
    UpdaterController() = default;
    UpdaterController(const UpdaterController&) = default;
    UpdaterController& operator=(const UpdaterController&) = default;
};

} // namespace pallwick
