#include "platform/AppHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
