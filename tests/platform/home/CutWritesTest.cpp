// A write that a kill cuts between its copy and its rename leaves the copy
// beside its file; the next launch, once it holds the home, removes every
// such copy, whatever file of the writer's it was a copy of, and nothing else.
#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "support/ChildCase.h"
#include "support/HeldDisk.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::AppHome;

// Each kind of file the writer writes, below the home.
struct Kind {
    const char* path;
    unsigned mode;
};
const Kind kKinds[] = {
    {"Documents/userInfo.xx", 0600},                        // the saved login, its token inside
    {"Documents/account_prious_info", 0600},                // a user's profile
    {"Library/Preferences/path_recentList", 0600},          // a secret
    {"Documents/snapshots/02-logged-in.png", 0644},         // a picture
};

// Files of the home that look a little like such copies and are not.
const char* const kKept[] = {".transactions.json.lock", "Documents/.hidden", "Documents/userInfo.xx.part",
                             "Documents/.userInfo.xx.12345"};

// The copies writeAtomic made of the file at `relative`, beside it.
std::vector<std::filesystem::path> copiesOf(const std::filesystem::path& home, const std::string& relative)
{
    const std::filesystem::path file = home / relative;
    const std::string prefix = "." + file.filename().string() + ".";
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix))
            found.push_back(entry.path());
    }
    return found;
}

// In a child, on the home $VELMORA_HOME names: hands the writer a new copy of
// $CUT_FILE and is held at its sync until it is killed.
TEST(CutWrites, DISABLED_WriterHeldAtItsSync)
{
    ASSERT_EQ(AppHome::configure(std::filesystem::path{}), "");
    ASSERT_EQ(AppHome::lockForThisProcess(), "");
    const char* relative = std::getenv("CUT_FILE");
    ASSERT_NE(relative, nullptr);
    const auto path = AppHome::home() / relative;
    test_support::HeldDisk held({path});
    const std::string text = "new content";
    platform::DiskWriter::shared().write(path, {text.begin(), text.end()}, 0600);
    ASSERT_TRUE(held.waitForSyncs(1));
    // The parent kills it now; bounded, so that a parent that fails does not leave it.
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

// In a child: a launch on the home $VELMORA_HOME names.
TEST(CutWrites, DISABLED_Launch)
{
    ASSERT_EQ(AppHome::configure(std::filesystem::path{}), "");
    ASSERT_EQ(AppHome::lockForThisProcess(), "");
}

TEST(CutWrites, ALaunchRemovesWhatAKilledWriteLeftOfEachKindOfFile)
{
    char pattern[] = "/tmp/velmora-cut-writes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path home = pattern;
    for (const Kind& kind : kKinds) {
        std::filesystem::create_directories((home / kind.path).parent_path());
        std::ofstream(home / kind.path) << "old content";
    }
    for (const char* kept : kKept) {
        std::filesystem::create_directories((home / kept).parent_path());
        std::ofstream(home / kept) << "kept";
    }
    const std::string named = "VELMORA_HOME=" + home.string();
    for (const Kind& kind : kKinds) {
        const pid_t child = test_support::spawnCaseInChild("CutWrites.DISABLED_WriterHeldAtItsSync",
                                                           {named, std::string("CUT_FILE=") + kind.path});
        ASSERT_GT(child, 0);
        const bool cut = test_support::pollUntil([&] { return !copiesOf(home, kind.path).empty(); },
                                                 std::chrono::seconds(20));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(cut) << kind.path;
        ASSERT_EQ(copiesOf(home, kind.path).size(), 1u) << kind.path;
    }

    ASSERT_EQ(test_support::runCaseInChild("CutWrites.DISABLED_Launch", {named}), 0);
    for (const Kind& kind : kKinds) {
        EXPECT_TRUE(copiesOf(home, kind.path).empty()) << kind.path;
        EXPECT_EQ(test_support::readFile(home / kind.path), "old content") << kind.path;
    }
    for (const char* kept : kKept)
        EXPECT_EQ(test_support::readFile(home / kept), "kept") << kept;
    std::filesystem::remove_all(home);
}

} // namespace
