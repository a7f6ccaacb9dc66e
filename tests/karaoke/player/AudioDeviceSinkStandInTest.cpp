// The device sink's bookkeeping at the moments where it can slip, against a
// stand-in device the test steers: its delay is what it holds or whatever the
// test says (it can jump), its writes and its flush can be held until the
// test lets them go, and it keeps and counts every write. The writer runs on
// its own thread and a device's delay passes on the real clock: bounded waits
// on it, and sync on what the device sees wherever there is something to see.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"

#include "karaoke/player/CCAudio.h"
#include "platform/media/AudioDeviceSink.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

class StandInDevice : public platform::PlayerAudioSink {
public:
    StandInDevice(double rate, uint32_t channels) : m_rate(rate), m_channels(channels) {}

    bool write(std::span<const int16_t> samples) override
    {
        std::unique_lock hold(m_lock);
        ++m_writesWaiting;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_writesOpen || m_aborted; });
        --m_writesWaiting;
        if (m_aborted)
            return false;
        if (!m_ready) {
            // Gone: taken at the real-time pace and heard nowhere.
            ++m_lost;
            m_changed.notify_all();
            return true;
        }
        if (m_playing) {
            // A real device's buffer: the write waits for room.
            if (!m_startsAt)
                m_startsAt = std::chrono::steady_clock::now() + m_startLag;
            for (;;) {
                playLocked();
                if (m_aborted)
                    return false;
                if (m_held + samples.size() <= m_capacity)
                    break;
                m_changed.wait_for(hold, 1ms);
            }
        }
        ++m_writes;
        if (samples.empty())
            ++m_emptyWrites;
        m_taken.insert(m_taken.end(), samples.begin(), samples.end());
        m_held += samples.size();
        m_changed.notify_all();
        return true;
    }
    void flush() override
    {
        std::unique_lock hold(m_lock);
        m_inFlush = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return !m_flushHeld || m_aborted; });
        m_inFlush = false;
        m_held = 0;
        ++m_flushes;
        m_changed.notify_all();
    }
    void abort() override
    {
        std::lock_guard hold(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }
    std::string name() const override { return "stand-in"; }
    bool ready() override { return get([&] { return m_ready; }); }
    // What it holds, unless the test has said otherwise; gone, nothing (a
    // sound server's sink then takes samples at the real-time pace).
    std::chrono::microseconds latency() override
    {
        std::lock_guard hold(m_lock);
        ++m_latencyReads;
        if (!m_ready)
            return std::chrono::microseconds(0);
        if (m_delay)
            return *m_delay;
        if (m_saysUntilPlayed && (!m_startsAt || std::chrono::steady_clock::now() < *m_startsAt + m_saysUntilPlayed->second))
            return m_saysUntilPlayed->first;
        playLocked();
        return std::chrono::microseconds(int64_t(double(m_held / m_channels) / m_rate * 1e6));
    }
    // From now on a device with a buffer of `capacity` samples that plays
    // what it holds in real time, starting `startLag` after its next write
    // (a sound server fills a returned stream's buffer before it plays).
    void playAfter(std::chrono::milliseconds startLag, size_t capacity)
    {
        set([&] {
            m_playing = true;
            m_startLag = startLag;
            m_capacity = capacity;
            m_startsAt.reset();
            m_delay.reset();
        });
    }
    bool playing() override
    {
        std::lock_guard hold(m_lock);
        return !m_playing || (m_startsAt && std::chrono::steady_clock::now() >= *m_startsAt);
    }
    // How long it had nothing to play since it started.
    double dryMs() { return get([&] { return m_dry * 1000; }); }
    // The sample it plays now, of those it took; 0 before it plays.
    int16_t playingNow()
    {
        std::lock_guard hold(m_lock);
        playLocked();
        return m_played > 0 && m_playedFrom + m_played <= m_taken.size() ? m_taken[m_playedFrom + m_played - 1] : 0;
    }

    void openWrites(bool open) { set([&] { m_writesOpen = open; }); }
    void holdFlushes(bool held) { set([&] { m_flushHeld = held; }); }
    void setDelay(std::optional<std::chrono::microseconds> delay) { set([&] { m_delay = delay; }); }
    // Its delay says `delay` until it has played for `played` (a returned
    // stream of a sound server that underran says seconds at first), then
    // what it holds.
    void sayUntilPlayed(std::chrono::microseconds delay, std::chrono::milliseconds played)
    {
        set([&] { m_saysUntilPlayed.emplace(delay, played); });
    }
    // A sound server going away and coming back.
    void setReady(bool ready) { set([&] { m_ready = ready; }); }

    size_t writes() { return get([&] { return m_writes; }); }
    size_t emptyWrites() { return get([&] { return m_emptyWrites; }); }
    size_t lostWrites() { return get([&] { return m_lost; }); }
    size_t latencyReads() { return get([&] { return m_latencyReads; }); }
    int flushes() { return get([&] { return m_flushes; }); }
    bool writeWaiting() { return get([&] { return m_writesWaiting > 0; }); }
    bool inFlush() { return get([&] { return m_inFlush; }); }
    std::vector<int16_t> taken() { return get([&] { return m_taken; }); }

private:
    // What it has played by now, at the real-time pace from its start; it
    // stops where what it holds runs out and goes on when given more.
    void playLocked()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_playing || !m_startsAt || now <= *m_startsAt)
            return;
        const auto from = std::max(*m_startsAt, m_playedAt.value_or(*m_startsAt));
        const auto frames = size_t(std::chrono::duration<double>(now - from).count() * m_rate) * m_channels;
        const size_t n = std::min(frames, m_held);
        if (!m_playedAt) {
            m_playedFrom = m_taken.size() - m_held;
        }
        m_played += n;
        m_held -= n;
        if (n < frames)
            m_dry += std::chrono::duration<double>(now - from).count() - double(n / m_channels) / m_rate;
        // Whole frames only: the rest of the time plays on the next look.
        // Run dry, the next samples play as they come.
        m_playedAt = n < frames ? now
                                : from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(double(frames / m_channels) / m_rate));
    }

    template <class F>
    void set(F f)
    {
        std::lock_guard hold(m_lock);
        f();
        m_changed.notify_all();
    }
    template <class F>
    auto get(F f) -> decltype(f())
    {
        std::lock_guard hold(m_lock);
        return f();
    }

    const double m_rate;
    const uint32_t m_channels;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_writesOpen = true;
    bool m_flushHeld = false;
    bool m_aborted = false;
    bool m_ready = true;
    std::optional<std::chrono::microseconds> m_delay;
    std::optional<std::pair<std::chrono::microseconds, std::chrono::milliseconds>> m_saysUntilPlayed;
    int m_writesWaiting = 0;
    bool m_inFlush = false;
    size_t m_writes = 0;
    size_t m_emptyWrites = 0;
    size_t m_lost = 0;
    size_t m_latencyReads = 0;
    int m_flushes = 0;
    size_t m_held = 0;
    std::vector<int16_t> m_taken;
    // Playing in real time (playAfter).
    bool m_playing = false;
    std::chrono::milliseconds m_startLag{0};
    size_t m_capacity = 0;
    std::optional<std::chrono::steady_clock::time_point> m_startsAt;
    std::optional<std::chrono::steady_clock::time_point> m_playedAt;  // played up to then
    size_t m_playedFrom = 0;  // the index in m_taken of the first sample it played
    size_t m_played = 0;
    double m_dry = 0;  // seconds
};

