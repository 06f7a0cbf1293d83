// Downloading a 1 GB file over loopback with the launcher's downloader
// against `curl -o` of the same file from the same server: the downloader
// should reach at least 0.95 of curl's speed.
#include "catalog/HTTPClient.h"
#include "install/CurlDownloader.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A whole multiple of makeFile's 1 MiB block, so its 1024 writes end exactly at this size; another
// value could overshoot what the server announces.
constexpr std::int64_t fileSize = 1LL << 30;
constexpr int runs = 5;

void makeFile(const fs::path& path)
{
    std::vector<char> block(1 << 20);
    // The block is filled once and repeated through the file, which keeps generation cheap.
    for (size_t index = 0; index < block.size(); ++index)
        block[index] = char((index * 2654435761u) >> 13);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (std::int64_t written = 0; fd >= 0 && written < fileSize; written += std::int64_t(block.size())) {
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) {
            std::perror("write");
            std::exit(1);
        }
    }
    ::close(fd);
}

// Elapsed time rather than CPU time, so waiting on the server and the disk counts. For curl it
// also includes starting the process and waiting for its exit.
double seconds(const std::function<void()>& action)
{
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void runCurl(const std::string& url, const fs::path& destination)
{
    std::vector<std::string> arguments = {"curl", "--silent", "--fail", "--output", destination.string(), url};
    // These pointers refer into the strings of arguments, which must stay unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fputs("curl could not start\n", stderr);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // With --fail an HTTP error also gives a nonzero exit code, so an error page is not timed as a
    // download.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fputs("curl failed\n", stderr);
        std::exit(1);
    }
}

// Serves the file until the process is ended; tells its port through `portOut`.
void serve(const fs::path& source, int portOut)
{
    httplib::Server server;
    server.Get("/big.bin", [&](const httplib::Request&, httplib::Response& response) {
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        // Shared because the provider outlives this handler and is called repeatedly. Each call
        // sends at most 1 MiB from the given offset, and returning false ends the transfer. The
        // descriptor belongs to the request and is closed by the release callback.
        auto buffer = std::make_shared<std::vector<char>>(1 << 20);
        response.set_content_provider(
            size_t(fileSize), "application/octet-stream",
            [fd, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
                const ssize_t got = ::pread(fd, buffer->data(), std::min(length, buffer->size()), off_t(offset));
                return got > 0 && sink.write(buffer->data(), size_t(got));
            },
            [fd](bool) { ::close(fd); });
    });
    // The port is known only once bound, so it is reported between binding and listen_after_bind,
    // which blocks while the server runs.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (::write(portOut, &port, sizeof port) != ssize_t(sizeof port))
        return;
    ::close(portOut);
    server.listen_after_bind();
}

} // namespace

int main()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/pallwick-download-bench-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path source = folder / "big.bin";
    makeFile(source);

    // The server runs in a process of its own, as a real one would: sharing
    // this process would burden only the downloader measured in it, not curl.
    int portPipe[2];
    if (::pipe(portPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t serverProcess = ::fork();
    if (serverProcess == 0) {
        ::close(portPipe[0]);
        // Normally ends only by the parent's signal. Should it return, _exit keeps the child from
        // running the parent's exit handlers or going on into the measurements.
        serve(source, portPipe[1]);
        ::_exit(0);
    }
    ::close(portPipe[1]);
    int port = 0;
    // Blocks until the child reports its port. The parent has closed its own write end, so a child
    // that dies early yields end of file here instead of a hang.
    if (serverProcess < 0 || ::read(portPipe[0], &port, sizeof port) != ssize_t(sizeof port) || port <= 0) {
        std::fputs("the loopback server did not start\n", stderr);
        return 1;
    }
    ::close(portPipe[0]);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

    const pallwick::CurlDownloader downloader(pallwick::HTTPClient(), std::chrono::seconds(60));
    double ours = std::numeric_limits<double>::max();
    double curl = std::numeric_limits<double>::max();
    // The two alternate, so a slow spell on the machine is less likely to hit just one. Each copy
    // is removed outside the timed part before the next starts, so both write a new file and at
    // most one copy sits beside the source.
    for (int run = 0; run < runs; ++run) {
        const fs::path curlCopy = folder / "curl.bin";
        curl = std::min(curl, seconds([&] { runCurl(url, curlCopy); }));
        fs::remove(curlCopy);

        const fs::path ourCopy = folder / "ours.bin";
        ours = std::min(ours, seconds([&] {
                            downloader.download(QUrl(QString::fromStdString(url)), ourCopy, qint64(fileSize),
                                                [](const QUrl&) { return false; },
                                                [](qint64, std::optional<qint64>) {}, {}, false);
                        }));
        // Checked after the clock stops, so that a short file cannot pass for a fast download.
        if (fs::file_size(ourCopy) != std::uintmax_t(fileSize)) {
            std::fputs("the download is incomplete\n", stderr);
            return 1;
        }
        fs::remove(ourCopy);
    }

    ::kill(serverProcess, SIGTERM);
    ::waitpid(serverProcess, nullptr, 0);
    fs::remove_all(folder);

    std::printf("curl -o: %.2f s, downloader: %.2f s (best of %d, 1 GiB over loopback)\n", curl, ours, runs);
    // Both move the same bytes, so the inverse ratio of times is the ratio of speeds: 1.9 s for
    // curl against 2.0 s here gives 0.95, and above 1 the downloader is faster.
    std::printf("download: ratio %.2f (goal 0.95)\n", curl / ours);
    return 0;
}
