/*
 * Turns the text of a mountinfo file into entries of mount point, type and source. read() loads
 * the file and hands it to parse(), which cuts it into lines and each line into fields at spaces.
 * decode() runs only on the fields that are kept and only after the split, so a mount point with
 * an escaped space stays one field. Only a file that cannot be read gives nothing; an empty text
 * gives an empty list.
 */
#include "install/MountTableLinux.h"

#include <fstream>
#include <sstream>

namespace pallwick::MountTable {
namespace {

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start)
            result.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return result;
}

} // namespace

std::string decode(std::string_view field)
{
    std::string result;
    result.reserve(field.size());
    for (std::size_t index = 0; index < field.size(); ++index) {
        if (field[index] == '\\' && index + 3 < field.size() && isOctalDigit(field[index + 1])
            && isOctalDigit(field[index + 2]) && isOctalDigit(field[index + 3])) {
            // The three digits are base 8: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space. A
            // backslash without three octal digits after it is copied as it stands.
            result.push_back(char(
                (field[index + 1] - '0') * 64 + (field[index + 2] - '0') * 8 + (field[index + 3] - '0')));
            index += 3;
        } else {
            result.push_back(field[index]);
        }
    }
    return result;
}

std::vector<Entry> parse(std::string_view text)
{
    // id parent major:minor root point options [optional fields…] - type source super-options
    std::vector<Entry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        const std::vector<std::string_view> parts = fields(text.substr(start, stop - start));
        start = stop + 1;
        // Fields 0 to 5 are fixed and the optional ones start at 6, so the search for "-" starts
        // there. Without optional fields, "-" is at 6, the type at 7 and the source at 8.
        std::size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        if (separator + 2 >= parts.size())
            continue;
        entries.push_back(Entry{
            .point = decode(parts[4]),
            .type = decode(parts[separator + 1]),
            .source = decode(parts[separator + 2]),
        });
    }
    return entries;
}

std::optional<std::vector<Entry>> read(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    return parse(contents.view());
}

} // namespace pallwick::MountTable