constexpr double kStandInRate = 8000;
constexpr size_t kLead = 1600;  // the 200 ms the sink keeps ahead, mono at 8 kHz

struct StandInSink {
    StandInSink()
    {
        auto made = std::make_unique<StandInDevice>(kStandInRate, 1);
        device = made.get();
        sink = platform::AudioDeviceSink::open(std::move(made), kStandInRate, 1);
    }
    void writeSamples(size_t n)
    {
        std::vector<int16_t> samples(n);
        for (size_t i = 0; i < n; ++i)
            samples[i] = int16_t(i % 30000 + 1);  // never silence
        sink->write(samples);
    }
    // The song's next samples, each its own frame's number from 1.
    void writeSong(size_t n)
    {
        std::vector<int16_t> samples(n);
        for (size_t i = 0; i < n; ++i)
            samples[i] = int16_t(written + i + 1);
        written += n;
        sink->write(samples);
    }
    int64_t position() { return int64_t(written) - int64_t(sink->framesUnheard()); }
    size_t written = 0;
    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        return test_support::pollUntil(done, limit, 1ms);
    }
    // The device goes while the writer waits in it with the song's lead,
    // before anything was played, and the sink has found it gone.
    void loseTheDeviceBeforeItPlays()
    {
        device->setDelay(0us);
        device->openWrites(false);
        writeSong(kLead);
        ASSERT_TRUE(until([&] { return device->writeWaiting(); })) << "the writer is in the device";
        device->setReady(false);
        ASSERT_EQ(position(), 0) << "the device went with nothing played";
        device->openWrites(true);
        ASSERT_TRUE(until([&] { return device->lostWrites() == 1; }));
    }
    // The device lost before it played, 100 ms of the song played on the
    // clock and the lead topped up; the device then plays `startLag` after
    // its next write, from a buffer of 150 ms, once it is ready again.
    void loseTheDeviceThenPlayAfter(std::chrono::milliseconds startLag)
    {
        ASSERT_NO_FATAL_FAILURE(loseTheDeviceBeforeItPlays());
        player_test::advance(100);
        writeSong(sink->framesWanted());
        device->playAfter(startLag, 1200);
    }
    StandInDevice* device = nullptr;
    std::unique_ptr<platform::AudioOutputSink> sink;
};

