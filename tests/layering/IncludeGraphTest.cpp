// No source under src/ includes a header of a library it may not depend on.
//
// The library graph is written down once, below, a row per folder of src/
// with the libraries its arrow reaches; what a library may include is what it
// reaches, directly or through those. A service that includes a screen, a
// screen that includes another screen, a kernel that includes the platform
// all fail here, whether or not the linker would notice (a header-only use
// links fine and still turns the graph upside down). Includes are resolved
// as the compiler resolves a quoted one: beside the including file first,
// then from src/.
#include "layering/SourceIncludes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using layering::includesUnder;
using layering::kSources;
using layering::libraryOf;

struct Row {
    std::string library;
    // Libraries the arrow reaches; "RoomKernel/base/" reaches that part only.
    std::vector<std::string> reaches;
};

// The graph, from the bottom up. A library may include its own headers and
// those of everything its row reaches, through the rows of those.
const std::vector<Row> kGraph = {
    // The kit and the stand-ins under everything; nothing of ours below it.
    {"platform", {}},
    // The native room and push clients: POSIX and cJSON only.
    {"RoomKernel", {}},
    // The account client borrows the room kernel's tasks and threads, nothing
    // of its protocol.
    {"account_kernel", {"RoomKernel/base/", "RoomKernel/task/"}},
    // The co-host engine never sees the platform: the host hands it settings
    // and sinks.
    {"QXVideo", {"RoomKernel"}},
    {"ChatRoomVideoP2P", {"QXVideo"}},
    {"foundation", {"platform", "RoomKernel"}},
    {"model", {"foundation"}},
    {"web_api", {"model"}},
    // The singing engine, lyrics and the accompaniment player sit under the
    // capture service, which mixes the accompaniment into the broadcast and
    // shows the lyric view.
    {"karaoke", {"model"}},
    // What the capture service needs of the room client is an interface it
    // declares and room_service implements.
    {"media_service", {"ChatRoomVideoP2P", "karaoke", "web_api"}},
    {"room_service", {"RoomKernel", "media_service", "web_api"}},
    {"account_service", {"account_kernel", "web_api"}},
    {"app_kit", {"web_api"}},
    // The screens, one row over app_kit and the services: none reaches
    // another; each opens another piece's screen through an opener its own
    // library declares.
    {"live_room", {"app_kit", "room_service", "media_service", "account_service"}},
    {"home", {"app_kit", "room_service", "media_service", "account_service"}},
    {"user_center", {"app_kit", "room_service", "media_service", "account_service"}},
    {"payment", {"app_kit", "room_service", "media_service", "account_service"}},
    {"karaoke_screens", {"app_kit", "room_service", "media_service", "account_service"}},
    // The shell reaches everything and installs the openers.
    {"app", {"live_room", "home", "user_center", "payment", "karaoke_screens", "account_service"}},
    // A program of its own that shares its wire code with the test peers; the
    // client's libraries are nothing to it.
    {"sandbox", {}},
};

using Graph = std::map<std::string, std::set<std::string>>;

// Each library and every path prefix it may include ("platform/",
// "RoomKernel/base/").
Graph reachable(const std::vector<Row>& rows)
{
    Graph direct;
    for (const auto& row : rows)
        direct[row.library].insert(row.reaches.begin(), row.reaches.end());
    Graph all;
    for (const auto& row : rows) {
        std::set<std::string>& out = all[row.library];
        out.insert(row.library + "/");
        std::vector<std::string> work(row.reaches.begin(), row.reaches.end());
        while (!work.empty()) {
            std::string next = work.back();
            work.pop_back();
            const bool part = next.find('/') != std::string::npos;
            if (!out.insert(part ? next : next + "/").second || part)
                continue;
            for (const auto& below : direct[next])
                work.push_back(below);
        }
    }
    return all;
}

