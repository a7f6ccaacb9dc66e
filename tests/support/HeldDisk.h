// A disk that takes its time: every sync of the named files made off the main
// thread is held on the syncing thread until released, and counted. A sync
// on the main thread is counted apart and never held, since it is the fault a
// test looks for and holding it would stall the test itself. The file names
// are fixed when it is made: a store may sync under its own lock.
#pragma once

#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

namespace test_support {

class HeldDisk {
public:
    explicit HeldDisk(std::vector<std::filesystem::path> files) : m_files(std::move(files))
    {
        platform::files::setSyncHookForTesting([this](const std::filesystem::path& path) {
            if (std::find(m_files.begin(), m_files.end(), path) == m_files.end())
                return;
            std::unique_lock lock(m_mutex);
            if (platform::isMainThread()) {
                ++m_onMainThread;
                return;
            }
            ++m_syncs;
            m_changed.notify_all();
            // Bounded, so that a test that fails still ends.
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        });
    }
    ~HeldDisk()
    {
        release();
        // A sync let go may still be inside the hook on the writer's thread:
        // it is done once the writer has written what it held.
        platform::DiskWriter::shared().flush();
        platform::files::setSyncHookForTesting({});
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits for that many held syncs; false when they did not come.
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
    int onMainThread()
    {
        std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }

private:
    const std::vector<std::filesystem::path> m_files;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_syncs = 0;
    int m_onMainThread = 0;
    bool m_released = false;
};

} // namespace test_support
