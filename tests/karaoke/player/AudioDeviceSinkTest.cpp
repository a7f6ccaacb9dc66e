// The device sink's writer thread: the main loop keeps about 200 ms queued
// ahead of it and it drains them into the device (the null device here,
// which takes samples at the real-time pace). Bounded waits on the real clock.
// The player's position through it is what the device has played: a device
// with a known latency, which takes samples only while the test lets it.
#include "AudioFiles.h"
#include "CallHolds.h"
#include "PlayerTestSupport.h"

#include "karaoke/player/CCAudio.h"
#include "platform/media/AudioDeviceSink.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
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

// Holds what it takes until the test says some of it has played; its delay
// is what it holds. Keeps every sample it was given after its last flush.
class HoldingDevice : public platform::PlayerAudioSink {
public:
    explicit HoldingDevice(double rate) : m_rate(rate) {}
    bool write(std::span<const int16_t> samples) override
    {
        std::lock_guard hold(m_lock);
        m_held += samples.size();
        m_sinceFlush.insert(m_sinceFlush.end(), samples.begin(), samples.end());
        return !m_aborted;
    }
    void flush() override
    {
        std::lock_guard hold(m_lock);
        m_held = 0;
        m_sinceFlush.clear();
        ++m_flushes;
    }
    void abort() override
    {
        std::lock_guard hold(m_lock);
        m_aborted = true;
    }
    std::string name() const override { return "holding"; }
    std::chrono::microseconds latency() override
    {
        std::lock_guard hold(m_lock);
        return std::chrono::microseconds(int64_t(double(m_held) / m_rate * 1e6));
    }
    void play(size_t samples)
    {
        std::lock_guard hold(m_lock);
        m_held -= std::min(samples, m_held);
    }
    size_t held()
    {
        std::lock_guard hold(m_lock);
        return m_held;
    }
    int flushes()
    {
        std::lock_guard hold(m_lock);
        return m_flushes;
    }
    std::vector<int16_t> sinceFlush()
    {
        std::lock_guard hold(m_lock);
        return m_sinceFlush;
    }

private:
    const double m_rate;
    std::mutex m_lock;
    size_t m_held = 0;
    std::vector<int16_t> m_sinceFlush;
    int m_flushes = 0;
    bool m_aborted = false;
};

