// The accompaniment player: its buffer rule, the durations it reports, and
// what it plays (start, pause, stop, the end and seeking) as recorded on the
// virtual clock against ffmpeg's own decode of the same file.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"

#include "karaoke/player/CCAudio.h"
#include "platform/media/AudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using namespace player_test;

namespace {

// A PCM packet is a single frame, so packet counts and packet positions in these tests are also
// frame counts and positions.
platform::AudioStreamFormat pcm(double rate, uint32_t bytesPerFrame)
{
    platform::AudioStreamFormat f;
    f.sampleRate = rate;
    f.formatID = platform::kAudioFormatLinearPCM;
    f.framesPerPacket = 1;
    f.bytesPerPacket = f.bytesPerFrame = bytesPerFrame;
    return f;
}

// Leaves framesPerPacket at the struct's default, which stands for "unknown" in the buffer table
// below.
platform::AudioStreamFormat variable(double rate)
{
    platform::AudioStreamFormat f;
    f.sampleRate = rate;
    f.formatID = platform::fourCharCode(".mp3");
    return f;
}

platform::AudioStreamFormat compressed(double rate, uint32_t framesPerPacket)
{
    platform::AudioStreamFormat f = variable(rate);
    f.framesPerPacket = framesPerPacket;
    return f;
}

// Checks the buffer size and the packets read into it for a wanted length of 0.05 s. The size is
// the bytes of that time, kept between 16384 and 65536, unless a single packet is larger. The
// packet count is what 0.05 s needs, limited to what fits in the buffer.
TEST(CCAudioBuffers, BufferRuleForFiftyMilliseconds)
{
    struct Row {
        platform::AudioStreamFormat format;
        uint32_t maxPacket;
        uint32_t bytes;
        uint32_t packets;
        const char* why;
    };
    // Worked rows: 44100 Hz for 0.05 s is 2205 frames, which is 1.9 packets of 1152 and rounds up
    // to 2, or 2.15 packets of 1024 and rounds up to 3. At 48000 Hz, 2400 frames are 2.34 packets
    // of 1024, or 46875 bytes at 20000 a packet; three would be wanted, but only two whole ones
    // fit. With unknown frames per packet the buffer is simply filled: 65536 / 418 gives 156.
    const Row rows[] = {
        {pcm(44100, 4), 4, 16384, 2205, "8820 bytes raised to the 16384 floor; 0.05 s of frames read into it"},
        {pcm(8000, 2), 2, 16384, 400, "small PCM, the floor too; 0.05 s, not the 1 s that would fit"},
        {pcm(44100, 24), 24, 52920, 2205, "8 channels of 24 bits: 0.05 s fits between the bounds"},
        {pcm(192000, 32), 32, 65536, 2048, "307200 bytes capped at 65536"},
        {variable(44100), 418, 65536, 156, "frames per packet unknown: 65536"},
        {variable(44100), 70000, 70000, 1, "a packet larger than 65536 sets the size"},
        {compressed(44100, 1152), 209, 16384, 2, "MP3 at 64 kbit/s: two packets, not 78 (2 s)"},
        {compressed(44100, 1152), 314, 16384, 2, "MP3 at 96 kbit/s"},
        {compressed(44100, 1152), 1045, 16384, 2, "MP3 at 320 kbit/s"},
        {compressed(44100, 1024), 800, 16384, 3, "AAC: 1024 frames a packet"},
        {compressed(48000, 1024), 20000, 46875, 2, "packets so large that 0.05 s passes the floor"},
    };
    for (const Row& row : rows) {
        uint32_t bytes = 0, packets = 0;
        CCAudio::CalculateBytesForTime(row.format, row.maxPacket, 0.05, &bytes, &packets);
        EXPECT_EQ(bytes, row.bytes) << row.why;
        EXPECT_EQ(packets, row.packets) << row.why;
    }
}

// The same rule as reached through openFile, with the packet sizes and frame counts read from real
// files rather than made up.
TEST(CCAudioBuffers, FilesGetTheirRule)
{
    CCAudio wav;
    wav.openFile(audio_files::stereoWav());
    ASSERT_TRUE(wav.mIsInitialized);
    EXPECT_EQ(wav.bufferByteSize(), 16384u);
    EXPECT_EQ(wav.numPacketsToRead(), 2205u) << "0.05 s of 44.1 kHz frames";

    // Compressed files know their frames per packet: a buffer is 0.05 s
    // whatever the bit rate.
    struct Row {
        std::string path;
        uint32_t framesPerPacket;
        uint32_t packets;
    };
    const Row rows[] = {{audio_files::stereoMp3(), 1152, 2}, {audio_files::stereoM4a(), 1024, 3}};
    for (const Row& row : rows) {
        CCAudio player;
        player.openFile(row.path);
        ASSERT_TRUE(player.mIsInitialized) << row.path;
        EXPECT_TRUE(player.mDataFormat.hasVariablePackets()) << row.path;
        EXPECT_EQ(player.mDataFormat.framesPerPacket, row.framesPerPacket) << row.path;
        EXPECT_EQ(player.numPacketsToRead(), row.packets) << row.path;
        // Rounding up to whole packets passes 0.05 s a little: 2 x 1152 frames are 52 ms, 3 x 1024
        // are 70 ms. The 0.1 s limit leaves room for that, but not for a buffer filled to its byte
        // size.
        EXPECT_LE(double(player.numPacketsToRead() * row.framesPerPacket) / 44100, 0.1) << row.path;
    }
}

TEST(CCAudioOpen, UnreadableFilesLeaveItNotInitialised)
{
    // A missing file, a directory and an empty path: three ways for the opening to fail, with the
    // same outcome expected.
    for (const char* path : {"/nonexistent/song.mp3", "/tmp", ""}) {
        CCAudio player;
        player.openFile(path);
        EXPECT_FALSE(player.mIsInitialized) << path;
        player.startQueue(false);  // does nothing audible, and no crash
        EXPECT_EQ(player.mIsRunning, 0u) << path;
        EXPECT_EQ(player.getDuration(), 0) << path;
    }
}

// Whole seconds of the file from its opening until it is closed: what a
// progress bar divides by, so it is there before the song starts, while it is
// paused or stopped and once it has ended.
TEST(CCAudioDuration, WholeSecondsFromTheFilesOpeningUntilItIsClosed)
{
    const std::string files[] = {audio_files::longWav(), audio_files::longMp3(), audio_files::longM4a()};
    struct Row {
        const char* moment;
        std::function<void(CCAudio&)> step;
        int32_t duration;
    };
    // The steps run in this order on one player, so a row starts from the state the row before
    // left: "resumed" needs the pause, and the queue is disposed before the file is closed.
    // disposeQueue(false) keeps the file and with it the duration; disposeQueue(true) closes it,
    // and the duration falls to 0.
    const Row rows[] = {
        {"opened, not started", [](CCAudio&) {}, 200000},
        {"playing", [](CCAudio& p) { p.startQueue(false); }, 200000},
        {"paused", [](CCAudio& p) { advance(100); p.pauseQueue(); }, 200000},
        {"resumed", [](CCAudio& p) { p.startQueue(true); }, 200000},
        {"sought", [](CCAudio& p) { p.seekTo(150000); }, 200000},
        {"stopped", [](CCAudio& p) { p.stopQueue(); }, 200000},
        {"its queue disposed", [](CCAudio& p) { p.disposeQueue(false); }, 200000},
        {"its file closed", [](CCAudio& p) { p.disposeQueue(true); }, 0},
    };
    for (const std::string& path : files) {
        ASSERT_FALSE(path.empty());
        // Makes sure the file really has its fraction of a second: 200.9 s must be reported as
        // 200000 ms, where rounding to the nearest second would give 201000.
        const double probed = audio_files::ffprobeDuration(path);
        EXPECT_GE(probed, 200.9) << path;
        EXPECT_LT(probed, 201.0) << path;
        CCAudio player;
        player.openFile(path);
        ASSERT_TRUE(player.mIsInitialized) << path;
        for (const Row& row : rows) {
            row.step(player);
            EXPECT_EQ(player.getDuration(), row.duration) << path << ": " << row.moment;
        }
    }
}

// Played to its end, a song still has its length until it is closed.
TEST(CCAudioDuration, KnownAfterTheEnd)
{
    CCAudio player;
    player.openFile(audio_files::shortWav());
    player.startQueue(false);
    EXPECT_EQ(player.getDuration(), 1000);
    // Stops at the tick that ends the song. The 3 s limit on the virtual clock keeps a player that
    // never finishes from looping forever.
    for (int ms = 0; ms < 3000 && !player.mDone; ms += 10)
        advance(10);
    ASSERT_TRUE(player.mDone);
    EXPECT_FALSE(player.mIsRunning);
    EXPECT_EQ(player.getDuration(), 1000) << "ended";
    advance(1000);
    EXPECT_EQ(player.getDuration(), 1000) << "a while after";
}

// Plays the 4 s stereo WAV from a fresh recording and compares what was recorded with ffmpeg's
// decode, sample for sample. PCM needs no tolerance: the two must be equal.
class CCAudioPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording is shared with the other tests of the program, so what they played has to
        // go first.
        recording()->samples.clear();
        reference = audio_files::ffmpegDecode(audio_files::stereoWav());
        // 4 s x 44100 frames x 2 channels = 352800 samples; an empty decode after a failed command
        // stops the test here.
        ASSERT_EQ(reference.size(), 4u * 44100 * 2);
        player.openFile(audio_files::stereoWav());
        ASSERT_TRUE(player.mIsInitialized);
    }
    void TearDown() override { player.disposeQueue(true); }

    // The recorded samples are the reference's from frame `from` on.
    void expectRecordedFrom(size_t recordedFrom, size_t frame)
    {
        // `recordedFrom` counts interleaved samples while `frame` counts stereo frames, hence the
        // factor 2 on the reference side only. The two range checks come before the comparison,
        // which would otherwise read past an end. Nothing recorded after `recordedFrom` also
        // passes, so a test that needs sound there checks the size itself.
        const auto& got = recording()->samples;
        ASSERT_LE(recordedFrom, got.size());
        const size_t n = got.size() - recordedFrom;
        ASSERT_LE(frame * 2 + n, reference.size());
        EXPECT_TRUE(std::equal(got.begin() + std::ptrdiff_t(recordedFrom), got.end(),
                               reference.begin() + std::ptrdiff_t(frame * 2)))
            << "recorded from sample " << recordedFrom << " vs reference frame " << frame;
    }

    std::vector<int16_t> reference;
    CCAudio player;
};

