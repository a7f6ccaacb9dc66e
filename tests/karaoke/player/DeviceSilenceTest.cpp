// A pause, a seek and a stop through the device sink are heard within one
// device period on a real sound server: a private PulseAudio daemon's null
// sink, whose monitor records what it played. Every sample written carries
// its own number, so the recording tells exactly which samples were heard:
// none much past the position at the call, and on resume the one after the
// last heard (nothing lost). Real time with bounded waits: the device plays
// on the real clock.
#include "PrivatePulse.h"

#include "platform/media/AudioDeviceSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr double kRate = 44100;
// The device period the sink is held to: 50 ms, a quarter of the 200 ms the
// stream keeps at the server. Measured 6 to 27 ms on a machine with a load of
// 40; a sink that does not pause lets its own 200 ms and the server's buffer
// play on.
constexpr int64_t kDevicePeriodFrames = int64_t(kRate * 0.050);
constexpr int64_t kPositionSlackFrames = int64_t(kRate * 0.005);
constexpr int32_t kWrap = 30000;

// Sample n of a stream is n % kWrap + 1 (never silence); a second stream is
// its negative.
struct NumberedFeed {
    platform::AudioOutputSink& sink;
    int sign = 1;
    int64_t written = 0;

    // Keeps the sink fed for the time given, as the queue's tick does.
    void feedFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        std::vector<int16_t> piece;
        while (std::chrono::steady_clock::now() < end) {
            const uint64_t want = std::min<uint64_t>(sink.framesWanted(), 441);
            piece.clear();
            for (uint64_t i = 0; i < want; ++i, ++written) {
                const auto v = int16_t(sign * int32_t(written % kWrap + 1));
                piece.push_back(v);
                piece.push_back(v);
            }
            if (!piece.empty())
                sink.write(piece);
            std::this_thread::sleep_for(2ms);  // the cadence of the feed, not a wait for an outcome
        }
    }
    int64_t heard() { return written - int64_t(sink.framesUnheard()); }
};

// The numbers of the samples of one sign heard, in the order heard, each
// run between silences kept apart with the length of the silence before it.
struct Run {
    size_t silenceBefore = 0;
    std::vector<int64_t> numbers;
};

std::vector<Run> heardRuns(const std::vector<int16_t>& left, int sign)
{
    std::vector<Run> runs;
    std::optional<int64_t> last;
    bool inRun = false;
    size_t silence = 0;
    for (int16_t s : left) {
        const int32_t code = sign * int32_t(s);
        if (code <= 0) {
            inRun = false;
            ++silence;
            continue;
        }
        // The number nearest the last one heard with this remainder: numbers
        // move on (or back, when a pause took some back) by far less than a
        // wrap between two heard samples.
        int64_t n = code - 1;
        if (last) {
            int64_t d = ((n - *last % kWrap) % kWrap + kWrap) % kWrap;
            if (d > kWrap / 2)
                d -= kWrap;
            n = *last + d;
        }
        if (!inRun) {
            runs.emplace_back();
            runs.back().silenceBefore = silence;
        }
        runs.back().numbers.push_back(n);
        last = n;
        inRun = true;
        silence = 0;
    }
    return runs;
}

class DeviceSilence : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << "no private PulseAudio: " << server.why();
        recorder.emplace();
        ASSERT_TRUE(recorder->ok());
        sink = platform::AudioDeviceSink::open("pulse", kRate, 2);
        ASSERT_TRUE(sink);
    }

    private_pulse::Server server;
    std::optional<private_pulse::MonitorRecorder> recorder;
    std::unique_ptr<platform::AudioOutputSink> sink;
};

TEST_F(DeviceSilence, PauseIsHeardAtOnceAndResumeGoesOnFromTheNextSample)
{
    NumberedFeed feed{*sink};
    feed.feedFor(600ms);
    const int64_t before = feed.heard();
    sink->pause();
    const int64_t atPause = feed.heard();
    // Paused, the position holds: nothing is played.
    const auto wait = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < wait) {
        EXPECT_EQ(feed.heard(), atPause);
        std::this_thread::sleep_for(20ms);
    }
    sink->start();
    feed.feedFor(300ms);
    sink->pause();
    sink.reset();
    const auto left = recorder->stop();
    const auto runs = heardRuns(left, 1);
    ASSERT_GE(runs.size(), 2u) << "a silence where the pause was";
    // The pause is the longest silence after the sound began (a busy machine
    // may starve the server for a moment elsewhere; nothing is skipped then).
    size_t resumed = 1;
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].silenceBefore > runs[resumed].silenceBefore)
            resumed = i;
    EXPECT_GE(runs[resumed].silenceBefore, size_t(kRate * 0.25)) << "silent while paused";
    const int64_t lastBefore = runs[resumed - 1].numbers.back();
    EXPECT_LE(lastBefore + 1 - before, kDevicePeriodFrames)
        << "frames heard after the pause was called (" << (lastBefore + 1 - before) / 44.1 << " ms)";
    EXPECT_NEAR(double(lastBefore + 1), double(atPause), double(kDevicePeriodFrames))
        << "the position while paused is what was heard";
    const int64_t firstAfter = runs[resumed].numbers.front();
    // The server's played position is read between its updates: under load
    // it can run a few milliseconds ahead of the monitor, never a period.
    EXPECT_LE(firstAfter, lastBefore + 1 + kPositionSlackFrames) << "nothing skipped on resume";
    EXPECT_GE(firstAfter, lastBefore + 1 - kDevicePeriodFrames) << "at most a period heard again";
}

TEST_F(DeviceSilence, FlushIsHeardAtOnceAndNewSamplesFollowAtOnce)
{
    NumberedFeed old{*sink};
    old.feedFor(600ms);
    const int64_t before = old.heard();
    sink->flush();  // a seek or a stop
    sink->start();
    EXPECT_EQ(sink->framesUnheard(), 0u) << "nothing of the old stream is left to hear";
    NumberedFeed fresh{*sink, -1};
    fresh.feedFor(300ms);
    sink.reset();
    const auto left = recorder->stop();
    const auto oldRuns = heardRuns(left, 1);
    ASSERT_FALSE(oldRuns.empty());
    const int64_t lastOld = oldRuns.back().numbers.back();
    EXPECT_LE(lastOld + 1 - before, kDevicePeriodFrames)
        << "old frames heard after the flush (" << (lastOld + 1 - before) / 44.1 << " ms)";
    const auto freshRuns = heardRuns(left, -1);
    ASSERT_FALSE(freshRuns.empty());
    EXPECT_EQ(freshRuns.front().numbers.front(), 0) << "the new stream from its first sample";
}

} // namespace
