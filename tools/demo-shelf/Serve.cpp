/*
 * Serves the files below one folder over HTTP on the loopback address, at a limited speed if
 * asked. Each GET passes through one handler: the request path is resolved to a regular file
 * inside the root, or answered with 404, and the file is then streamed in chunks. The port is
 * bound before it is announced, and the signal handlers are in place before the blocking listen
 * starts.
 */
#include "DemoShelf.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace pallwick::demo {
namespace {

namespace fs = std::filesystem;

// A signal handler receives only the signal number, so the server it has to stop is reached
// through this pointer.
httplib::Server* running = nullptr;

void stopServer(int)
{
    if (running)
        running->stop();
}

// The file a request path names inside the root: every part a plain name,
// nothing that climbs out, no links. Nothing when there is none.
std::optional<fs::path> resolve(const fs::path& root, const std::string& path)
{
    fs::path file = root;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash, find gives npos and min cuts it to the end. "/a" yields "" and
        // then "a", after which start is 3, past the size of 2, and the loop ends.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (part == "." || part == ".." || part.find('\0') != std::string::npos
            || part.find('\\') != std::string::npos)
            return std::nullopt;
        file /= part;
        // Checked at each step, since a link in the middle of the path could lead outside the root
        // as well as one at its end.
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(file, error)))
            return std::nullopt;
    }
    // Rejects missing files and folders, including the root itself, which is what "/" resolves to.
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return std::nullopt;
    return file;
}

const char* contentType(const fs::path& file)
{
    const std::string extension = file.extension().string();
    if (extension == ".json")
        return "application/json";
    if (extension == ".png")
        return "image/png";
    if (extension == ".zip")
        return "application/zip";
    return "application/octet-stream";
}

} // namespace

int serve(const ServeOptions& options)
{
    httplib::Server server;
    const fs::path root = options.root;
    const std::int64_t throttle = options.throttle;
    server.Get(".*", [root, throttle](const httplib::Request& request, httplib::Response& response) {
        const std::optional<fs::path> file = resolve(root, request.path);
        if (!file) {
            response.status = 404;
            return;
        }
        // Shared, because the content provider runs after this handler has returned and has to be
        // copyable, which an ifstream is not.
        auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
        std::error_code error;
        const auto size = std::size_t(fs::file_size(*file, error));
        if (!*stream || error) {
            response.status = 404;
            return;
        }
        response.set_content_provider(size, contentType(*file),
            [stream, throttle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                constexpr std::size_t chunk = 64 * 1024;
                char buffer[chunk];
                const std::size_t count = std::min(length, chunk);
                stream->seekg(std::streamoff(offset));
                if (!stream->read(buffer, std::streamsize(count)))
                    return false;
                // The throttle is in bytes per second: a full chunk of 65536 bytes at 65536 sleeps
                // 1,000,000 microseconds. The product needs 64 bits.
                if (throttle > 0)
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(std::int64_t(count) * 1'000'000 / throttle));
                return sink.write(buffer, count);
            });
    });

    const int bound = options.port == 0
        ? server.bind_to_any_port("127.0.0.1")
        : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "pallwick-demo-shelf: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("http://127.0.0.1:%d/\n", bound);
    // The listen below blocks, so an address left in the buffer of a piped stdout would not reach
    // its reader.
    std::fflush(stdout);
    if (options.portFile) {
        // Written aside and renamed, so a reader never sees half a number.
        const fs::path temporary = options.portFile->string() + ".tmp";
        // The unnamed stream closes at the end of this statement, so the number is written out
        // before the rename.
        std::ofstream(temporary) << bound << '\n';
        fs::rename(temporary, *options.portFile);
    }

    running = &server;
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    server.listen_after_bind();
    return 0;
}

} // namespace pallwick::demo
