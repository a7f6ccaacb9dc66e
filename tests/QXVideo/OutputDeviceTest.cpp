/*
 * Exercises the engine's output side from frame to callback: PCM is pushed into an audio device or
 * encoded pictures are queued on a channel, and the tests check which blocks come out, how long
 * they are and in what order. Between the two sits the sync table, which holds each mic's
 * reference time and audio count and so decides whether a frame plays, waits or is dropped. That
 * table and the log sink are shared by the whole process, so tests that depend on them reset them.
 * Some tests call PlayStep themselves and get fixed results; others let a player or device thread
 * run and poll until enough callbacks have arrived.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MediaSamples.h"
#include "VirtualClock.h"
#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "QXVideo/device/CAudioOutputDevice.h"
#include "QXVideo/device/CAvSyncTable.h"
#include "QXVideo/device/CPeriod.h"
#include "QXVideo/device/CVideoOutputDevice.h"
#include "QXVideo/device/CWavePlay.h"
#include "support/EventLog.h"

using namespace cohost;

namespace {

// Records what a device hands its frame callback.
struct CallbackLog {
    // Static, so it fits a plain function pointer; the log itself travels as the user pointer. The
    // lock is needed because a device thread may append here while the test thread polls Count.
    static int32_t Proc(void* apUser, STRU_CALLBACK_FRAME* apFrame)
    {
        auto* self = static_cast<CallbackLog*>(apUser);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lengths.push_back(apFrame->uLength);
        // The tests expect the device's channel ID here, for example 42 in the PlayStep fixture.
        self->values.push_back(apFrame->u64Value);
        // Copied so the bytes can be examined after the callback returns. A callback of length 0
        // leaves the previous block in place, so this holds the last block that had data.
        if (apFrame->pData && apFrame->uLength) self->last.assign(apFrame->pData, apFrame->pData + apFrame->uLength);
        return 1;
    }
    // Locks, so it may be polled while a device is running. The tests read the vectors directly
    // only after PlayStep on their own thread or after the device has closed.
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lengths.size();
    }
    std::mutex mutex;
    std::vector<uint32_t> lengths;
    std::vector<uint64_t> values;
    std::vector<uint8_t> last;
};

// A receive channel fed by the test instead of an RTMP pull.
class QueueChannel : public CRecvChannel {
public:
    // Answers 0 with one frame copied out, or -1 at once when nothing is queued; it never waits
    // for a frame to be added.
    int32_t ReadRtmpFrame(STRU_RTMP_FRAME& arFrame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (frames.empty()) return -1;
        const auto& f = frames.front();
        // A frame larger than the caller's buffer is discarded. If it stayed at the front, every
        // later read would fail on it and the frames behind it would never be reached.
        if (f.second.size() > arFrame.capacity) {
            frames.pop_front();
            return -1;
        }
        arFrame.timestamp = f.first;
        arFrame.length = uint32_t(f.second.size());
        memcpy(arFrame.buf, f.second.data(), f.second.size());
        frames.pop_front();
        return 0;
    }
    // Takes the data by value and moves it in, so the queue owns its bytes whatever the caller
    // does with its buffer afterwards.
    void Add(uint32_t ts, std::vector<uint8_t> data)
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.emplace_back(ts, std::move(data));
    }
    std::mutex mutex;
    std::deque<std::pair<uint32_t, std::vector<uint8_t>>> frames;
};

// Polls every 2 ms and answers whether the condition came true within the limit. The condition is
// tested before the deadline, so it runs at least once and a success during the last sleep still
// counts. It runs without a lock, so it must do its own locking or read atomics.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class PlayStep : public ::testing::Test {
protected:
    static constexpr uint32_t kMic = 5;
    // Far enough above zero that the most negative offset used, -900, gives 99100 instead of
    // wrapping below zero.
    static constexpr uint32_t kVideoTime = 100000;

    void SetUp() override
    {
        SetEngineLogSink([](const std::string&) {});
        // Starts from an empty table, because entries left by another test would change how this
        // mic's frames are judged.
        CAvSyncTable::AvSyncTable().Clear();
        channel.SetMicIndex(kMic);
        channel.SetChannelID(42);
        device.SetRecvChannel(&channel);
        device.SetChannelID(42);
        device.SetFrameCallback(&CallbackLog::Proc, &log);
        // A mic with video: its reference time is the last picture's timestamp.
        CAvSyncTable::AvSyncTable().SetVideoFlag(kMic, 0);
        CAvSyncTable::AvSyncTable().SetReferenceTime(kMic, kVideoTime);
    }
    // An empty function removes the silencing sink, and clearing the table keeps mic 5's video
    // time from reaching the next test.
    void TearDown() override
    {
        SetEngineLogSink({});
        CAvSyncTable::AvSyncTable().Clear();
    }
    // Queues one 4096-byte block stamped relative to the mic's video time. The sum is made in
    // signed 64 bits so that negative offsets work: -900 gives timestamp 99100.
    void Push(int64_t offset)
    {
        std::vector<uint8_t> pcm(4096, 7);
        device.PushPcm(uint32_t(int64_t(kVideoTime) + offset), pcm.data(), uint32_t(pcm.size()));
    }

    // Declared before the device, which is given its address, so the channel is destroyed after
    // the device.
    CRecvChannel channel;
    CAudioOutputDevice device;
    CallbackLog log;
};

// Checks both sides of each limit in the timing decision, with one frame and one step per row. A
// frame plays from 599 ms behind to 199 ms ahead, except that a slight delay with no audio read
// since the picture gives silence.
TEST_F(PlayStep, Table)
{
    const struct {
        int64_t offset;     // frame timestamp minus the mic's video time
        int32_t count;      // audio frames read since the last picture
        // 1 means the step played a frame. Silence also answers 0 although the callback receives a
        // block, so the answer and the delivered lengths are checked separately.
        int32_t answer;
        std::vector<uint32_t> delivered;
        // A frame held for a later step has already left the queue, so this is 0 even in the row
        // that waits.
        uint32_t stillQueued;
        const char* why;
    } rows[] = {
        { +199, 1, 1, { 4096 }, 0, "199 ms ahead still plays" },
        { +200, 1, 0, {}, 0, "200 ms ahead waits, held for the next step" },
        { 0, 1, 1, { 4096 }, 0, "exactly on time: plays whole" },
        { -599, 1, 1, { 4096 }, 0, "599 ms behind still plays" },
        { -600, 1, 0, {}, 0, "600 ms behind is dropped" },
        { -99, 0, 0, { CAudioOutputDevice::SILENCE_BYTES }, 0, "up to 99 ms behind before any audio since the picture: silence" },
        { -99, 1, 1, { 4096 }, 0, "the same once audio was read since the picture: plays" },
        { -100, 0, 1, { 4096 }, 0, "100 ms behind with count 0: plays" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // A new device for each row, so a frame held by the 200 ms row cannot be played in the
        // next one.
        CAudioOutputDevice fresh;
        fresh.SetRecvChannel(&channel);
        fresh.SetChannelID(42);
        CallbackLog rowLog;
        fresh.SetFrameCallback(&CallbackLog::Proc, &rowLog);
        // The count lives in the shared table, not in the device, so a new device alone would not
        // bring it back to zero.
        CAvSyncTable::AvSyncTable().ResetCount(kMic);
        for (int32_t i = 0; i < row.count; ++i) CAvSyncTable::AvSyncTable().IncrementCount(kMic);
        std::vector<uint8_t> pcm(4096, 7);
        fresh.PushPcm(uint32_t(int64_t(kVideoTime) + row.offset), pcm.data(), 4096);
        int32_t result = 0;
        // 3528 bytes are 20 ms of 16-bit stereo at 44100 Hz: 44100 × 4 / 50. A queued frame is
        // still delivered whole at 4096 bytes, not cut to this size.
        EXPECT_EQ(fresh.PlayStep(3528, result), row.answer);
        EXPECT_EQ(rowLog.lengths, row.delivered);
        EXPECT_EQ(fresh.QueuedFrames(), row.stillQueued);
        // Rows that deliver nothing leave the log empty, so there is no first value to read.
        if (!row.delivered.empty()) {
            EXPECT_EQ(rowLog.values[0], 42u);
        }
    }
}

TEST_F(PlayStep, AnEarlyFrameIsHeldUntilTheVideoCatchesUp)
{
    Push(+300);
    int32_t result = 0;
    EXPECT_EQ(device.PlayStep(3528, result), 0);
    // The second step shows that a held frame survives being judged again and is neither lost nor
    // played early.
    EXPECT_EQ(device.PlayStep(3528, result), 0);
    EXPECT_TRUE(log.lengths.empty());
    // Moving the video time on by 150 ms cuts the lead from 300 to 150 ms, which is under the 200
    // ms limit.
    CAvSyncTable::AvSyncTable().SetReferenceTime(kMic, kVideoTime + 150);
    EXPECT_EQ(device.PlayStep(3528, result), 1);
    EXPECT_EQ(log.lengths, std::vector<uint32_t>({ 4096 }));
}

TEST_F(PlayStep, LateFramesAreDroppedUntilOneCanPlay)
{
    // With a count of 0, a frame slightly behind can turn into silence, as the -99 row in Table
    // shows. A count above 0 rules that out.
    CAvSyncTable::AvSyncTable().IncrementCount(kMic);
    Push(-900);
    Push(-700);
    Push(-300);
    int32_t result = 0;
    // One call does all the work: it drops the frames at -900 and -700, both past the 600 ms
    // limit, and goes on to the one at -300 instead of ending with nothing played.
    EXPECT_EQ(device.PlayStep(3528, result), 1);
    // The two stale frames went; the one 300 ms behind played.
    EXPECT_EQ(log.lengths, std::vector<uint32_t>({ 4096 }));
    EXPECT_EQ(device.QueuedFrames(), 0u);
    // Nothing left: the step plays nothing.
    EXPECT_EQ(device.PlayStep(3528, result), 0);
    EXPECT_EQ(log.lengths.size(), 1u);
}

// Dropping a stale frame must not decide the fate of the one behind it: within the same step the
// next frame goes through the full timing check and may play or be held.
TEST_F(PlayStep, AfterStaleFramesAreDroppedTheNextIsJudgedAnew)
{
    CAvSyncTable::AvSyncTable().IncrementCount(kMic);
    const struct {
        std::vector<int64_t> offsets;
        int32_t answer;
        std::vector<uint32_t> delivered;
        uint32_t stillQueued;
        const char* why;
    } rows[] = {
        { { -900, 0 }, 1, { 4096 }, 0, "one exactly on time after a stale one plays whole" },
        { { -900, +150 }, 1, { 4096 }, 0, "one a little ahead plays whole" },
        { { -900, +300 }, 0, {}, 0, "one far ahead waits, held" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        CAudioOutputDevice fresh;
        fresh.SetRecvChannel(&channel);
        CallbackLog rowLog;
        fresh.SetFrameCallback(&CallbackLog::Proc, &rowLog);
        std::vector<uint8_t> pcm(4096, 7);
        for (int64_t offset : row.offsets) fresh.PushPcm(uint32_t(int64_t(kVideoTime) + offset), pcm.data(), 4096);
        int32_t result = 0;
        EXPECT_EQ(fresh.PlayStep(3528, result), row.answer);
        EXPECT_EQ(rowLog.lengths, row.delivered);
        EXPECT_EQ(fresh.QueuedFrames(), row.stillQueued);
    }
}

TEST_F(PlayStep, QueueRefusesTheTwentyFirstFrame)
{
    std::vector<uint8_t> pcm(100, 1);
    // Nothing is played in between, so the queue fills to exactly its number of slots and each
    // push up to then answers 1.
    for (int i = 0; i < CAudioOutputDevice::QUEUE_SLOTS; ++i) EXPECT_EQ(device.PushPcm(uint32_t(i), pcm.data(), 100), 1);
    EXPECT_EQ(device.PushPcm(99, pcm.data(), 100), 0);
    // The refused push leaves the queued frames as they were; no older frame is thrown out to make
    // room.
    EXPECT_EQ(device.QueuedFrames(), uint32_t(CAudioOutputDevice::QUEUE_SLOTS));
    std::vector<uint8_t> big(CAudioOutputDevice::SLOT_BYTES + 1);
    // A separate, empty device is needed here: the full one would refuse a frame of any size, so
    // it could not show that the size was the reason.
    CAudioOutputDevice other;
    EXPECT_EQ(other.PushPcm(0, big.data(), uint32_t(big.size())), 0); // larger than a slot
}

// A mic without video plays against its own clock from its first frame;
// every frame, the first included, reaches the callback whole.
TEST_F(PlayStep, AMicWithoutVideoPlaysFreeRunning)
{
    // Removes the video entry that SetUp made for this mic, which puts it on its own clock.
    CAvSyncTable::AvSyncTable().Clear();
    // This time moves only when the test advances it, so the first 40 steps all see the same
    // instant.
    VirtualClock clock(1000000);
    std::vector<uint8_t> pcm(4096, 3);
    // Twenty frames just fill the queue. Their timestamps run from 5000 to 5437, 23 ms apart,
    // close to the length of 1024 stereo samples at 44100 Hz.
    for (int i = 0; i < 20; ++i) device.PushPcm(uint32_t(5000 + i * 23), pcm.data(), 4096);
    int32_t result = 0;
    int played = 0;
    // Twice as many steps as frames, so it is the clock that stops playback and not a lack of
    // steps. Frame 9 would be 207 ms ahead and has to wait.
    for (int i = 0; i < 40; ++i) played += device.PlayStep(3528, result);
    // At most 199 ms of audio ahead of the clock: frames 0 to 8 (8 × 23 = 184 ms).
    EXPECT_EQ(played, 9);
    // The clock runs on in 5 ms steps, as the wave player's ticks do: the rest
    // play in time and none is dropped.
    for (int i = 0; i < 100; ++i) {
        // The last frame is 437 ms after the first and becomes due once the clock has moved 238
        // ms; the 100 steps cover 500 ms.
        clock.advance(5);
        played += device.PlayStep(3528, result);
    }
    EXPECT_EQ(played, 20);
    EXPECT_EQ(log.lengths, std::vector<uint32_t>(20, 4096));
}

// The free-running clock follows the stream when its time jumps: a restart
// goes back, a gap goes far ahead, a stall leaves the stream behind the
// clock. Each time the audio after it plays, all of it.
TEST_F(PlayStep, AMicWithoutVideoFollowsJumpsInItsStreamTime)
{
    const struct {
        // The first run starts at 5000, so 2000 lies well over 600 ms back, while 5230 is just
        // where that run would have continued.
        uint32_t secondFirst;  // timestamp of the first frame after the jump
        uint64_t stallMs;      // clock time passing with no frame between the runs
        const char* why;
    } rows[] = {
        { 0, 0, "the stream restarts from 0" },
        { 2000, 0, "the stream goes back by more than the drop window" },
        { 60000, 0, "the stream jumps a minute ahead" },
        { 5000 + 10 * 23, 3000, "the stream stalls for 3 s and goes on where it was" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        CAvSyncTable::AvSyncTable().Clear();
        VirtualClock clock(1000000);
        CAudioOutputDevice fresh;
        fresh.SetRecvChannel(&channel);
        CallbackLog rowLog;
        fresh.SetFrameCallback(&CallbackLog::Proc, &rowLog);
        std::vector<uint8_t> pcm(4096, 3);
        int32_t result = 0;
        // Pushes 10 frames covering 230 ms and then steps through 500 ms of clock time, so a run
        // that is followed correctly has drained before the next one begins.
        auto playRun = [&](uint32_t first) {
            for (int i = 0; i < 10; ++i) fresh.PushPcm(first + uint32_t(i) * 23, pcm.data(), 4096);
            for (int i = 0; i < 100; ++i) {
                fresh.PlayStep(3528, result);
                clock.advance(5);
            }
        };
        playRun(5000);
        // Stops here if the first run is incomplete, so that the total of 20 below really means
        // ten frames played after the jump.
        ASSERT_EQ(rowLog.Count(), 10u);
        clock.advance(row.stallMs);
        playRun(row.secondFirst);
        EXPECT_EQ(rowLog.lengths, std::vector<uint32_t>(20, 4096));
        EXPECT_EQ(fresh.QueuedFrames(), 0u);
        }
}

TEST(CPeriod, SleepStepsAndTicks)
{
    const struct {
        uint32_t period, step;
    } rows[] = { { 10, 5 }, { 7, 7 }, { 11, 1 }, { 5, 5 }, { 9, 9 }, { 18, 9 }, { 1, 1 } };
    // The rows fit the largest divisor of the period below 10, so whole sleeps add up to the
    // period: 18 gives 9, 10 gives 5, and the prime 11 leaves only 1.
    for (const auto& r : rows) EXPECT_EQ(CPeriod::SleepStep(r.period), r.step) << r.period;

    // The thread logs once each time it finds itself paused.
    auto pauses = std::make_shared<test_support::EventLog>();
    // The sink shares ownership of the event log, so the log exists for as long as the sink can be
    // called from the period's thread.
    SetEngineLogSink([pauses](const std::string& line) {
        if (line.find("CPeriod::PeriodThreadFunc") != std::string::npos) pauses->add("paused");
    });
    std::atomic<int> ticks { 0 };
    CPeriod period;
    // A lambda without captures converts to a plain function pointer, so the counter is passed as
    // the user pointer. It is atomic because the ticks come from another thread.
    period.SetCallback([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &ticks);
    ASSERT_EQ(period.Start(10), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), 0); // paused until resumed
    period.Resume();
    EXPECT_TRUE(WaitFor([&] { return ticks.load() >= 10; }));
    // Read before pausing. Read afterwards, it could already include the new pause line, and the
    // wait below would be for one that need not come.
    const size_t pausesBefore = pauses->count("paused");
    period.Pause();
    // A tick that read the flag just before the pause may still run; once the
    // thread has seen the pause, none does.
    ASSERT_TRUE(pauses->waitForCount("paused", pausesBefore + 1, std::chrono::seconds(10)));
    // Read only after the thread has reported the pause; an earlier value could still grow by a
    // tick already under way.
    const int frozen = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), frozen);
    period.DeleteThreadPeriod();
    EXPECT_FALSE(period.IsRunning());
    SetEngineLogSink({});
}

TEST(CWavePlay, VisitsItsChannelsAndPlaysTheirBlocks)
{
    SetEngineLogSink([](const std::string&) {});
    CAvSyncTable::AvSyncTable().Clear();
    CRecvChannel channel;
    channel.SetMicIndex(9);
    channel.SetChannelID(77);
    CAudioOutputDevice device;
    device.SetRecvChannel(&channel);
    // The link is needed both ways: the device looks to its channel for the mic, and the player is
    // given only the channel and reaches the device through it.
    channel.SetOutputDevice(&device);
    CallbackLog log;
    device.SetFrameCallback(&CallbackLog::Proc, &log);
    std::vector<uint8_t> pcm(4096, 1);
    // Mic 9 has no video, so it runs on its own clock. The fifth frame is only 92 ms after the
    // first, so none has to wait for the 200 ms limit.
    for (int i = 0; i < 5; ++i) device.PushPcm(uint32_t(i * 23), pcm.data(), 4096);

    CWavePlay player;
    player.SetFormat(2, 44100, 16);
    // 44100 samples × 2 channels × 2 bytes × 0.02 s is 3528.
    EXPECT_EQ(player.GetBytesPer20ms(), 3528);
    ASSERT_EQ(player.AddRecvChannel(&channel), 1);
    ASSERT_EQ(player.OpenDevice(), 1);
    EXPECT_TRUE(WaitFor([&] { return log.Count() >= 5; }));
    EXPECT_EQ(player.RemoveRecvChannel(77), 1);
    // Removal goes by channel ID and answers 0 when no such channel is left, so repeating it does
    // no harm.
    EXPECT_EQ(player.RemoveRecvChannel(77), 0);
    player.CloseDevice();
    EXPECT_EQ(player.ChannelCount(), 0u);
    SetEngineLogSink({});
}

TEST(CVideoOutputDevice, PicturesReachTheCallbackAndFollowASizeChange)
{
    SetEngineLogSink([](const std::string&) {});
    CAvSyncTable::AvSyncTable().Clear();
    QueueChannel channel;
    channel.SetMicIndex(3);
    channel.SetDeviceType(CRecvChannel::DEVICE_VIDEO);
    // Each call uses a new encoder, so the second run is a stream of its own at the new size.
    // ASSERT inside a lambda leaves only the lambda, which must therefore return void.
    auto encode = [&](int w, int h, int frames, uint32_t firstTs) {
        CX264CodecNew enc;
        ASSERT_EQ(enc.SetEncoderParams(w, h, 15, 300), 1);
        ASSERT_EQ(enc.Open(CCodec::MODE_ENCODER), 1);
        std::vector<uint8_t> au(size_t(w * h * 3));
        for (int f = 0; f < frames; ++f) {
            const auto rgb = enginetest::MovingPicture(w, h, f);
            int32_t len = 0, key = 0;
            ASSERT_EQ(enc.EnCodec(rgb.data(), int32_t(rgb.size()), au.data(), int32_t(au.size()), len, key), 1);
            // Only the first len bytes of the buffer belong to this picture. The 66 ms step is
            // 1000 / 15 in whole milliseconds.
            channel.Add(firstTs + uint32_t(f) * 66, std::vector<uint8_t>(au.begin(), au.begin() + len));
        }
    };
    encode(176, 144, 3, 1000);
    encode(320, 240, 3, 2000);

    CX264CodecNew decoder;
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    // Decoder and device both start at the first stream's size, so the only size change seen is
    // the one between the two runs.
    decoder.SetFrameSize(176, 144, 24);
    CVideoOutputDevice device;
    device.SetRecvChannel(&channel);
    device.SetCodec(&decoder);
    device.SetChannelID(8);
    device.SetFrameSize(176, 144, 24);
    CallbackLog log;
    device.SetFrameCallback(&CallbackLog::Proc, &log);
    ASSERT_EQ(device.OpenDevice(), 1);
    ASSERT_TRUE(WaitFor([&] { return log.Count() >= 6; }));
    device.CloseDevice();
    // Six encoded units give six callbacks. The zero length marks the change of size and takes the
    // place of the first 320 × 240 picture, so only two of the three large ones follow.
    const std::vector<uint32_t> expected = { 176 * 144 * 3, 176 * 144 * 3, 176 * 144 * 3, 0, 320 * 240 * 3, 320 * 240 * 3 };
    EXPECT_EQ(log.lengths, expected);
    EXPECT_EQ(log.values.back(), 8u);
    EXPECT_EQ(device.GetPictureSize(), 320 * 240 * 3);
    // The device moves the mic's reference time to the timestamp of the last picture, here 2132.
    // Audio for the same mic would be judged against it.
    EXPECT_EQ(CAvSyncTable::AvSyncTable().GetReferenceTime(3), 2000u + 2 * 66);
    // The test never marks mic 3 as having video; playing pictures through the device did that.
    EXPECT_TRUE(CAvSyncTable::AvSyncTable().HasVideo(3));
    SetEngineLogSink({});
}

// A decoder that reports whatever picture size its stream declares.
class DeclaringCodec : public CCodec {
public:
    int32_t Open(int32_t) override { return 1; }
    int32_t Close() override { return 1; }
    // Reports success with no output bytes, so the test sees only how the device handles the
    // declared size, without any picture.
    int32_t DeCodec(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t& aiOutLen, int32_t) override
    {
        aiOutLen = 0;
        return 1;
    }
    int32_t EnCodec(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t&, int32_t&) override { return 0; }
    int32_t GetFrameSize(int32_t& w, int32_t& h, int32_t& bits) override
    {
        w = width;
        h = height;
        bits = 24;
        return 1;
    }
    int32_t width = 0;
    int32_t height = 0;
};

TEST(CVideoOutputDevice, PictureSizesBeyondTheLimitAreRefused)
{
    SetEngineLogSink([](const std::string&) {});
    const int32_t side = CVideoOutputDevice::MAX_PICTURE_SIDE;
    // Both sides are limited by absolute value, since a negative height means a bottom-up picture,
    // and depth is limited to 32 bits. 10000 × 9000 × 24 is 2,160,000,000, just over the largest
    // signed 32-bit value of 2,147,483,647.
    const struct {
        int32_t width, height;
        uint16_t bits;
        int32_t answer;
        int32_t pictureSize; // after the call, starting from 176 × 144 × 24
        const char* why;
    } rows[] = {
        { 10000, 9000, 24, 0, 176 * 144 * 3, "10000 × 9000 × 24 bits overflows 32 bits" },
        { side + 1, 16, 24, 0, 176 * 144 * 3, "one past the limit" },
        { 16, -side - 1, 24, 0, 176 * 144 * 3, "a bottom-up height past the limit" },
        { 16, 16, 33, 0, 176 * 144 * 3, "more than 32 bits a pixel" },
        { side, 16, 32, 1, side * 16 * 4, "the widest picture taken" },
        { 16, -side, 24, 1, 16 * side * 3, "the tallest bottom-up picture taken" },
        { 320, -240, 24, 1, 320 * 240 * 3, "a bottom-up picture" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        CVideoOutputDevice device;
        // Begins from an accepted size, so a refused one can be seen to leave the old 76032 bytes
        // in force.
        ASSERT_EQ(device.SetFrameSize(176, 144, 24), 1);
        EXPECT_EQ(device.SetFrameSize(row.width, row.height, row.bits), row.answer);
        EXPECT_EQ(device.GetPictureSize(), row.pictureSize);
    }

    // The size a stream declares goes the same way.
    DeclaringCodec codec;
    codec.width = 10000;
    codec.height = 9000;
    CVideoOutputDevice device;
    device.SetCodec(&codec);
    device.SetFrameSize(176, 144, 24);
    const uint8_t unit[8] = {};
    // The write itself still answers 1; the refused size shows only in the picture size, which
    // stays as it was.
    EXPECT_EQ(device.WriteFrame(unit, sizeof unit), 1);
    EXPECT_EQ(device.GetPictureSize(), 176 * 144 * 3);

    // And so does a channel asked for such a size.
    RecvChannelInfo info;
    info.byCodecType = CRecvChannel::CODEC_H264;
    info.video.sWidth = 10000;
    info.video.sHeight = 9000;
    CRecvChannel channel;
    // The whole channel is refused with 0, not created with a smaller picture.
    EXPECT_EQ(channel.CreateChannel(CRecvChannel::DEVICE_VIDEO, info), 0);
    SetEngineLogSink({});
}

// The session's output gain scales what the wave player's channels play.
TEST(CWavePlay, OutputGainScalesEveryBlock)
{
    SetEngineLogSink([](const std::string&) {});
    CAvSyncTable::AvSyncTable().Clear();
    // Scaled values round to nearest with halves away from zero, so -1001 × 0.5 = -500.5 gives
    // -501. Results outside 16 bits are clamped, not wrapped: 20000 × 4 = 80000 gives 32767.
    const struct {
        float gain;
        int16_t in, out;
        const char* why;
    } rows[] = {
        { 1.0f, 1000, 1000, "unity leaves the samples" },
        { 0.5f, 1000, 500, "half" },
        { 0.5f, -1001, -501, "negative samples round to nearest" },
        { 0.0f, 12345, 0, "muted" },
        { 4.0f, 20000, 32767, "clamped at the top" },
        { 4.0f, -20000, -32768, "clamped at the bottom" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        CRecvChannel channel;
        channel.SetMicIndex(11);
        channel.SetChannelID(5);
        CAudioOutputDevice device;
        device.SetRecvChannel(&channel);
        channel.SetOutputDevice(&device);
        CallbackLog log;
        device.SetFrameCallback(&CallbackLog::Proc, &log);
        std::vector<int16_t> pcm(512, row.in);
        device.PushPcm(0, reinterpret_cast<const uint8_t*>(pcm.data()), uint32_t(pcm.size() * 2));

        CWavePlay player;
        // Set before the device opens; the single queued block may play at once and would
        // otherwise miss the gain.
        player.SetOutputGain(row.gain);
        ASSERT_EQ(player.AddRecvChannel(&channel), 1);
        ASSERT_EQ(player.OpenDevice(), 1);
        ASSERT_TRUE(WaitFor([&] { return log.Count() >= 1; }));
        player.CloseDevice();
        std::lock_guard<std::mutex> lock(log.mutex);
        // Must stop the test on a mismatch, because the copy below writes as many bytes as were
        // logged into a buffer sized for the input.
        ASSERT_EQ(log.last.size(), pcm.size() * 2);
        std::vector<int16_t> played(pcm.size());
        std::memcpy(played.data(), log.last.data(), log.last.size());
        EXPECT_EQ(played, std::vector<int16_t>(pcm.size(), row.out));
    }
    SetEngineLogSink({});
}

TEST(CAvSyncTable, AbsentMicsAndState)
{
    CAvSyncTable& table = CAvSyncTable::AvSyncTable();
    table.Clear();
    // A mic with no entry reads as state 2 and as zero for everything else.
    EXPECT_EQ(table.GetState(1), 2);
    EXPECT_EQ(table.GetReferenceTime(1), 0u);
    EXPECT_EQ(table.GetCount(1), 0);
    EXPECT_EQ(table.GetVideoFlag(1), 0);
    // A fixed time source makes the reference time predictable: setting the state of an absent mic
    // creates its entry and stamps it with the engine clock.
    EngineClock::SetSource([] { return uint64_t(123456); });
    table.SetState(1, 0);
    // Put back before the checks, so 123456 below can only be the stored value and not a fresh
    // reading of the clock.
    EngineClock::SetSource({});
    EXPECT_EQ(table.GetState(1), 0);
    EXPECT_EQ(table.GetReferenceTime(1), 123456u);
    table.IncrementCount(1);
    table.IncrementCount(1);
    EXPECT_EQ(table.GetCount(1), 2);
    table.ResetCount(1);
    EXPECT_EQ(table.GetCount(1), 0);
    table.Clear();
}

} // namespace
