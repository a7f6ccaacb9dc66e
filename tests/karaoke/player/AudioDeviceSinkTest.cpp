// The device sink's writer thread: the main loop keeps about 200 ms queued
// ahead of it and it drains them into the device (the null device here,
// which takes samples at the real-time pace). Bounded waits on the real clock.
// The player's position through it is what the device has played: a device
// with a known latency, which takes samples only while the test lets it.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"

#include "karaoke/player/CCAudio.h"
#include "platform/media/AudioDeviceSink.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

TEST(AudioDeviceSink, KeepsTwoHundredMillisecondsQueuedAndDrainsThem)
{
    auto sink = platform::AudioDeviceSink::open("null", 44100, 2);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->framesWanted(), 8820u) << "empty: 200 ms wanted";
    std::vector<int16_t> samples(4410 * 2, 100);
    sink->write(samples);
    EXPECT_GE(sink->framesWanted(), 4410u);
    EXPECT_TRUE(test_support::pollUntil([&] { return sink->framesWanted() == 8820u; }, std::chrono::seconds(10)))
        << "the writer drained what was queued";
    sink->write(samples);
    sink.reset();  // stops the writer while it may be waiting on the device
}

// Takes samples at once while open, holds the writer while shut, and reports
// a fixed latency.
class GatedDevice : public platform::PlayerAudioSink {
public:
    explicit GatedDevice(std::chrono::microseconds latency) : m_latency(latency) {}
    bool write(std::span<const int16_t> samples) override
    {
        std::unique_lock hold(m_lock);
        m_wake.wait(hold, [&] { return m_open || m_aborted; });
        if (m_aborted)
            return false;
        m_taken += samples.size();
        return true;
    }
    void abort() override
    {
        std::lock_guard hold(m_lock);
        m_aborted = true;
        m_wake.notify_all();
    }
    std::string name() const override { return "gated"; }
    std::chrono::microseconds latency() override { return m_latency; }
    void setOpen(bool open)
    {
        std::lock_guard hold(m_lock);
        m_open = open;
        m_wake.notify_all();
    }
    size_t taken()
    {
        std::lock_guard hold(m_lock);
        return m_taken;
    }

private:
    const std::chrono::microseconds m_latency;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_open = false;
    bool m_aborted = false;
    size_t m_taken = 0;
};

// The program's recording sinks come back however the case ends.
struct DeviceSinkFactory {
    explicit DeviceSinkFactory(std::chrono::microseconds latency)
    {
        platform::AudioQueue::setSinkFactory([this, latency](double rate, uint32_t channels) {
            auto made = std::make_unique<GatedDevice>(latency);
            device = made.get();
            auto wrapped = platform::AudioDeviceSink::open(std::move(made), rate, channels);
            sink = wrapped.get();
            return wrapped;
        });
    }
    ~DeviceSinkFactory()
    {
        platform::AudioQueue::setSinkFactory([](double rate, uint32_t channels) {
            return std::make_unique<platform::RecordingAudioSink>(rate, channels, player_test::recording());
        });
    }
    GatedDevice* device = nullptr;
    platform::AudioOutputSink* sink = nullptr;
};

TEST(AudioDeviceSinkPosition, IsWhatTheDeviceHasPlayed)
{
    constexpr double kRate = 8000;  // the long file's
    constexpr double kLatencyMs = 120;
    DeviceSinkFactory factory{std::chrono::milliseconds(int(kLatencyMs))};
    CCAudio player;
    player.openFile(audio_files::longWav());
    ASSERT_TRUE(player.mIsInitialized);
    player.startQueue(false);
    ASSERT_NE(factory.device, nullptr);
    const auto allTaken = [&] { return factory.sink->framesUnheard() == uint64_t(kLatencyMs * kRate / 1000); };
    const auto played = [&] { return std::max(0.0, double(factory.device->taken()) / kRate * 1000 - kLatencyMs); };

    // The device takes nothing yet: 200 ms and more wait in the sink, and
    // nothing has been heard.
    player_test::advance(500);
    EXPECT_NEAR(player.getCurrentTime(), 0, 5) << "nothing has reached the device";

    for (int round = 0; round < 3; ++round) {
        factory.device->setOpen(true);
        ASSERT_TRUE(test_support::pollUntil(allTaken, std::chrono::seconds(10)));
        EXPECT_GE(factory.device->taken(), 1600u) << "at least the 200 ms first queued";
        EXPECT_NEAR(player.getCurrentTime(), played(), 5)
            << "round " << round << ": the device took " << factory.device->taken() << " frames";
        factory.device->setOpen(false);
        player_test::advance(300);
        EXPECT_NEAR(player.getCurrentTime(), played(), 5)
            << "round " << round << ": the device took " << factory.device->taken() << " frames and is shut";
    }
    factory.device->setOpen(true);
    player.stopQueue();
}

} // namespace
