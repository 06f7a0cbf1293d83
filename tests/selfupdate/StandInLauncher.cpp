// Stands in for the launcher inside test bundles. Its bundle's
// Contents/Resources/behaviour says what it does when an update started it:
// "answers" the handshake, "exits" at once with 1, or "hangs" without
// answering. Each start appends "VERSION relaunched|started kept|alone" to
// the file named by PALLWICK_TEST_STARTS: "kept" when the copy the update
// keeps is still beside it at that moment. Started with --stay, it runs
// until it is killed, as a launcher the user has open.

#include "selfupdate/LauncherRelaunch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string resource(const fs::path& bundle, const char* name)
{
    std::ifstream stream(bundle / "Contents" / "Resources" / name);
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path bundle = fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
    const fs::path kept = bundle.parent_path() / ("." + bundle.filename().string() + ".previous");
    const std::string behaviour = resource(bundle, "behaviour");
    std::optional<pallwick::UpdateHandshake> handshake = pallwick::UpdateHandshake::take();

    if (const char* starts = std::getenv("PALLWICK_TEST_STARTS")) {
        std::ofstream(starts, std::ios::app)
            << resource(bundle, "version") << (handshake ? " relaunched" : " started")
            << (fs::exists(kept) ? " kept" : " alone") << "\n";
    }
    if (argc > 1 && std::string(argv[1]) == "--stay") {
        for (;;)
            ::pause();
    }
    if (!handshake)
        return 0;
    if (behaviour == "exits")
        return 1;
    if (behaviour == "hangs") {
        for (;;)
            ::pause();
    }
    handshake->answer();
    return 0;
}