TEST_F(CCAudioPlay, PositionFollowsTheClockWithinOneBuffer)
{
    player.startQueue(false);
    for (int step = 1; step <= 20; ++step) {
        // 97 ms is no multiple of the 50 ms buffer, so the readings fall at different places
        // within one.
        advance(97);
        EXPECT_NEAR(player.getCurrentTime(), step * 97.0, 50.0) << "step " << step;
    }
    expectRecordedFrom(0, 0);
    // Half the samples are frames, and 44.1 frames are a millisecond: the reported position must
    // match the sound recorded so far to within half a millisecond, much closer than the 50 ms
    // allowed against the clock.
    EXPECT_NEAR(double(recording()->samples.size()) / 2 / 44.1, player.getCurrentTime(), 0.5);
}

TEST_F(CCAudioPlay, PauseAndResumeGoOnWhereItWas)
{
    player.startQueue(false);
    advance(1000);
    player.pauseQueue();
    // Both values are taken after the pause and before the clock moves, so the checks below can
    // ask for exact equality.
    const double at = player.getCurrentTime();
    const size_t recorded = recording()->samples.size();
    advance(1000);
    EXPECT_EQ(recording()->samples.size(), recorded) << "nothing plays while paused";
    EXPECT_EQ(player.getCurrentTime(), at);
    EXPECT_EQ(player.mIsRunning, 0u);
    player.startQueue(true);
    advance(1000);
    EXPECT_NEAR(player.getCurrentTime(), at + 1000, 50);
    // Comparing from the very start covers the joint as well: a sample lost or repeated at the
    // resume would shift the rest and fail.
    expectRecordedFrom(0, 0);  // one seamless stream from the first packet
}

