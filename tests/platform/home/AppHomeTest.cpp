#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/ChildCase.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <fstream>

TEST(AppHome, SetHomeCreatesTheStandardFolders)
{
    auto dir = std::filesystem::temp_directory_path() / ("velmora-home-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    platform::AppHome::setHome(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Documents"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Library"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tmp"));
    EXPECT_EQ(platform::AppHome::documents(), dir / "Documents");
    std::filesystem::remove_all(dir);
}

TEST(AppHome, ResourcesFolderHoldsTheInfoDictionary)
{
    EXPECT_TRUE(std::filesystem::exists(platform::AppHome::resources() / "Info.plist"));
}

TEST(AppHome, AHomeThatIsAFileOrCannotBeCreatedIsAnError)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-badhome-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::unsetenv("VELMORA_HOME");
    const auto file = dir / "file";
    { std::ofstream(file) << "x"; }
    const std::string fileProblem = platform::AppHome::configure(file);
    EXPECT_NE(fileProblem.find("is not a folder"), std::string::npos) << fileProblem;

    const std::string underFile = platform::AppHome::configure(file / "below");
    EXPECT_NE(underFile.find("cannot be created"), std::string::npos) << underFile;

    EXPECT_EQ(platform::AppHome::configure(dir / "good"), "");
    EXPECT_EQ(platform::AppHome::home(), dir / "good");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "good" / "Library"));
    std::filesystem::remove_all(dir);
}

// A client holds its home through the folder's descriptor; a failure line
// still names the file below the home as the user named it.
TEST(AppHomeChild, DISABLED_ASettingsFailureNamesTheHome)
{
    ASSERT_EQ(platform::AppHome::configure(std::filesystem::path{}), "");
    ASSERT_EQ(platform::AppHome::lockForThisProcess(), "");
    ASSERT_EQ(platform::AppHome::home().string().rfind("/proc/self/fd/", 0), 0u);
    test_support::LogCapture log;
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, "velmora.plist");
    platform::UserDefaults::standard().set("k", 1);
    EXPECT_FALSE(platform::UserDefaults::standard().flush());
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
    const std::string named = std::getenv("VELMORA_HOME");
    EXPECT_TRUE(log.contains("settings could not be written to " + named + "/Library/Preferences/velmora.plist"))
        << log.text();
    EXPECT_FALSE(log.contains("/proc/self/fd/")) << log.text();
}

TEST(AppHome, FailureLinesNameTheHomeNotItsDescriptor)
{
    char pattern[] = "/tmp/velmora-shown-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    EXPECT_EQ(test_support::runCaseInChild("AppHomeChild.DISABLED_ASettingsFailureNamesTheHome",
                                           {std::string("VELMORA_HOME=") + pattern}),
              0);
    std::filesystem::remove_all(pattern);
}

// A second client started as the first has taken the folder but not yet
// written its id names the first all the same, not "(unknown)".
TEST(AppHome, AClientStartedAtTheSameInstantNamesTheOwner)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-owned-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    platform::AppHome::setHome(dir);
    // The owner, half way: the folder taken, its id not written yet.
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    std::thread owner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(dir / "velmora.lock") << "4242\n";
    });
    const std::string problem = platform::AppHome::lockForThisProcess();
    owner.join();
    ::close(folder);
    EXPECT_NE(problem.find("in use by velmora process 4242"), std::string::npos) << problem;
    std::filesystem::remove_all(dir);
}

// In a child whose home $VELMORA_HOME is mounted read-only.
TEST(AppHomeChild, DISABLED_AReadOnlyHomeIsTakenAndSaysOnceThatNothingIsKept)
{
    test_support::LogCapture log;
    ASSERT_EQ(platform::AppHome::configure(std::filesystem::path{}), "");
    ASSERT_EQ(platform::AppHome::lockForThisProcess(), "");
    EXPECT_TRUE(platform::AppHome::readOnly());
    platform::UserDefaults::standard().set("watched", 1);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("watched"), 1) << "kept in memory";
    EXPECT_FALSE(platform::UserDefaults::standard().flush());
    const std::string text = "a profile";
    platform::DiskWriter::shared().write(platform::AppHome::documents() / "account_prious_info", {text.begin(), text.end()});
    EXPECT_FALSE(platform::DiskWriter::shared().flush());
    EXPECT_EQ(log.count("nothing of this session will be kept"), 1u) << log.text();
    EXPECT_FALSE(log.contains("could not be written")) << log.text();
}

// A home on a read-only disk: the client takes it and runs, where it
// stopped ("cannot be locked: Read-only file system").
TEST(AppHome, AReadOnlyHomeIsTakenAndKeepsNothing)
{
    if (test_support::runProgram({"unshare", "-m", "true"}) != 0)
        GTEST_SKIP() << "no mount namespace for a read-only mount";
    char pattern[] = "/tmp/velmora-read-only-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    for (const char* sub : {"Documents", "Library", "tmp"})
        std::filesystem::create_directories(std::filesystem::path(home) / sub);
    std::vector<std::string> args = {"unshare", "-m", "sh", "-c",
                                     "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && "
                                     "exec \"$@\"",
                                     home};
    for (const auto& arg : test_support::childCaseArgs("AppHomeChild.DISABLED_AReadOnlyHomeIsTakenAndSaysOnceThatNothingIsKept"))
        args.push_back(arg);
    // In the script "$0" is the home and "$@" the child case.
    EXPECT_EQ(test_support::runProgram(args, {"VELMORA_HOME=" + home}), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home) / "velmora.lock"));
    std::filesystem::remove_all(home);
}
