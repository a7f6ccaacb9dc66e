#include "platform/AppHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
