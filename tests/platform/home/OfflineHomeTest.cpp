// The app home a fuzz target makes for itself, met in a child program as a
// fuzz run meets it: it goes when the program ends, and a home that cannot
// be made ends the program with a line that says so, never a crash.
#include "fuzz/OfflineHome.h"
#include "support/ChildCase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The child's temporary folder: a folder of the case's own, in the app home.
std::filesystem::path offlineHomeTemp()
{
    const auto folder = platform::AppHome::home()
        / ("offline-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

size_t offlineHomesIn(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename().string().starts_with("velmora-offline-") ? 1 : 0;
    return n;
}

// Runs the case below in a child as a fuzz program meets it: with no test
// framework to catch what it throws. What it printed is kept in `errors`.
int runOfflineHomeChild(const std::filesystem::path& temp, const std::string& name,
                        const std::filesystem::path& errors)
{
    std::vector<std::string> args = {"sh", "-c", "exec \"$@\" 2>'" + errors.string() + "'", "sh"};
    for (auto& arg : test_support::childCaseArgs("OfflineHome.DISABLED_MakesItsHome"))
        args.push_back(std::move(arg));
    args.push_back("--gtest_catch_exceptions=0");
    return test_support::runProgram(args, {"TMPDIR=" + temp.string(), "VELMORA_OFFLINE_HOME_NAME=" + name});
}

std::string offlineHomeErrors(const std::filesystem::path& errors)
{
    std::ifstream in(errors);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Run only by the cases below, in a child whose TMPDIR they choose.
TEST(OfflineHome, DISABLED_MakesItsHome)
{
    const char* name = std::getenv("VELMORA_OFFLINE_HOME_NAME");
    ASSERT_TRUE(name);
    offlineWithOwnHome(name);
    EXPECT_TRUE(std::filesystem::is_directory(platform::AppHome::home()));
}

TEST(OfflineHome, IsRemovedWhenTheProgramEnds)
{
    const auto temp = offlineHomeTemp();
    EXPECT_EQ(runOfflineHomeChild(temp, "offline-home", temp / "errors"), 0) << offlineHomeErrors(temp / "errors");
    EXPECT_EQ(offlineHomesIn(temp), 0u) << "left in " << temp;
}

// A name too long for a file name: mkdtemp cannot make the folder.
TEST(OfflineHome, OneThatCannotBeMadeEndsTheProgramWithoutACrash)
{
    const auto temp = offlineHomeTemp();
    const auto errors = temp / "errors";
    EXPECT_EQ(runOfflineHomeChild(temp, "offline-" + std::string(300, 'n'), errors), 1);
    const auto printed = offlineHomeErrors(errors);
    EXPECT_NE(printed.find("cannot make its app home"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("runtime error"), std::string::npos) << printed;
}
