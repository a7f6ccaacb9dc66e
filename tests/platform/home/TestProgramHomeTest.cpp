// A test program's own home is gone once the program is: after a normal end
// (also when the settings' last write failed and is tried again at exit, or
// a case moved the home to a folder beside it), and, for a program killed
// before it could remove it, once the next test program starts.
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/ChildCase.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kHomeReportVariable = "VELMORA_TEST_HOME_REPORT";

// The child names every home it used, one a line, to the file the parent gave.
void reportHome(const std::filesystem::path& home)
{
    const char* report = std::getenv(kHomeReportVariable);
    ASSERT_NE(report, nullptr);
    std::ofstream(report, std::ios::app) << home.string() << "\n";
}

std::vector<std::filesystem::path> reportedHomes(const std::filesystem::path& report)
{
    std::vector<std::filesystem::path> homes;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            homes.emplace_back(line);
    return homes;
}

struct TestProgramHomeCase {
    const char* childCase;
    int exitStatus;          // what runCaseInChild answers for it
    bool cleanedByTheNextProgram;
};

const TestProgramHomeCase kTestProgramHomeCases[] = {
    {"TestProgramHome.DISABLED_KilledOnceItsHomeIsMade", -1, true},
    {"TestProgramHome.DISABLED_EndsWithTheSettingsLastWriteFailed", 0, false},
    {"TestProgramHome.DISABLED_MovesToAHomeBesideItsOwn", 0, false},
};

} // namespace

TEST(TestProgramHome, DISABLED_KilledOnceItsHomeIsMade)
{
    platform::UserDefaults::standard().set("killed", true);
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    ASSERT_TRUE(platform::UserDefaults::standard().flush());
    reportHome(platform::AppHome::home());
    ::raise(SIGKILL);
}

TEST(TestProgramHome, DISABLED_EndsWithTheSettingsLastWriteFailed)
{
    // The write fails; the values stay in memory, and whatever ends the
    // program last writes them again.
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, "velmora.plist");
    platform::UserDefaults::standard().set("kept", true);
    platform::UserDefaults::standard().synchronize();
    EXPECT_FALSE(platform::UserDefaults::standard().flush());
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
    reportHome(platform::AppHome::home());
}

TEST(TestProgramHome, DISABLED_MovesToAHomeBesideItsOwn)
{
    const auto own = platform::AppHome::home();
    reportHome(own);
    const auto beside = own.parent_path() / (own.filename().string() + "-second-device");
    platform::AppHome::setHome(beside);
    reportHome(beside);
    platform::UserDefaults moved(platform::AppHome::library() / "moved.plist");
    moved.set("moved", true);
    ASSERT_TRUE(moved.synchronize());
    ASSERT_TRUE(moved.flush());
}

TEST(TestProgramHome, DISABLED_EndsAtOnce) {}

TEST(TestProgramHome, IsGoneOnceTheProgramIs)
{
    // Not in the app home: the program's other cases move it.
    std::string folder = (std::filesystem::temp_directory_path() / "velmora-homes-reported-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const auto report = std::filesystem::path(folder) / "homes";
    for (const auto& row : kTestProgramHomeCases) {
        SCOPED_TRACE(row.childCase);
        std::filesystem::remove(report);
        // An empty VELMORA_HOME: the child makes a home of its own.
        const std::vector<std::string> env = {std::string(kHomeReportVariable) + "=" + report.string(), "VELMORA_HOME="};
        ASSERT_EQ(test_support::runCaseInChild(row.childCase, env), row.exitStatus);
        const auto homes = reportedHomes(report);
        ASSERT_FALSE(homes.empty()) << "the child named no home";
        if (row.cleanedByTheNextProgram) {
            for (const auto& home : homes)
                ASSERT_TRUE(std::filesystem::exists(home)) << home << ": nothing removed it yet";
            ASSERT_EQ(test_support::runCaseInChild("TestProgramHome.DISABLED_EndsAtOnce", {"VELMORA_HOME="}), 0);
        }
        for (const auto& home : homes)
            EXPECT_FALSE(std::filesystem::exists(home)) << home << " was left behind";
    }
    std::filesystem::remove_all(folder);
}
