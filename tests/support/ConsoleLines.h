// The client lines of what the velmora program printed, read back: each
// "HH:MM:SS.mmm kind     text" line as its kind and its text (the kind is
// padded to eight columns; the text keeps its own indentation). Other lines
// (the version, the folders, the sandbox's) are left out. Any thread.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct ConsoleLine {
    std::string kind;
    std::string text;
};

inline std::vector<ConsoleLine> consoleLines(const std::string& output)
{
    std::vector<ConsoleLine> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 14 || line[2] != ':' || line[12] != ' ')
            continue;
        const std::string rest = line.substr(13);
        out.push_back({rest.substr(0, rest.find(' ')), rest.size() > 9 ? rest.substr(9) : std::string()});
    }
    return out;
}

} // namespace test_support
