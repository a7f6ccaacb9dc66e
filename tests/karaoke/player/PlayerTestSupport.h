// The player tests' world: the main loop on the virtual clock for the whole
// program (switched before the player manager schedules its timer), and
// every audio queue that plays sending its samples to a recording sink.
#pragma once

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/media/AudioOutputSink.h"
#include "platform/media/AudioQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace player_test {

// The samples of the queues started since the last clear.
inline std::shared_ptr<platform::AudioRecording>& recording()
{
    static auto r = std::make_shared<platform::AudioRecording>();
    return r;
}

class VirtualClockWorld : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
        platform::AudioQueue::setSinkFactory([](double rate, uint32_t channels) {
            return std::make_unique<platform::RecordingAudioSink>(rate, channels, recording());
        });
    }
    void TearDown() override { platform::AudioQueue::setSinkFactory(nullptr); }
};

// Once per program, whichever test files include this.
inline ::testing::Environment* const g_world = ::testing::AddGlobalTestEnvironment(new VirtualClockWorld);

inline void advance(int64_t ms)
{
    platform::MainLoop::main().advance(std::chrono::milliseconds(ms));
}

// Counts the posts of one notification while it lives.
struct NotificationCount {
    explicit NotificationCount(std::string name) : m_name(std::move(name))
    {
        platform::NotificationCenter::defaultCenter().addObserver(m_name, this,
                                                                  [this](const platform::Notification&) { ++count; });
    }
    ~NotificationCount() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;

private:
    std::string m_name;
};

} // namespace player_test