// A pause in the last moments of a song, once the silence behind its last
// sample has gone to the device: what the device still holds is that silence
// and the song's unplayed end. Only the unplayed end comes back on start;
// nothing already heard is played twice.
TEST(AudioDeviceSink, APauseAfterTheLastSampleTakesBackOnlyWhatWasNotPlayed)
{
    constexpr double kRate = 8000;
    constexpr size_t kSong = 32000;   // 4 s, each sample its own index
    constexpr size_t kPlayed = 28000;
    constexpr size_t kSilence = 1600;  // the 200 ms written behind the last sample
    auto made = std::make_unique<HoldingDevice>(kRate);
    HoldingDevice* device = made.get();
    auto sink = platform::AudioDeviceSink::open(std::move(made), kRate, 1);
    ASSERT_TRUE(sink);
    std::vector<int16_t> song(kSong);
    for (size_t i = 0; i < kSong; ++i)
        song[i] = int16_t(i);
    sink->write(song);
    ASSERT_TRUE(test_support::pollUntil([&] { return device->held() == kSong; }, std::chrono::seconds(10)));
    device->play(kPlayed);
    sink->finish();
    ASSERT_TRUE(test_support::pollUntil([&] { return device->held() == kSong - kPlayed + kSilence; },
                                        std::chrono::seconds(10)))
        << "the silence behind the last sample reached the device";
    // Well within the 4 s the device said it held at the last sample.
    sink->pause();
    ASSERT_TRUE(test_support::pollUntil([&] { return device->flushes() == 1; }, std::chrono::seconds(10)));
    sink->start();
    ASSERT_TRUE(test_support::pollUntil([&] { return !device->sinceFlush().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(device->sinceFlush().front(), int16_t(kPlayed)) << "the first sample the device had not played";
    ASSERT_TRUE(test_support::pollUntil([&] { return device->held() == kSong - kPlayed; }, std::chrono::seconds(10)));
    const auto again = device->sinceFlush();
    ASSERT_EQ(again.size(), kSong - kPlayed);
    EXPECT_EQ(again.back(), int16_t(kSong - 1)) << "up to the song's last";
}

// A player of the file, started on a gated device of the given delay.
struct GatedPlayer {
    GatedPlayer(const std::string& path, std::chrono::milliseconds latency) : factory(latency)
    {
        player.openFile(path);
        player.startQueue(false);
    }
    bool started() const { return player.mIsInitialized && factory.device; }
    DeviceSinkFactory factory;
    CCAudio player;
};

TEST(AudioDeviceSinkPosition, IsWhatTheDeviceHasPlayed)
{
    constexpr double kRate = 8000;  // the long file's
    constexpr double kLatencyMs = 120;
    GatedPlayer gated(audio_files::longWav(), std::chrono::milliseconds(int(kLatencyMs)));
    ASSERT_TRUE(gated.started());
    auto& factory = gated.factory;
    auto& player = gated.player;
    // Nothing left in the sink: all it was given is in the device.
    const auto allTaken = [&] {
        return factory.sink->framesWanted() == uint64_t(kRate * 0.2) &&
               factory.sink->framesUnheard() <= uint64_t(kLatencyMs * kRate / 1000);
    };
    const auto takenMs = [&] { return double(factory.device->taken()) / kRate * 1000; };

    // The device takes nothing yet: 200 ms and more wait in the sink, and
    // nothing has been heard.
    player_test::advance(500);
    EXPECT_NEAR(player.getCurrentTime(), 0, 5) << "nothing has reached the device";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        factory.device->setOpen(true);
        ASSERT_TRUE(test_support::pollUntil(allTaken, std::chrono::seconds(10)));
        factory.device->setOpen(false);
        EXPECT_GE(factory.device->taken(), 1600u) << "at least the 200 ms first queued";
        // Just taken: at most the device's delay of it is still to be heard.
        const double position = player.getCurrentTime();
        EXPECT_LE(position, takenMs() + 1);
        EXPECT_GE(position, takenMs() - kLatencyMs - 1);
        // The device still says 120 ms however long ago it took the last
        // sample (as a sound server's drained stream did): that delay is
        // counted down on the clock, so all it took is heard within it.
        EXPECT_TRUE(test_support::pollUntil([&] { return player.getCurrentTime() >= takenMs() - 0.5; },
                                            std::chrono::seconds(10), std::chrono::milliseconds(5)))
            << "the position froze at " << player.getCurrentTime() << " ms of " << takenMs();
        // Shut, the device takes nothing more: the position stays there.
        player_test::advance(300);
        EXPECT_NEAR(player.getCurrentTime(), takenMs(), 1) << "the device took " << factory.device->taken();
    }
    factory.device->setOpen(true);
    player.stopQueue();
}

// The end of a song is the end of what the device was given, even on a
// device whose delay never falls to zero: it comes within that delay of the
// last sample taken (the device takes at once here), and the position then
// rests at the song's length.
TEST(AudioDeviceSinkEnd, ASongEndsThoughTheDeviceDelayStaysPut)
{
    GatedPlayer gated(audio_files::shortWav(), std::chrono::milliseconds(30));
    ASSERT_TRUE(gated.started());
    auto& factory = gated.factory;
    auto& player = gated.player;
    factory.device->setOpen(true);
    // The queue's ticks run on the virtual clock; the device's delay passes
    // on the real one.
    EXPECT_TRUE(test_support::pollUntil(
        [&] {
            player_test::advance(10);
            return player.mDone;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5)))
        << "never done; the position froze at " << player.getCurrentTime() << " ms";
    EXPECT_FALSE(player.mIsRunning);
    EXPECT_NEAR(player.getCurrentTime(), 1000, 1) << "the whole second was heard";
    const size_t taken = factory.device->taken();
    EXPECT_GE(taken, 44100u * 2) << "every sample reached the device";
    player_test::advance(300);
    EXPECT_NEAR(player.getCurrentTime(), 1000, 1) << "ended, the position rests";
}

// A seek, a pause and a stop while the device holds the writer inside its
// write (as a full device does until its next period): each call hands its
// work to the writer and returns at once (see CallHolds). The writer stays
// held for the whole case, so a call that waited for it would sleep its own
// bound (100 ms) or never return.
TEST(AudioDeviceSinkCalls, ASeekAPauseAndAStopNeverWaitForTheDevice)
{
    GatedPlayer gated(audio_files::longWav(), std::chrono::milliseconds(20));
    ASSERT_TRUE(gated.started());
    auto& factory = gated.factory;
    auto& player = gated.player;
    struct Row {
        const char* action;
        std::function<void(int)> call;
        std::function<void()> after;
        const char* why;
    };
    const Row rows[] = {
        {"seek", [&](int i) { player.seekTo(1000 + 250 * i); }, [] {}, "a seek drops what the device holds"},
        {"pause", [&](int) { player.pauseQueue(); }, [&] { player.startQueue(true); },
         "a pause takes back what the device has not played"},
        {"stop", [&](int) { player.stopQueue(); }, [&] { player.startQueue(false); },
         "a stop drops everything queued"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.action) + ": " + row.why);
        player_test::CallHolds holds;
        for (int i = 0; i < 20; ++i) {
            player_test::advance(50);  // the sink full again, the writer held in the device
            ASSERT_EQ(factory.device->taken(), 0u) << "the device takes nothing in this case";
            holds.measure([&] { row.call(i); });
            row.after();
        }
        holds.expectNoWaits(row.action);
    }
    factory.device->setOpen(true);
    player.stopQueue();
}

} // namespace
