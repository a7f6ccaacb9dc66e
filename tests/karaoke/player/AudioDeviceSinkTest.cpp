// The device sink's writer thread: the main loop keeps about 200 ms queued
// ahead of it and it drains them into the device (the null device here,
// which takes samples at the real-time pace). Bounded waits on the real clock.
#include "platform/media/AudioDeviceSink.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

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

} // namespace
