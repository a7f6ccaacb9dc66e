// Small helpers for the store tests: a private temporary folder, a disk that
// holds a file's syncs, and a bounded run of another program.
#pragma once

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/ChildCase.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <string>

namespace storetest {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Holds every sync of one file on the syncing thread until released, and
// counts them: a disk that takes its time.
class HeldDisk {
public:
    explicit HeldDisk(std::filesystem::path file) : m_file(std::move(file))
    {
        platform::files::setSyncHookForTesting([this](const std::filesystem::path& path) {
            if (path != m_file)
                return;
            std::unique_lock lock(m_mutex);
            ++m_syncs;
            m_changed.notify_all();
            // Bounded: code that syncs on its caller's thread goes on after
            // the bound, and is caught by the counts.
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        });
    }
    ~HeldDisk()
    {
        release();
        platform::files::setSyncHookForTesting({});
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool waitForSyncs(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_syncs >= count; });
    }
    int syncs()
    {
        std::lock_guard lock(m_mutex);
        return m_syncs;
    }

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_syncs = 0;
    bool m_released = false;
};

using test_support::runProgram;
using test_support::selfExe;

} // namespace storetest
