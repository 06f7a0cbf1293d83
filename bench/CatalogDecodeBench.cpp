// Decoding a large catalog against a plain parse of the same bytes by the JSON
// parser the decoder uses. A maker's catalog holds tens of apps, so this only
// guards against a slow-down of another kind: the lenient field rules, links
// parsed as URLs included, may cost up to three parses more.
#include "catalog/Catalog.h"

#include <QByteArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

namespace {

constexpr int entryCount = 10'000;
constexpr int runs = 15;

// One entry shaped like the maker's: every field present, two release notes.
// Written straight into the document, so that making it leaves no garbage on
// the heap to slow down whatever is measured next.
void appendEntry(QByteArray& json, int index)
{
    const char* base = "https://pallwick.example";
    char slug[16];
    std::snprintf(slug, sizeof slug, "app-%05d", index);
    char version[16];
    std::snprintf(version, sizeof version, "%d.%d.%d", 1 + index % 4, index % 10, index % 7);
    char entry[2048];
    const int length = std::snprintf(
        entry, sizeof entry,
        "{\"slug\":\"%s\",\"name\":\"Pallwick Tool %d\",\"kind\":\"utility\",\"status\":\"%s\","
        "\"platforms\":[\"mac\",\"ios\"],\"bundleId\":\"com.pallwick.tool%d\","
        "\"summary\":\"Quick search and tags for notes and files, entry %d.\","
        "\"tagline\":\"For tidy desks\",\"icon\":\"%s/icons/%s.png\",\"minimumMacOS\":\"14.0\","
        "\"version\":\"%s\",\"size\":%lld,\"download\":\"%s/downloads/%s-%s.dmg\",\"page\":\"%s/apps/%s\","
        "\"notes\":[\"Faster start-up on large libraries.\",\"Fixes a crash when renaming tags.\"],\"releasedAt\":\"2025-06-01T09:30:00Z\"}",
        slug, index, index % 5 == 0 ? "soon" : "available", index, index, base, slug, version,
        20'000'000 + static_cast<long long>(index) * 7919, base, slug, version, base, slug);
    json.append(entry, length);
}

QByteArray catalogBytes()
{
    QByteArray json;
    json.reserve(qsizetype(entryCount) * 700);
    json.append("{\"generatedAt\":\"2025-06-01T10:00:00Z\",\"apps\":[");
    for (int i = 0; i < entryCount; ++i) {
        if (i > 0)
            json.append(',');
        appendEntry(json, i);
    }
    json.append("]}");
    return json;
}

// CPU time of this thread: the machine is shared, and time spent waiting for
// a core says nothing about the decoder.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

int main()
{
    const QByteArray bytes = catalogBytes();

    // Each result is freed outside the timed part: neither the parse nor the
    // decode includes that.
    double parse = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        const double start = threadSeconds();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        parse = std::min(parse, threadSeconds() - start);
        if (!document.isObject()) {
            std::fprintf(stderr, "the generated catalog does not parse\n");
            return 1;
        }
    }
    double decode = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        const double start = threadSeconds();
        std::optional<pallwick::Catalog> catalog = pallwick::Catalog::decode(bytes);
        decode = std::min(decode, threadSeconds() - start);
        if (!catalog || catalog->apps.size() != std::size_t(entryCount) || !catalog->apps.back().isDownloadable()) {
            std::fprintf(stderr, "the generated catalog does not decode\n");
            return 1;
        }
    }

    std::printf("catalog: %d entries, %.2f MB, best of %d runs (thread CPU time)\n", entryCount,
                double(bytes.size()) / 1e6, runs);
    std::printf("plain parse (QJsonDocument::fromJson): %.2f ms\n", parse * 1e3);
    std::printf("Catalog::decode: %.2f ms\n", decode * 1e3);
    std::printf("catalog-decode: ratio %.2f (goal 4)\n", decode / parse);
    return 0;
}
