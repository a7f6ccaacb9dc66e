// A store's own folder for each case, named after it, and what the store
// logged meanwhile: the store tells what it set aside and what it read back
// only in its log.
#pragma once

#include "ModelTestSupport.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <string>

namespace model_test {

class StoreFolderTest : public ::testing::Test {
protected:
    // under: the folder of the app home the cases of one suite share.
    explicit StoreFolderTest(std::string under) : m_under(std::move(under)) {}

    void SetUp() override
    {
        m_folder = home() / m_under / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_folder);
        m_file = m_folder / "user.db";
        platform::Log::setSink([this](platform::LogLevel, const std::string& line) {
            std::lock_guard lock(m_logLock);
            m_log += line + "\n";
        });
    }
    void TearDown() override { platform::Log::setSink(nullptr); }

    std::string log()
    {
        std::lock_guard lock(m_logLock);
        return m_log;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;

private:
    std::string m_under;
    std::mutex m_logLock;
    std::string m_log;
};

// The numbers of users and songs the log says were read from a store set
// aside, as whoever recovers it reads them.
inline std::optional<std::pair<size_t, size_t>> salvageInLog(const std::string& log)
{
    const auto at = log.find(" users and ");
    if (at == std::string::npos)
        return std::nullopt;
    const auto usersAt = log.rfind(' ', at - 1) + 1;
    return std::make_pair(size_t(std::stoul(log.substr(usersAt, at - usersAt))),
                          size_t(std::stoul(log.substr(at + 11))));
}

} // namespace model_test
