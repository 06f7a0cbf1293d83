#pragma once

// What a folder holds, for tests that compare folders before and after.
// Header-only, so the benchmarks can use it without the test libraries.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace pallwick::test {

namespace fs = std::filesystem;

// Every file, folder and link of a tree with its content (or link target),
// to compare two copies of a bundle whole.
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> result;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            result[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            result[name] = "folder";
        else {
            std::ifstream stream(it->path(), std::ios::binary);
            result[name].assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        }
    }
    return result;
}

// The sorted names in a folder; none when it is missing.
inline std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace pallwick::test
