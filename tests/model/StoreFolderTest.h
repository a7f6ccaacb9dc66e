// A store's own folder for each case, named after it, and what the store
// logged meanwhile: the store tells what it set aside and what it read back
// only in its log.
#pragma once

#include "ModelTestSupport.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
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

} // namespace model_test