// A seek while paused drops everything written before it: the position it
// reads from then on is the seek's own, not behind it by what the device held
// at the pause.
TEST(AudioDeviceSinkStandIn, ASeekWhilePausedLeavesNothingOfBeforeUnheard)
{
    StandInSink s;
    s.writeSamples(8000);  // 1 s, all of it held by a device that plays nothing
    ASSERT_TRUE(s.until([&] { return s.device->taken().size() == 8000; }));
    s.sink->pause();
    EXPECT_GT(s.sink->framesUnheard(), 4000u) << "paused, the second the device holds is not heard";
    ASSERT_TRUE(s.until([&] { return s.device->flushes() == 1; })) << "the device let go of it for the pause";

    s.sink->flush();  // the seek
    EXPECT_EQ(s.sink->framesUnheard(), 0u) << "at once";
    ASSERT_TRUE(s.until([&] { return s.device->flushes() == 2; }));
    EXPECT_EQ(s.sink->framesUnheard(), 0u) << "once the writer has seen the flush";
    s.sink->start();
    EXPECT_EQ(s.sink->framesUnheard(), 0u) << "started again";
    EXPECT_EQ(s.device->taken().size(), 8000u) << "nothing of before is written again";
}

// After the last sample the writer follows it with 200 ms of silence, and
// then rests: every write carries samples, and none comes once the silence is
// written.
TEST(AudioDeviceSinkStandIn, TheSilenceAfterTheEndStops)
{
    StandInSink s;
    s.device->setDelay(20ms);
    s.writeSamples(800);
    s.sink->finish();
    ASSERT_TRUE(s.until([&] { return s.device->taken().size() >= 800 + kLead; }));
    const auto taken = s.device->taken();
    EXPECT_EQ(taken.size(), 800 + kLead);
    EXPECT_TRUE(std::all_of(taken.begin() + 800, taken.end(), [](int16_t v) { return v == 0; }));
    const size_t writes = s.device->writes();
    EXPECT_FALSE(s.until([&] { return s.device->writes() > writes; }, 200ms))
        << s.device->writes() - writes << " writes after the silence";
    EXPECT_EQ(s.device->emptyWrites(), 0u);
}

