// The console meets the screens as a user does: it taps, types and reads them
// through the kit's event driver and dumpTree, and calls no member of a
// screen. A console source that includes a screen library's header (or
// app_kit's, where the screens' shared parts live) could call its members;
// none does but the few listed below, each with what it still reads, and the
// list may only shrink: a row that is no longer needed fails too.
#include "layering/SourceIncludes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::set<std::string> kScreenLibraries = {"live_room", "home",    "user_center",
                                                "payment",   "app_kit", "karaoke_screens"};

// Console sources that still reach into a screen, and the header they reach.
const std::set<std::pair<std::string, std::string>> kStillReaching = {};

bool isConsoleSource(const std::string& path) { return path.rfind("app/Console", 0) == 0; }

TEST(ConsoleMeetsScreens, NoConsoleSourceIncludesAScreenBeyondTheListed)
{
    std::set<std::pair<std::string, std::string>> reaching;
    for (const auto& include : layering::includesUnder(layering::kSources, "app")) {
        const std::string file = include.file.generic_string();
        if (isConsoleSource(file) && kScreenLibraries.count(layering::libraryOf(include.resolved)))
            reaching.insert({file, include.resolved});
    }
    for (const auto& [file, header] : reaching)
        EXPECT_TRUE(kStillReaching.count({file, header}))
            << file << " includes " << header << ": tap, type and read the screen through the event driver instead";
    for (const auto& [file, header] : kStillReaching)
        EXPECT_TRUE(reaching.count({file, header})) << file << " no longer includes " << header << ": take its row away";
}

} // namespace
