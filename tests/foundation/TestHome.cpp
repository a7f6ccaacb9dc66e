#include "TestHome.h"

#include "platform/AppHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace foundation_test {
namespace {

std::filesystem::path gHome;

class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-foundation-XXXXXX").string();
        gHome = ::mkdtemp(pattern.data());
        platform::AppHome::setHome(gHome);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(gHome, ignored);
    }
};

[[maybe_unused]] const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

} // namespace

std::filesystem::path home() { return gHome; }

std::string runProgram(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    if (::pclose(pipe) != 0)
        return {};
    return output;
}

} // namespace foundation_test