// A device may report a delay far beyond what it was given (a sound server
// whose stream underran says seconds): a finished stream is heard by one
// device delay as it was at the finish and a margin, whatever the device says
// while it takes the rest.
TEST(AudioDeviceSinkStandIn, AFinishedStreamEndsThoughTheDelayJumps)
{
    StandInSink s;
    s.device->setDelay(20ms);
    s.device->openWrites(false);
    s.writeSamples(800);  // 100 ms
    ASSERT_TRUE(s.until([&] { return s.device->writeWaiting(); })) << "the writer is in the device";
    const auto finished = std::chrono::steady_clock::now();
    s.sink->finish();
    s.device->setDelay(60s);
    s.device->openWrites(true);
    // Heard by about 200 ms after the finish; five seconds is for a loaded
    // machine, and far from the minute the device reports.
    EXPECT_TRUE(s.until([&] { return s.sink->framesUnheard() == 0; }, 5s))
        << s.sink->framesUnheard() << " frames still unheard";
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - finished).count();
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(s.device->taken().size(), 800 + kLead) << "the song and the silence behind it";
}

// A flush that comes while a piece is in the device's write drops that piece
// with the rest: it is not counted as played when the write returns, not even
// while the writer is inside the device's flush.
TEST(AudioDeviceSinkStandIn, APieceInTheDeviceAtAFlushIsNotCountedAsPlayed)
{
    StandInSink s;
    s.device->setDelay(500ms);
    s.device->openWrites(false);
    s.device->holdFlushes(true);
    s.writeSamples(800);
    ASSERT_TRUE(s.until([&] { return s.device->writeWaiting(); })) << "the writer is in the device";
    s.sink->flush();
    EXPECT_EQ(s.sink->framesUnheard(), 0u) << "at once";
    s.device->openWrites(true);
    ASSERT_TRUE(s.until([&] { return s.device->inFlush(); })) << "the piece's write returned; the flush is held";
    EXPECT_EQ(s.device->taken().size(), 64u) << "one piece was in the device";
    EXPECT_EQ(s.sink->framesUnheard(), 0u) << "while the writer is inside the device's flush";
    s.device->holdFlushes(false);
    ASSERT_TRUE(s.until([&] { return s.device->flushes() == 1; }));
    EXPECT_EQ(s.sink->framesUnheard(), 0u) << "once the device has dropped it";
}

// A device that goes away mid-song and comes back: while it is gone the song
// plays on the clock, and at its return the position does not step back and
// the device is given the song from there on, not samples the clock already
// counted as played. The device reports no delay and holds its writes at the
// return, so the counts read there are exact.
struct Outage {
    const char* name;
    std::vector<int> steps;  // ms of the main loop's clock while the device is gone
    bool songWrites;         // the song tops up the sink after each step
};

void PrintTo(const Outage& outage, std::ostream* out)
{
    *out << outage.name;
}

class AudioDeviceSinkOutage : public testing::TestWithParam<Outage> {};

TEST_P(AudioDeviceSinkOutage, ThePositionHoldsAtTheReturnAndTheDeviceGetsTheUnplayed)
{
    const Outage& outage = GetParam();
    StandInSink s;
    s.device->setDelay(0us);
    s.device->openWrites(false);
    s.writeSong(kLead);
    ASSERT_TRUE(s.until([&] { return s.device->writeWaiting(); })) << "the writer is in the device";
    ASSERT_EQ(s.position(), 0);

    s.device->setReady(false);
    EXPECT_EQ(s.position(), 0) << "the device went with nothing played";
    // The piece the writer was in goes nowhere; the next write waits for the
    // return, where the test holds it to read the counts.
    s.device->openWrites(true);
    ASSERT_TRUE(s.until([&] { return s.device->lostWrites() == 1; }));
    s.device->openWrites(false);

    int64_t last = s.position();
    int elapsed = 0;
    for (int ms : outage.steps) {
        player_test::advance(ms);
        elapsed += ms;
        if (outage.songWrites)
            s.writeSong(s.sink->framesWanted());
        const int64_t now = s.position();
        EXPECT_EQ(now, std::min<int64_t>(int64_t(s.written), elapsed * int64_t(kStandInRate) / 1000))
            << "on the clock after " << elapsed << " ms";
        last = now;
    }

    s.device->setReady(true);
    const int64_t atReturn = s.position();
    EXPECT_EQ(atReturn, last) << "the position at the device's return, " << (atReturn - last) * 1000 / int64_t(kStandInRate)
                              << " ms from the clock's";
    ASSERT_TRUE(s.until([&] { return s.device->writeWaiting(); })) << "the writer is back in the device";
    EXPECT_EQ(s.position(), atReturn) << "with the writer in its first write since";

    s.writeSong(800);
    s.device->openWrites(true);
    const size_t unplayed = s.written - size_t(atReturn);
    ASSERT_TRUE(s.until([&] { return s.device->taken().size() >= unplayed; }))
        << "the device took " << s.device->taken().size() << " of " << unplayed;
    const auto taken = s.device->taken();
    ASSERT_EQ(taken.size(), unplayed);
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], int16_t(atReturn + 1 + int64_t(i)))
            << "the device's sample " << i << " since its return; the position was " << atReturn;
}

