// pallwick-demo-shelf --root DIR [--port N] [--port-file FILE]
//
// Serves DIR read-only on 127.0.0.1 until interrupted. With port 0 (the
// default) a free port is chosen; its number is printed and, when asked,
// written to FILE once the server listens.

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

httplib::Server* running = nullptr;

void stopServer(int)
{
    if (running)
        running->stop();
}

int usage()
{
    std::fputs("usage: pallwick-demo-shelf --root DIR [--port N] [--port-file FILE]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    std::string portFile;
    int port = 0;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc)
            return usage();
        const std::string value = argv[++index];
        if (option == "--root")
            root = value;
        else if (option == "--port")
            port = std::atoi(value.c_str());
        else if (option == "--port-file")
            portFile = value;
        else
            return usage();
    }
    if (root.empty() || !std::filesystem::is_directory(root))
        return usage();

    httplib::Server server;
    // Only the folder's own files: the library refuses ".." and absolute paths.
    if (!server.set_mount_point("/", root))
        return usage();
    server.set_file_extension_and_mimetype_mapping("json", "application/json");

    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "pallwick-demo-shelf: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("http://127.0.0.1:%d/\n", bound);
    std::fflush(stdout);
    if (!portFile.empty()) {
        const std::string temporary = portFile + ".tmp";
        std::ofstream(temporary) << bound << '\n';
        std::filesystem::rename(temporary, portFile);
    }

    running = &server;
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    server.listen_after_bind();
    return 0;
}
