#include "platform/AppHome.h"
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
