// Verifying a signed bundle of 5,000 files and 500 MB against sha256sum over
// the same files. Hashing is the floor of verification; the goal is 0.8 of
// sha256sum's speed or better. Best of three runs each, caches warm.
//
// Usage: VerifyBench [FOLDER]  (default: the system's temporary folder)

#include "AppShapedBundle.h"
#include "install/CodeSigner.h"
#include "install/OpenSSLCodeVerifier.h"

#include "fixtures/SigningFixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pallwick::bench::Random;

// Info.plist is one of these, so makeBundle writes 4,999 generated files beside it.
constexpr int fileCount = 5000;
// Shared out among the generated files alone; the bytes of Info.plist come on top.
constexpr std::uint64_t totalBytes = 500ull * 1000 * 1000;
constexpr int runs = 3;
// Used both for the signing credential's units and as the team that verify must find, so the two
// stay in step.
constexpr const char* team = "PALLWICK01";

// Sizes like an app's: many small files and a few large ones, summing to
// exactly totalBytes.
std::vector<std::uint64_t> fileSizes(Random& random, int count)
{
    std::vector<double> weights(std::size_t(count), 0.0);
    double sum = 0;
    for (double& weight : weights) {
        // A value from 0 up to just under 1. The middle weight is then about exp(4.5) = 90 while
        // the mean is about 900, so with files of 100 KB on average the typical one has about 10
        // KB and the largest about 900 KB.
        const double uniform = double(random.next() % 1000000) / 1000000.0;
        weight = std::exp(uniform * 9.0); // 1 to about 8,000: a long tail
        sum += weight;
    }
    std::vector<std::uint64_t> sizes(std::size_t(count), 0);
    std::uint64_t assigned = 0;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        // The cast rounds down, which leaves a few bytes unassigned: sharing 10 bytes among three
        // equal weights gives 3, 3 and 3.
        sizes[index] = std::uint64_t(double(totalBytes) * weights[index] / sum);
        assigned += sizes[index];
    }
    // The last file takes the remainder, 4 instead of 3 in that example. This needs a count of at
    // least 1.
    sizes.back() += totalBytes - assigned;
    return sizes;
}

// The returned list is what sha256sum hashes. It is complete before the bundle is signed, so it
// holds nothing that signing adds.
std::vector<fs::path> makeBundle(const fs::path& bundle)
{
    Random random;
    pallwick::test::writeFile(
        bundle / "Contents/Info.plist", pallwick::test::infoPlist("com.pallwick.bench"));
    std::vector<fs::path> files { bundle / "Contents/Info.plist" };
    // The Info.plist is the first of the files.
    const std::vector<std::uint64_t> sizes = fileSizes(random, fileCount - 1);
    // 131,072 words of eight bytes, so one block is 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    for (int index = 0; index < fileCount - 1; ++index) {
        // Spreads the files over 50 folders of about 100 each; index 123 becomes
        // group23/item123.bin.
        const fs::path file = bundle / "Contents/Resources" / ("group" + std::to_string(index % 50))
            / ("item" + std::to_string(index) + ".bin");
        fs::create_directories(file.parent_path());
        std::ofstream stream(file, std::ios::binary);
        std::uint64_t left = sizes[index];
        while (left > 0) {
            // Refilled for each chunk, so that files do not repeat one another's content.
            for (std::uint64_t& word : block)
                word = random.next();
            const std::uint64_t chunk = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
            stream.write(reinterpret_cast<const char*>(block.data()), std::streamsize(chunk));
            left -= chunk;
        }
        // Flushing here brings out a late write error, such as a full disk, which the stream's
        // destructor would swallow. An earlier failed write shows here too, as the stream keeps
        // its error state.
        if (!stream.flush()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
        files.push_back(file);
    }
    return files;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// All paths go on one command line, so a single process hashes every file and its start-up is paid
// once. The list must fit the system's argument limit, or execv fails and the child's 127 is
// reported as a failure.
double timeSha256sum(const std::vector<fs::path>& files)
{
    std::vector<std::string> texts { "/usr/bin/sha256sum", "--" };
    for (const fs::path& file : files)
        texts.push_back(file.string());
    // These pointers refer into texts, which must not change or go away before execv has used
    // them.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    // The child discards the digests, so no terminal output is timed. It leaves through _exit,
    // which skips the exit handlers and stdio buffers it inherited from the benchmark.
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const Clock::time_point end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sha256sum failed\n");
        std::exit(1);
    }
    return seconds(end - start);
}

double timeVerify(const pallwick::OpenSSLCodeVerifier& verifier, const fs::path& bundle)
{
    const Clock::time_point start = Clock::now();
    const pallwick::CodeSignature signature = verifier.verify(bundle, QString::fromLatin1(team));
    const Clock::time_point end = Clock::now();
    // Checked after the clock has stopped. A rejected bundle ends the benchmark, since an early
    // refusal could otherwise pass for a fast run.
    if (signature.meetsRequirement != true) {
        std::fprintf(stderr, "the bundle did not verify\n");
        std::exit(1);
    }
    return seconds(end - start);
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "pallwick-verify-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path bundle = folder / "Bench.app";

    int result = 0;
    try {
        std::printf("making %d files, %llu bytes in %s\n", fileCount,
            static_cast<unsigned long long>(totalBytes), bundle.c_str());
        const std::vector<fs::path> files = makeBundle(bundle);
        // The root is the authority that issues the signer below, and its certificate is the one
        // handed to the verifier.
        const pallwick::test::Credential root
            = pallwick::test::issue(folder, { .name = "root", .units = {}, .authority = true });
        const pallwick::test::Credential signer
            = pallwick::test::issue(folder, { .name = "team", .units = { team } }, &root);
        // Signing has to follow the last write to the bundle, because the signature covers the
        // files as they are now.
        pallwick::CodeSigner::sign(
            bundle, { signer.keyFile, signer.certificateFile, {} }, std::time(nullptr));
        const pallwick::OpenSSLCodeVerifier verifier(pallwick::test::readFile(root.certificateFile));

        // Warm the page cache for both.
        timeSha256sum(files);
        timeVerify(verifier, bundle);

        double bestSum = std::numeric_limits<double>::max();
        double bestVerify = std::numeric_limits<double>::max();
        for (int run = 0; run < runs; ++run) {
            bestSum = std::min(bestSum, timeSha256sum(files));
            bestVerify = std::min(bestVerify, timeVerify(verifier, bundle));
        }
        // Decimal megabytes, 500 here, so a best time of 0.5 s prints as 1000 MB/s.
        const double megabytes = double(totalBytes) / 1e6;
        std::printf("sha256sum: %.3f s (%.0f MB/s)\n", bestSum, megabytes / bestSum);
        std::printf("verify: %.3f s (%.0f MB/s)\n", bestVerify, megabytes / bestVerify);
        // Dividing sha256sum's time by verify's gives the ratio of their speeds, so higher is
        // better: 0.40 s against 0.50 s prints 0.80.
        std::printf("verify: ratio %.2f (goal 0.8)\n", bestSum / bestVerify);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // Control goes on to the removal below, so the folder is cleaned up after an exception as
        // well.
        result = 1;
    }
    std::error_code ignored;
    // With an error code this overload reports a failed removal without throwing, and the
    // benchmark's result stands.
    fs::remove_all(folder, ignored);
    return result;
}
