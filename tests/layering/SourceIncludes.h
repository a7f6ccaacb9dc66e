// The includes of a source tree, resolved as the compiler resolves a quoted
// include (beside the including file first, then from the tree's root), for
// the tests that hold the libraries to their places in the graph.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace layering {

namespace fs = std::filesystem;

inline const fs::path kSources = fs::path(VELMORA_RESOURCES_DIR).parent_path() / "src";

struct Include {
    fs::path file;  // relative to the source root
    int line = 0;
    std::string text;     // as written
    std::string resolved; // relative to the source root
};

inline std::string underRoot(const fs::path& path, const fs::path& root)
{
    return path.lexically_normal().lexically_relative(root).generic_string();
}

// The name a line's include directive gives, quoted or bracketed; empty
// for any other line.
inline std::string includedName(const std::string& line)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<'))
        return {};
    const size_t end = line.find(line[i] == '"' ? '"' : '>', i + 1);
    return end == std::string::npos ? std::string() : line.substr(i + 1, end - i - 1);
}

// Every include of the tree under `tree` that names a file of the tree; of
// the files in its folder `only` alone, when given.
inline std::vector<Include> includesUnder(const fs::path& tree, const std::string& only = {})
{
    const fs::path root = fs::weakly_canonical(tree);
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(only.empty() ? root : root / only)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".c"))
            continue;
        std::ifstream in(entry.path());
        std::string text;
        bool inComment = false;
        for (int number = 1; std::getline(in, text); ++number) {
            // A directive inside a block comment includes nothing.
            const size_t open = text.find("/*"), close = text.find("*/");
            if (inComment) {
                if (close == std::string::npos)
                    continue;
                inComment = false;
                text = text.substr(close + 2);
            } else if (open != std::string::npos && close == std::string::npos) {
                inComment = true;
            }
            const std::string named = includedName(text);
            // A bare name is a file beside this one (its own library) or a
            // standard header: it never crosses from one library to another.
            if (named.find('/') == std::string::npos)
                continue;
            fs::path target = entry.path().parent_path() / named;
            if (!fs::exists(target))
                target = root / named;
            if (!fs::exists(target))
                continue; // the standard library, Debian's, or the tests' support
            target = target.lexically_normal();
            found.push_back({underRoot(entry.path(), root), number, named, underRoot(target, root)});
        }
    }
    return found;
}

inline std::string libraryOf(const std::string& path) { return path.substr(0, path.find('/')); }

} // namespace layering
