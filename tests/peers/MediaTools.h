// Runs Debian's ffprobe and ffmpeg for media tests and benchmarks: the
// independent readers and encoders our own output is checked against. Each
// call runs the program to its end on the calling thread, bounded by a time
// limit, and answers what it printed on standard output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace peers {

struct ToolResult {
    int exitCode = -1;     // -1 when it could not run or ran past its limit
    std::string output;    // standard output
};

// argv[0] is the program (looked up in /usr/bin, then PATH).
ToolResult runTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(60));

// ffprobe -v error -print_format json <extra...> <path>: the parsed JSON text.
ToolResult ffprobeJson(const std::string& path, const std::vector<std::string>& extra);

} // namespace peers