INSTANTIATE_TEST_SUITE_P(
    AudioDeviceSinkStandIn, AudioDeviceSinkOutage,
    testing::Values(Outage{"OneStepSongToppingUp", {100}, true},
                    // Longer than the 200 ms the sink keeps ahead: the queue's
                    // oldest samples are played on the clock several times over.
                    Outage{"StepsSongToppingUpEachTime", {50, 50, 50, 50, 50, 50}, true},
                    // Only the return trims what the clock played.
                    Outage{"SongQuietUntilTheReturn", {50}, false}),
    [](const testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

// Where the song a device took jumps (the index of the first sample after
// the jump), and by how many samples.
std::vector<std::pair<size_t, int>> cutsIn(const std::vector<int16_t>& taken)
{
    std::vector<std::pair<size_t, int>> cuts;
    for (size_t i = 1; i < taken.size(); ++i)
        if (taken[i] != int16_t(taken[i - 1] + 1))
            cuts.emplace_back(i, int(taken[i]) - int(taken[i - 1]) - 1);
    return cuts;
}

// A device back from an outage that fills its buffer before it plays (a
// sound server's returned stream starts only once it holds enough): the song
// stays on the wall clock through that wait, as it did while the device was
// gone. What the clock played meanwhile is cut from what the device is given,
// once, never played late; the position neither steps back nor leaves what
// the device plays once it is past the cut. Less the time the device had
// nothing to play (a test thread that topped up late on a loaded machine).
TEST(AudioDeviceSinkStandIn, ADeviceThatStartsLateAfterItsReturnCostsTheSongNoTime)
{
    constexpr int kStartLagMs = 150;
    StandInSink s;
    ASSERT_NO_FATAL_FAILURE(s.loseTheDeviceThenPlayAfter(std::chrono::milliseconds(kStartLagMs)));
    s.device->setReady(true);
    const auto back = std::chrono::steady_clock::now();
    const int64_t atReturn = s.position();
    ASSERT_EQ(atReturn, 800) << "100 ms on the clock";
    // The main loop's part, as its tick: top up, read the position.
    int64_t highest = atReturn, stepBack = 0, position = atReturn;
    double elapsedMs = 0;
    ASSERT_TRUE(s.until([&] {
        s.writeSong(s.sink->framesWanted());
        position = s.position();
        elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - back).count();
        stepBack = std::max(stepBack, highest - position);
        highest = std::max(highest, position);
        return elapsedMs >= 800;
    }));
    const int64_t heard = s.device->playingNow();
    const double dryMs = s.device->dryMs();
    const double movedMs = double(position - atReturn) * 1000 / kStandInRate;
    EXPECT_NEAR(movedMs, elapsedMs - dryMs, 40)
        << "the song moved " << movedMs << " ms in " << elapsedMs << " ms since the return (" << dryMs
        << " ms with nothing to play)";
    EXPECT_LE(stepBack, 16) << "the position stepped back by " << stepBack * 1000 / int64_t(kStandInRate) << " ms";
    EXPECT_NEAR(double(position), double(heard), 80) << "the position is not what the device plays";
    const auto cuts = cutsIn(s.device->taken());
    ASSERT_EQ(cuts.size(), 1u) << "the song the device took was cut " << cuts.size() << " times";
    EXPECT_NEAR(cuts.front().second * 1000.0 / kStandInRate, kStartLagMs, 40) << "ms cut";
}

// The same device saying seconds of delay through its start and a little
// past it, as a returned stream of a sound server that underran does, and
// playing 100 ms after its return: the song loses those 100 ms, cut once
// from what the device is given, not the seconds the device said.
TEST(AudioDeviceSinkStandIn, AReturnedDeviceThatSaysSecondsLosesOnlyTheTimeItWaited)
{
    constexpr int kStartLagMs = 100;
    StandInSink s;
    ASSERT_NO_FATAL_FAILURE(s.loseTheDeviceThenPlayAfter(std::chrono::milliseconds(kStartLagMs)));
    s.device->sayUntilPlayed(3s, 200ms);
    s.device->setReady(true);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_EQ(s.position(), 800) << "100 ms on the clock";
    ASSERT_TRUE(s.until([&] {
        s.writeSong(s.sink->framesWanted());
        (void)s.position();
        return std::chrono::steady_clock::now() - back >= 800ms;
    }));
    const auto cuts = cutsIn(s.device->taken());
    ASSERT_EQ(cuts.size(), 1u) << "the song the device took was cut " << cuts.size() << " times";
    const double cutMs = cuts.front().second * 1000.0 / kStandInRate;
    // At least the wait; past it only by what a loaded machine adds to it.
    EXPECT_GE(cutMs, kStartLagMs - 40);
    EXPECT_LE(cutMs, 600) << "the song lost what the device said, not the time it waited";
}

// The device takes `held` samples of the song, then goes while the writer
// waits in it with the next piece: the writer finds it gone before the sink
// looks.
void loseTheDeviceUnderTheWriter(StandInSink& s, size_t held)
{
    s.writeSong(held);
    ASSERT_TRUE(s.until([&] { return s.device->taken().size() == held; }));
    s.device->openWrites(false);
    s.writeSong(128);
    ASSERT_TRUE(s.until([&] { return s.device->writeWaiting(); })) << "the writer is in the device";
    s.device->setReady(false);
    s.device->openWrites(true);
    ASSERT_TRUE(s.until([&] { return s.device->lostWrites() == 2; })) << "both pieces went to the lost device";
}

// A device lost while it holds half a second of the song, found gone by the
// writer's write before the sink looks: what it held was never heard and is
// heard on the clock; the position does not leap over it. The writer's next
// write marks the end of its bookkeeping for the first.
TEST(AudioDeviceSinkStandIn, WhatALostDeviceHeldIsHeardOnTheClock)
{
    StandInSink s;
    const auto start = std::chrono::steady_clock::now();
    loseTheDeviceUnderTheWriter(s, 4000);
    if (testing::Test::HasFatalFailure())
        return;
    const int64_t position = s.position();
    // Never past the wall clock since the song's first sample went out.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(position, int64_t(std::ceil(elapsed * kStandInRate)))
        << "the position leapt " << position * 1000 / int64_t(kStandInRate) << " ms into the song after "
        << elapsed * 1000 << " ms";
    player_test::advance(600);
    EXPECT_EQ(s.position(), int64_t(s.written)) << "played on the clock";
}

// The same with a device whose delay says a minute (a sound server's stream
// that underran says seconds): what it took with it is at most what it was
// given, and the song goes on on the clock once that is played.
TEST(AudioDeviceSinkStandIn, ALostDeviceHeldNoMoreThanItWasGiven)
{
    StandInSink s;
    s.device->setDelay(60s);
    loseTheDeviceUnderTheWriter(s, 800);
    if (testing::Test::HasFatalFailure())
        return;
    // The sink moves the song to the clock as it is read.
    EXPECT_GE(s.position(), 0);
    player_test::advance(200);
    EXPECT_EQ(s.position(), int64_t(s.written))
        << "the song stood still on the device's word: " << (int64_t(s.written) - s.position()) * 1000 / int64_t(kStandInRate)
        << " ms unheard";
}

// A device playing the song, whose delay then says a minute (a sound
// server's stream that underran), lost between two writes and found gone by
// the main loop: it took no more than it was given, so once that is played
// on the clock the position reaches all that was written.
TEST(AudioDeviceSinkStandIn, ADeviceLostBetweenWritesHeldNoMoreThanItWasGiven)
{
    StandInSink s;
    s.device->playAfter(0ms, 1600);  // a 200 ms buffer, played in real time
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.until([&] {
        s.writeSong(s.sink->framesWanted());
        (void)s.position();
        return std::chrono::steady_clock::now() - start >= 400ms;
    }));
    s.device->setDelay(60s);
    const size_t writesBefore = s.device->writes();
    ASSERT_TRUE(s.until([&] {
        s.writeSong(s.sink->framesWanted());
        return s.device->writes() > writesBefore;
    })) << "the device was written to after its delay said a minute";
    // Nothing more is written: the writer gives the device the rest, reads
    // its delay after the last write, and rests.
    ASSERT_TRUE(s.until([&] {
        return s.device->taken().size() == s.written && s.device->latencyReads() == s.device->writes();
    }));
    s.device->setReady(false);
    EXPECT_GE(s.position(), 0);  // the main loop finds it gone
    // However little of it the device played, no more than the whole song
    // is left to hear on the clock.
    player_test::advance(int64_t(s.written * 1000 / size_t(kStandInRate)) + 100);
    EXPECT_EQ(s.position(), int64_t(s.written))
        << "the song stood still on the device's word: "
        << (int64_t(s.written) - s.position()) * 1000 / int64_t(kStandInRate) << " ms unheard";
}

