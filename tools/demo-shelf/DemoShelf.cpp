// pallwick-demo-shelf: a local stand-in for the maker's site.
//
//   pallwick-demo-shelf identity --out DIR
//   pallwick-demo-shelf generate --out DIR --base-url URL [--identity DIR]
//                                [--app PROGRAM] [--codesign PROGRAM] [--large-size BYTES]
//   pallwick-demo-shelf serve --root DIR [--port N] [--port-file FILE] [--throttle BYTES_PER_SECOND]
//
// identity makes a demo trust anchor and team certificate (once; an existing
// one is kept), which a launcher built with them as its trust anchors and
// team accepts. generate builds the demo apps into signed zip files and
// squashfs images with icons and two catalogs whose links start with URL.
// serve serves a folder read-only on 127.0.0.1 until interrupted, printing
// its address (and writing the port to FILE once it listens).

#include "DemoShelf.h"

#include <QCoreApplication>
#include <QFile>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

using namespace pallwick::demo;
namespace fs = std::filesystem;

namespace {

constexpr const char* usageText
    = "usage: pallwick-demo-shelf identity --out DIR\n"
      "       pallwick-demo-shelf generate --out DIR --base-url URL [--identity DIR]\n"
      "                           [--app PROGRAM] [--codesign PROGRAM] [--large-size BYTES]\n"
      "       pallwick-demo-shelf serve --root DIR [--port N] [--port-file FILE] [--throttle "
      "BYTES_PER_SECOND]\n";

int usage(const std::string& problem)
{
    std::fprintf(stderr, "pallwick-demo-shelf: %s\n%s", problem.c_str(), usageText);
    return 2;
}

std::optional<std::int64_t> number(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A program built beside this one.
fs::path sibling(const char* name)
{
    return fs::path(QCoreApplication::applicationDirPath().toStdString()) / name;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage("no command");
    QString command = arguments.first();
    QStringList options = arguments.mid(1);
    // The server's older form had no command word.
    if (command.startsWith(u'-')) {
        options = arguments;
        command = QStringLiteral("serve");
    }
    if (options.size() % 2 != 0)
        return usage("every option takes a value");

    std::map<std::string, std::string> values;
    for (qsizetype index = 0; index < options.size(); index += 2)
        values[options[index].toStdString()] = options[index + 1].toStdString();
    const auto take = [&](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        std::string value = found->second;
        values.erase(found);
        return value;
    };

    try {
        if (command == u"identity") {
            const std::optional<std::string> out = take("--out");
            if (!out || !values.empty())
                return usage("identity takes --out DIR");
            const Identity identity = Identity::ensure(*out);
            std::printf("anchor %s\nteam %s\n", identity.anchor.c_str(), identity.team.toUtf8().constData());
            return 0;
        }
        if (command == u"generate") {
            GenerateOptions generate;
            const std::optional<std::string> out = take("--out");
            const std::optional<std::string> base = take("--base-url");
            if (!out || !base)
                return usage("generate needs --out and --base-url");
            generate.out = fs::absolute(*out);
            generate.base = QUrl(QString::fromStdString(*base));
            if (!generate.base.isValid() || generate.base.scheme().isEmpty()
                || generate.base.host().isEmpty())
                return usage("--base-url is not an http(s) address");
            if (auto identity = take("--identity"))
                generate.identity = fs::absolute(*identity);
            generate.app = take("--app").value_or(sibling("pallwick-demo-app").string());
            generate.codesign = take("--codesign").value_or(sibling("pallwick-codesign").string());
            if (auto size = take("--large-size")) {
                const std::optional<std::int64_t> bytes = number(*size);
                if (!bytes)
                    return usage("--large-size is not a number of bytes");
                generate.largeSize = *bytes;
            }
            if (!values.empty())
                return usage("unknown option " + values.begin()->first);
            pallwick::demo::generate(generate);
            std::printf("%s\n", generate.out.c_str());
            return 0;
        }
        if (command == u"serve") {
            ServeOptions serve;
            const std::optional<std::string> root = take("--root");
            if (!root || !fs::is_directory(*root))
                return usage("serve needs --root and an existing folder");
            serve.root = fs::absolute(*root);
            if (auto port = take("--port")) {
                const std::optional<std::int64_t> value = number(*port);
                if (!value || *value > 65535)
                    return usage("--port is not a port number");
                serve.port = int(*value);
            }
            if (auto file = take("--port-file"))
                serve.portFile = *file;
            if (auto throttle = take("--throttle")) {
                const std::optional<std::int64_t> value = number(*throttle);
                if (!value)
                    return usage("--throttle is not a number of bytes per second");
                serve.throttle = *value;
            }
            if (!values.empty())
                return usage("unknown option " + values.begin()->first);
            return pallwick::demo::serve(serve);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pallwick-demo-shelf: %s\n", error.what());
        return 1;
    }
    return usage("unknown command " + command.toStdString());
}
