// Where a view of a dumpTree text is in its window: each line's frame is in
// its parent's coordinates (the line above with one level less indentation),
// so the origins add up along the chain; a scroll view's line shows its
// content offset, which moves its children by as much. Good for screens at
// rest. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct DumpFrame {
    double x = 0, y = 0, w = 0, h = 0;
    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }
};

// The window frame of the first line the test accepts.
inline std::optional<DumpFrame> dumpFrame(const std::string& dump, const std::function<bool(const std::string&)>& wanted)
{
    static const std::regex line(R"(^( *)\S+.*? frame=\(([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\))");
    std::vector<DumpFrame> chain;
    std::istringstream in(dump);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line))
            continue;
        const size_t depth = size_t(m[1].length()) / 2;
        chain.resize(std::min(chain.size(), depth));
        DumpFrame f{std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
        if (!chain.empty()) {
            f.x += chain.back().x;
            f.y += chain.back().y;
        }
        chain.resize(depth);
        DumpFrame origin = f;
        static const std::regex scrolled(R"( offset=\(([-0-9.e]+),([-0-9.e]+)\))");
        if (std::smatch o; std::regex_search(text, o, scrolled)) {
            origin.x -= std::stod(o[1]);
            origin.y -= std::stod(o[2]);
        }
        chain.push_back(origin);
        if (wanted(text))
            return f;
    }
    return std::nullopt;
}

// The first view whose line starts with this class name.
inline std::optional<DumpFrame> dumpFrameOfClass(const std::string& dump, const std::string& className)
{
    return dumpFrame(dump, [&](const std::string& text) {
        const auto start = text.find_first_not_of(' ');
        return start != std::string::npos && text.compare(start, className.size() + 1, className + " ") == 0;
    });
}

} // namespace test_support