// On the clock sink a pause, a stop or a seek is heard at the call: nothing
// of the old stream is played after it, and a seek's sound starts at the
// sample of its time.
TEST_F(CCAudioPlay, PauseStopAndSeekAreHeardAtTheCall)
{
    enum class Action { Pause, Stop, Seek };
    struct Row {
        Action action;
        const char* why;
    };
    const Row rows[] = {
        {Action::Pause, "paused"},
        {Action::Stop, "stopped"},
        {Action::Seek, "seeking to 2.5 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts the song again from its first frame, so the recording starts empty too;
        // `before` then marks where the action came.
        recording()->samples.clear();
        player.startQueue(false);
        advance(1000);
        const size_t before = recording()->samples.size();
        switch (row.action) {
        case Action::Pause: player.pauseQueue(); break;
        case Action::Stop: player.stopQueue(); break;
        case Action::Seek: player.seekTo(2500); break;
        }
        advance(10);  // one tick of the clock sink
        const size_t after = recording()->samples.size() - before;
        if (row.action == Action::Seek) {
            // A tick is 10 ms, which is 441 frames or 882 samples at 44.1 kHz stereo.
            EXPECT_EQ(after, 441u * 2) << "one tick of the new place";
            // 2500 ms x 44.1 is frame 110250, reckoned in whole numbers as 2500 * 441 / 10.
            expectRecordedFrom(before, 2500 * 441 / 10);
        } else {
            EXPECT_EQ(after, 0u);
        }
        player.stopQueue();
    }
}

TEST_F(CCAudioPlay, StopDoesNotRewindButStartDoes)
{
    player.startQueue(false);
    advance(1000);
    player.stopQueue();
    EXPECT_EQ(player.mIsRunning, 0u);
    // The reader's place in the file, which may lie ahead of the position heard. startQueue(true)
    // goes on from here, so the sound below is compared with this packet and not with `at`. In PCM
    // the packet number is the frame number and needs no conversion.
    const int64_t nextUnread = player.currentPacket();
    const double at = player.getCurrentTime();
    advance(500);
    EXPECT_EQ(player.getCurrentTime(), at) << "no timeline while stopped: the last position";
    const size_t before = recording()->samples.size();
    player.startQueue(true);
    advance(500);
    ASSERT_GT(recording()->samples.size(), before);
    expectRecordedFrom(before, size_t(nextUnread));

    const size_t again = recording()->samples.size();
    // Called while the queue is still running: false rewinds to the first frame, where true above
    // went on from the reader's place.
    player.startQueue(false);
    advance(300);
    expectRecordedFrom(again, 0);
    EXPECT_NEAR(player.getCurrentTime(), 300, 50);
}

// Done when the last sample has played: the queue stops with it, once.
TEST_F(CCAudioPlay, TheEndIsDoneWhenTheLastSampleHasPlayedAndStopsOnce)
{
    // Set up before the start, so that a stop sent at any moment of the playing is counted.
    NotificationCount stops(CCAudio::kPlayQueueStop);
    player.startQueue(false);
    // Counts virtual time in ticks of 10 ms, so the 20 ms allowed below is two ticks either way.
    // The limit of 5 s ends the loop if the song doesn't.
    int64_t elapsed = 0;
    for (; elapsed < 5000 && !player.mDone; elapsed += 10)
        advance(10);
    ASSERT_TRUE(player.mDone);
    EXPECT_NEAR(double(elapsed), 4000, 20) << "the file's 4 s";
    EXPECT_EQ(player.mIsRunning, 0u);
    EXPECT_EQ(stops.count, 1);
    EXPECT_NEAR(player.getCurrentTime(), 4000, 1);
    expectRecordedFrom(0, 0);
    EXPECT_EQ(recording()->samples.size(), reference.size()) << "every sample played";
    // Another second on the clock after the end: a repeated stop or a position still running on
    // would show here.
    advance(1000);
    EXPECT_EQ(stops.count, 1);
    EXPECT_NEAR(player.getCurrentTime(), 4000, 1);
}

// A seek in a long mono WAV at 8 kHz, checked by the reported time and by the sound after it.
TEST(CCAudioSeek, PlaysOnFromTheTimeAndReportsIt)
{
    recording()->samples.clear();
    const std::string path = audio_files::longWav();
    CCAudio player;
    player.openFile(path);
    ASSERT_TRUE(player.mIsInitialized);
    player.startQueue(false);
    advance(500);
    const size_t before = recording()->samples.size();
    player.seekTo(60000);
    // Read before the clock moves: the new time must be reported at once, not only when the next
    // buffer plays.
    EXPECT_NEAR(player.getCurrentTime(), 60000, 1);
    advance(1000);
    EXPECT_NEAR(player.getCurrentTime(), 61000, 50);
    // One second played is about 8000 mono samples, and the two seconds decoded here give 16000,
    // so the reference is long enough. For PCM, ffmpeg's -ss lands on the exact sample and the two
    // can be compared for equality.
    const auto reference = audio_files::ffmpegDecode(path, "-ss 60", "-t 2");
    const auto& got = recording()->samples;
    const size_t n = got.size() - before;
    ASSERT_GT(n, 7000u);
    ASSERT_LE(n, reference.size());
    EXPECT_TRUE(std::equal(got.begin() + std::ptrdiff_t(before), got.end(), reference.begin()));
}

// A seek inside an MP3 or M4A file resumes at the very sample, not at the
// start of the packet that holds it: what plays is the file's continuous
// decode from that time, and ffmpeg's own -ss decode from there on, once
// ffmpeg's decoder has recovered from starting cold at its seek point.
TEST(CCAudioSeek, CompressedFilesResumeAtTheSample)
{
    for (const std::string& path : {audio_files::tonesMp3(), audio_files::tonesM4a()}) {
        ASSERT_FALSE(path.empty());
        // One decode from the start of the file, so its decoder has the full history at the places
        // sought and shows what uninterrupted playing would sound like.
        const auto whole = audio_files::ffmpegDecode(path);
        // 7300 and 41 ms lie inside a packet: 41 ms is frame 1808, in the second packet of 1152.
        // 12345 ms falls halfway between two samples, at 544414.5, and the sum below rounds it up
        // to 544415.
        for (const int32_t ms : {7300, 12345, 41}) {
            recording()->samples.clear();
            CCAudio player;
            player.openFile(path);
            ASSERT_TRUE(player.mIsInitialized);
            player.startQueue(false);
            advance(200);
            const size_t before = recording()->samples.size();
            player.seekTo(ms);
            EXPECT_NEAR(player.getCurrentTime(), ms, 1);
            advance(1000);
            const auto& got = recording()->samples;
            const size_t n = got.size() - before;
            ASSERT_GE(n, 44100u * 2) << path << " at " << ms;
            // ffmpeg's sample for a time: the nearest (12.345 s is 544414.5).
            const size_t at = size_t((int64_t(ms) * 44100 + 500) / 1000) * 2;
            ASSERT_LE(at + n, whole.size());
            // Where the first played samples lie in the continuous decode.
            std::optional<long> offset;
            // Tries shifts of up to 1024 frames (23 ms) either way and takes the first that
            // matches. `at` and the samples are interleaved, so a shift of d frames is 2 * d
            // samples.
            for (long d = -1024; d <= 1024 && !offset; ++d) {
                if (long(at) + 2 * d + 4096 < 0)
                    continue;
                bool match = true;
                // Matches 512 samples that lie 4096 samples (2048 frames, 46 ms) behind the seek,
                // so a disturbance in the very first samples can't hide the shift. A difference of
                // 1 is let through for rounding between the two decoders.
                for (size_t i = 0; i < 512 && match; ++i)
                    match = std::abs(got[before + 4096 + i] - whole[size_t(long(at) + 2 * d) + 4096 + i]) <= 1;
                if (match)
                    offset = d;
            }
            ASSERT_TRUE(offset) << path << " at " << ms << " ms: not found near the time";
            // Kept apart from the sample check below so that a failure says how far off the sound
            // is: 441 frames would read as 10 ms.
            EXPECT_EQ(*offset, 0) << path << " at " << ms << " ms: frames off the time (" << *offset / 44.1
                                  << " ms)";
            // Now from the first sample after the seek, including the part the search skipped: a
            // click or a cold decoder right at the seek shows up here. worstAt is a frame, half
            // the sample index.
            int worst = 0;
            size_t worstAt = 0;
            for (size_t i = 0; i < n; ++i)
                if (std::abs(int(got[before + i]) - int(whole[at + i])) > worst) {
                    worst = std::abs(int(got[before + i]) - int(whole[at + i]));
                    worstAt = i / 2;
                }
            EXPECT_LE(worst, 1) << path << " at " << ms << " ms, frame " << worstAt;
            const auto ss = audio_files::ffmpegDecode(path, "-ss " + std::to_string(ms / 1000.0), "-t 1");
            // The second asked for may come out up to two stereo frames (4 samples) short.
            ASSERT_GE(ss.size(), 44100u * 2 - 4) << path;
            int worstSs = 0;
            // Leaves out the first 2400 frames (54 ms), in which ffmpeg's own decoder is still
            // recovering from its seek.
            for (size_t i = 2 * 2400; i < std::min(n, ss.size()); ++i)
                worstSs = std::max(worstSs, std::abs(int(got[before + i]) - int(ss[i])));
            EXPECT_LE(worstSs, 1) << path << " at " << ms << " ms, against ffmpeg -ss";
        }
    }
}

// The volume is set before the start, so the recording must be scaled from its first sample on.
TEST(CCAudioVolume, ScalesWhatPlaysAndKeepsTheAmplitude)
{
    recording()->samples.clear();
    CCAudio player;
    player.openFile(audio_files::shortWav());
    player.setVolume(0.5f);
    EXPECT_EQ(player.getVolume(), 0.5f);
    player.startQueue(false);
    advance(200);
    const auto reference = audio_files::ffmpegDecode(audio_files::shortWav());
    const auto& got = recording()->samples;
    ASSERT_FALSE(got.empty());
    // The odd step of 97 moves between the left and right samples in turn, so both channels are
    // checked. The tolerance of 1 covers rounding of the halved values.
    for (size_t i = 0; i < got.size(); i += 97)
        EXPECT_NEAR(got[i], reference[i] * 0.5, 1.0) << i;
    player.setVolume(1.5f);  // above unity the sound stays at full scale
    // The amplitude is given back as it was set, not limited to 1.
    EXPECT_EQ(player.getVolume(), 1.5f);
}

} // namespace