// A song paused while the device is gone, the device back during the pause:
// the pause's time is not played on the clock, so the song goes on from
// where it was paused, and the device is given the song from there.
TEST(AudioDeviceSinkStandIn, APauseWithTheDeviceGoneHoldsThroughItsReturn)
{
    StandInSink s;
    ASSERT_NO_FATAL_FAILURE(s.loseTheDeviceBeforeItPlays());
    s.device->openWrites(false);

    player_test::advance(50);
    s.sink->pause();
    const int64_t paused = s.position();
    ASSERT_EQ(paused, 400) << "50 ms on the clock";
    player_test::advance(1000);
    EXPECT_EQ(s.position(), paused) << "paused with no device";
    s.device->setReady(true);
    EXPECT_EQ(s.position(), paused) << "paused as the device came back";
    player_test::advance(1000);
    s.sink->start();
    EXPECT_EQ(s.position(), paused) << "as the song goes on, " << (s.position() - paused) * 1000 / int64_t(kStandInRate)
                                    << " ms off";
    s.device->openWrites(true);
    ASSERT_TRUE(s.until([&] { return s.device->taken().size() >= s.written - size_t(paused); }));
    const auto taken = s.device->taken();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), int16_t(paused + 1)) << "the device's first sample since its return";
}

// A song played to its end on a device sink: the queue tells the sink the
// song is finished, so the silence follows its last sample (a sound server
// that waits for a full buffer plays the song's end only then).
TEST(AudioDeviceSinkStandIn, ASongsEndTellsTheSinkItIsFinished)
{
    StandInDevice* device = nullptr;
    platform::AudioQueue::setSinkFactory([&](double rate, uint32_t channels) {
        auto made = std::make_unique<StandInDevice>(rate, channels);
        made->setDelay(30ms);
        device = made.get();
        return platform::AudioDeviceSink::open(std::move(made), rate, channels);
    });
    struct Restore {
        ~Restore()
        {
            platform::AudioQueue::setSinkFactory([](double rate, uint32_t channels) {
                return std::make_unique<platform::RecordingAudioSink>(rate, channels, player_test::recording());
            });
        }
    } restore;
    constexpr size_t kSong = 44100 * 2;  // 1 s of stereo
    constexpr size_t kSilence = 8820 * 2;  // 200 ms of it
    CCAudio player;
    player.openFile(audio_files::shortWav());
    player.startQueue(false);
    ASSERT_TRUE(player.mIsInitialized && device);
    EXPECT_TRUE(test_support::pollUntil(
        [&] {
            player_test::advance(10);
            return player.mDone;
        },
        10s, 1ms))
        << "never done; the position froze at " << player.getCurrentTime() << " ms";
    ASSERT_TRUE(test_support::pollUntil([&] { return device->taken().size() >= kSong + kSilence; }, 10s, 1ms))
        << "the device took " << device->taken().size() << " samples";
    const auto taken = device->taken();
    EXPECT_EQ(taken.size(), kSong + kSilence);
    EXPECT_TRUE(std::all_of(taken.end() - kSilence, taken.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(device->emptyWrites(), 0u);
}

} // namespace