// "file:line includes x (library y)" for every include its library may not make.
std::vector<std::string> violations(const fs::path& root, const std::vector<Row>& rows)
{
    const Graph graph = reachable(rows);
    std::vector<std::string> out;
    for (const auto& include : includesUnder(root)) {
        const std::string from = libraryOf(include.file.generic_string());
        const auto allowed = graph.find(from);
        if (allowed == graph.end())
            continue; // a folder outside the graph fails its own test below
        const bool ok = std::any_of(allowed->second.begin(), allowed->second.end(), [&](const std::string& prefix) {
            return include.resolved.compare(0, prefix.size(), prefix) == 0;
        });
        if (!ok)
            out.push_back(include.file.generic_string() + ":" + std::to_string(include.line) + " includes \""
                          + include.text + "\" (" + libraryOf(include.resolved) + ", which " + from + " does not reach)");
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(IncludeGraph, EveryFolderOfTheSourcesHasARow)
{
    std::set<std::string> rows;
    for (const auto& row : kGraph)
        rows.insert(row.library);
    for (const auto& entry : fs::directory_iterator(kSources)) {
        if (entry.is_directory()) {
            EXPECT_TRUE(rows.count(entry.path().filename().string()))
                << entry.path().filename() << " is a library the graph does not place";
        }
    }
}

TEST(IncludeGraph, NoSourceIncludesALibraryAboveIt)
{
    const auto found = violations(kSources, kGraph);
    std::string list;
    for (const auto& v : found)
        list += "  " + v + "\n";
    EXPECT_TRUE(found.empty()) << found.size() << " includes run against the graph:\n" << list;
}

// The check on a small tree of its own, so that a graph or a resolution rule
// that lets everything through cannot pass the real tree unnoticed.
TEST(IncludeGraph, TheCheckFlagsWhatTheGraphForbids)
{
    const fs::path root = fs::temp_directory_path() / ("velmora-include-graph-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto write = [&root](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    const std::vector<Row> graph = {
        {"kit", {}},
        {"kernel", {}},
        {"tiny", {"kernel/base/"}},
        {"service", {"kit"}},
        {"screen_a", {"service"}},
        {"screen_b", {"service"}},
    };
    write("kit/Kit.h", "");
    write("kernel/base/Clock.h", "");
    write("kernel/Client.h", "");
    write("service/Service.h", "");
    write("screen_a/A.h", "");
    write("screen_b/B.h", "");
    write("screen_b/part/Part.h", "");
    struct Case {
        const char* file;
        const char* text;
        bool flagged;
    };
    const Case cases[] = {
        // Down the graph, directly and through a row below.
        {"service/S1.cpp", "#include \"kit/Kit.h\"\n", false},
        {"screen_a/A1.cpp", "#include \"kit/Kit.h\"\n#include \"service/Service.h\"\n", false},
        // A service that includes a screen: the include this check is for.
        {"service/S2.cpp", "#include \"screen_a/A.h\"\n", true},
        // Screens of one row never include each other.
        {"screen_a/A2.cpp", "#include \"screen_b/B.h\"\n", true},
        // The bottom includes nothing of ours.
        {"kit/K1.cpp", "  #  include <service/Service.h>\n", true},
        // A library reaching part of another reaches no more than that part.
        {"tiny/T1.cpp", "#include \"kernel/base/Clock.h\"\n", false},
        {"tiny/T2.cpp", "#include \"kernel/Client.h\"\n", true},
        // Beside the file first: a folder of the library's own named like a
        // library is its own; a path up out of it is not.
        {"screen_b/B1.cpp", "#include \"part/Part.h\"\n#include \"B.h\"\n", false},
        {"service/S3.cpp", "#include \"../screen_b/B.h\"\n", true},
        // Commented out, or not a file of the tree: nothing.
        {"service/S4.cpp", "/* #include \"screen_a/A.h\"\n#include \"screen_a/A.h\" */\n#include <vector>\n", false},
    };
    for (const auto& c : cases)
        write(c.file, c.text);
    const auto found = violations(root, graph);
    for (const auto& c : cases) {
        const bool flagged = std::any_of(found.begin(), found.end(), [&c](const std::string& v) {
            return v.compare(0, std::string(c.file).size() + 1, std::string(c.file) + ":") == 0;
        });
        EXPECT_EQ(flagged, c.flagged) << c.file;
    }
    fs::remove_all(root);
}

} // namespace
