// An app home of its own for a test program: made under the temporary folder
// before its first test and removed after its last. Installed at static
// initialisation; GoogleTest owns it from then on. A program has one: every
// install returns the first, as every test program links one install of its
// own (PrivateAppHome.cpp) besides any its tests make, and two would each set
// the home in an order static initialisation does not fix.
#pragma once

#include "platform/AppHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace test_support {

class TempAppHome : public ::testing::Environment {
public:
    static const TempAppHome& install(std::string prefix)
    {
        static TempAppHome* const installed =
            static_cast<TempAppHome*>(::testing::AddGlobalTestEnvironment(new TempAppHome(std::move(prefix))));
        return *installed;
    }

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (m_prefix + "-XXXXXX")).string();
        m_path = ::mkdtemp(pattern.data());
        platform::AppHome::setHome(m_path);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit TempAppHome(std::string prefix) : m_prefix(std::move(prefix)) {}

    std::string m_prefix;
    std::filesystem::path m_path;
};

} // namespace test_support
