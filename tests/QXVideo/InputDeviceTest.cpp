#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MediaSamples.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CAACCodec.h"
#include "QXVideo/codec/CCodec.h"
#include "QXVideo/device/CAudioInputDevice.h"
#include "QXVideo/device/CSilenceDetector.h"
#include "QXVideo/device/CVideoInputDevice.h"

using namespace cohost;

namespace {

class QuietLog : public ::testing::Test {
protected:
    void SetUp() override { cohost::SetEngineLogSink([](const std::string&) {}); }
    void TearDown() override { cohost::SetEngineLogSink({}); }
};

struct SentFrame {
    std::vector<uint8_t> data;
    uint32_t flag;
    uint32_t time;
};

class RecordingChannel : public CSendChannel {
public:
    int32_t SendFrame(const uint8_t* apData, uint32_t auLength, uint32_t auFlag, uint32_t auCaptureTime) override
    {
        frames.push_back({ std::vector<uint8_t>(apData, apData + auLength), auFlag, auCaptureTime });
        return 1;
    }
    std::vector<SentFrame> frames;
};

// Answers one 10-byte "encoded frame" per block, filled with the block number.
class CountingCodec : public CCodec {
public:
    int32_t Open(int32_t) override { return 1; }
    int32_t Close() override { return 1; }
    int32_t DeCodec(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t& aiOutLen, int32_t) override
    {
        aiOutLen = 0;
        return 0;
    }
    int32_t EnCodec(const uint8_t*, int32_t, uint8_t* apOut, int32_t aiCapacity, int32_t& aiOutLen, int32_t& arFlag) override
    {
        markers.push_back(arFlag);
        if (aiCapacity < 10) return 0;
        memset(apOut, int(++calls), 10);
        aiOutLen = 10;
        return 1;
    }
    uint32_t calls = 0;
    std::vector<int32_t> markers;
};

// Blocks of 512 stereo frames (2048 bytes) of three kinds.
enum class Block { Quiet, Middle, Loud };

std::vector<int16_t> MakeBlock(Block aeKind)
{
    std::vector<int16_t> pcm(1024);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        const size_t frame = i / 2;
        int16_t v = 0;
        switch (aeKind) {
        case Block::Quiet: v = int16_t(frame % 2 ? 10 : -10); break;    // E 0, every frame a crossing
        case Block::Middle: v = int16_t(frame % 64 < 32 ? 60 : -20); break; // E 3200, few crossings
        case Block::Loud: v = int16_t(frame % 64 < 32 ? 200 : -200); break; // E well above 8000
        }
        pcm[i] = pcm[i + 1] = v;
    }
    return pcm;
}

TEST(CSilenceDetector, EnergyAndCrossingsOfTheBlockKinds)
{
    const auto quiet = MakeBlock(Block::Quiet);
    EXPECT_EQ(CSilenceDetector::Energy(quiet.data(), int32_t(quiet.size())), 0.0);
    EXPECT_GE(CSilenceDetector::Crossings(quiet.data(), int32_t(quiet.size())), 35);
    const auto middle = MakeBlock(Block::Middle);
    EXPECT_EQ(CSilenceDetector::Energy(middle.data(), int32_t(middle.size())), 3600.0 - 400.0);
    EXPECT_LT(CSilenceDetector::Crossings(middle.data(), int32_t(middle.size())), 35);
    const auto loud = MakeBlock(Block::Loud);
    EXPECT_EQ(CSilenceDetector::Energy(loud.data(), int32_t(loud.size())), 0.0); // ±200 square alike…
    // …so a loud block needs a spread of magnitudes.
    std::vector<int16_t> spread = loud;
    spread[0] = spread[1] = 0;
    EXPECT_GT(CSilenceDetector::Energy(spread.data(), int32_t(spread.size())), 8000.0);
    // One frame has no energy at all.
    EXPECT_EQ(CSilenceDetector::Energy(spread.data(), 2), 0.0);
}

std::vector<int16_t> KindBlock(char c)
{
    auto b = MakeBlock(c == 'q' ? Block::Quiet : c == 'm' ? Block::Middle : Block::Loud);
    if (c == 'L') b[0] = b[1] = 0; // spread: energy 40000
    return b;
}

// Each row feeds the blocks in order (q quiet, m middle energy, L loud) and
// lists the state after each block (1 silent, 0 speaking).
TEST(CSilenceDetector, TransitionTable)
{
    const struct {
        const char* blocks;
        const char* states;
        const char* why;
    } rows[] = {
        { "L", "0", "a loud block ends silence at once" },
        { "mmm", "110", "middle-energy blocks need three to end silence" },
        { "qqq", "111", "quiet blocks keep silence" },
        { "mmqm", "1111", "a quiet block counts against leaving (B grows while A ≤ 2)" },
        { "Lqqq", "0001", "three quiet blocks turn a speaker silent; the third is silent" },
        { "Lqmqqq", "000001", "a non-quiet block in between resets the quiet run" },
        // Long speech (A > 2) leaves B at 3: only a loud block ends that silence.
        { "LLLqqqmmmmmm", "000001111111", "after long speech middle blocks never end silence" },
        { "LLLqqqL", "0000010", "…but a loud block does" },
        // Entered by middle blocks (A reset to 0), quiet at once: B is reset.
        { "mmmqqqmmm", "110001110", "after short speech three middle blocks end silence" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        CSilenceDetector detector;
        std::string got;
        for (const char* p = row.blocks; *p; ++p) {
            const auto block = KindBlock(*p);
            got += detector.Detect(block.data(), int32_t(block.size())) ? '1' : '0';
        }
        EXPECT_EQ(got, row.states) << row.blocks;
    }
}

class AudioInput : public QuietLog {
protected:
    void SetUp() override
    {
        QuietLog::SetUp();
        device.SetCodec(&codec);
        device.SetSendChannel(&channel);
        device.SetFramesPerPack(2048, 1);
        device.SetFormat(2, 44100, 16);
    }
    int32_t Send(char c, uint32_t time = 0)
    {
        auto block = KindBlock(c);
        return device.SendFrame(reinterpret_cast<uint8_t*>(block.data()), int32_t(block.size() * 2), time);
    }
    CountingCodec codec;
    RecordingChannel channel;
    CAudioInputDevice device;
};

TEST_F(AudioInput, FirstPackAfterSilenceCarriesTheMarker)
{
    EXPECT_EQ(Send('q', 1), 1); // silent: nothing encoded
    EXPECT_EQ(codec.calls, 0u);
    EXPECT_EQ(device.GetMarker(), 1u);
    EXPECT_EQ(Send('L', 2), 1);
    EXPECT_EQ(Send('L', 3), 1);
    ASSERT_EQ(channel.frames.size(), 2u);
    EXPECT_EQ(channel.frames[0].flag, 1u); // the first pack after silence
    EXPECT_EQ(channel.frames[0].time, 2u);
    EXPECT_EQ(channel.frames[1].flag, 0u);
    EXPECT_EQ(codec.markers, (std::vector<int32_t> { 1, 0 }));
    // One frame per pack: every encoded frame goes at once, 10 bytes each.
    EXPECT_EQ(channel.frames[1].data.size(), 10u);
}

TEST_F(AudioInput, PendingFramesGoOutWhenSilenceStarts)
{
    device.SetFramesPerPack(2048, 6);
    Send('L');
    Send('L');
    // The emphasis filter carries the loud block's last sample into the first
    // quiet one, which is then not quiet; the next two still count as speech.
    Send('q');
    Send('q');
    Send('q');
    EXPECT_TRUE(channel.frames.empty());
    EXPECT_EQ(device.GetPending(), 50u);
    Send('q'); // silent now: the five held frames leave at once
    ASSERT_EQ(channel.frames.size(), 1u);
    EXPECT_EQ(channel.frames[0].data.size(), 50u);
    EXPECT_EQ(device.GetPending(), 0u);
    EXPECT_EQ(device.GetMarker(), 1u);
}

TEST_F(AudioInput, SilenceDetectorOffEncodesEverything)
{
    device.SetSilenceDetector(0, 1000, 1);
    Send('q');
    Send('q');
    EXPECT_EQ(channel.frames.size(), 2u);
}

TEST_F(AudioInput, BlocksLargerThanTheScratchAreRefused)
{
    std::vector<uint8_t> big(8194, 0);
    EXPECT_EQ(device.SendFrame(big.data(), int32_t(big.size()), 0), 0);
    std::vector<int16_t> loud(4096, 0);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = int16_t(i % 128 < 64 ? 300 : -150);
    EXPECT_EQ(device.SendFrame(reinterpret_cast<uint8_t*>(loud.data()), 8192, 0), 1); // exactly 8192 is taken
    EXPECT_EQ(codec.calls, 1u);
}

TEST_F(AudioInput, RealAacFramesReachTheChannel)
{
    CAACCodec aac;
    aac.SetFormatInfo(64, 44100, 2, 16);
    ASSERT_EQ(aac.Open(CCodec::MODE_ENCODER), 1);
    device.SetCodec(&aac);
    for (int i = 0; i < 6; ++i) {
        auto pcm = enginetest::Tone(440.0, 44100, 2, 1024, 9000.0, int64_t(i) * 1024);
        EXPECT_EQ(device.SendFrame(reinterpret_cast<uint8_t*>(pcm.data()), int32_t(pcm.size() * 2), uint32_t(i)), 1);
    }
    ASSERT_GE(channel.frames.size(), 4u);
    for (const auto& f : channel.frames) {
        EXPECT_EQ(f.data[0], 0x6C);
        EXPECT_EQ(f.data[1], 0x67);
    }
}

TEST(CAudioInputDevice, EmphasisFilterCarriesTheLastSampleAcrossBlocks)
{
    CAudioInputDevice device;
    int16_t first[4] = { 100, 200, 100, 200 };
    device.Emphasis(first, 4);
    EXPECT_EQ(first[0], 100);
    EXPECT_EQ(first[1], 200);
    EXPECT_EQ(first[2], 55);  // 100 − 0.45 × 100
    EXPECT_EQ(first[3], 110); // 200 − 0.45 × 200
    int16_t second[2] = { 0, 0 };
    device.Emphasis(second, 2);
    EXPECT_EQ(second[0], -45);
    EXPECT_EQ(second[1], -90);
    int16_t extreme[4] = { -32768, 0, 32767, 0 };
    device.Emphasis(extreme, 4);
    EXPECT_EQ(extreme[2], 32767); // clamped, not wrapped
}

TEST(CVideoInputDevice, FrameRateKeySpacingAndBufferSize)
{
    cohost::SetEngineLogSink([](const std::string&) {});
    CVideoInputDevice device;
    EXPECT_EQ(device.SetFrameRate(15), 1);
    EXPECT_EQ(device.GetFrameInterval(), 56); // 1000 / 15 − 10
    EXPECT_EQ(device.SetFrameRate(0), 0);     // refused: the interval stays
    EXPECT_EQ(device.GetFrameInterval(), 56);
    const struct {
        int32_t given, stored;
    } spacing[] = { { 30, 5 }, { 20, 20 }, { 1, 1 }, { 0, 5 }, { 21, 5 } };
    for (const auto& s : spacing) {
        device.SetKeyFrameSpacing(s.given);
        EXPECT_EQ(device.GetKeyFrameSpacing(), s.stored) << s.given;
    }
    device.SetFrameSize(176, 144);
    device.OpenDevice();
    EXPECT_EQ(device.GetFrameBufferSize(), 24 * 3168);
    device.SetFrameSize(540, 960);
    device.OpenDevice();
    EXPECT_EQ(device.GetFrameBufferSize(), 540 * 960 * 3);
    uint16_t w = 0, h = 0, bits = 0;
    device.GetFrameSize(w, h, bits);
    EXPECT_EQ(w, 540);
    EXPECT_EQ(h, 960);
    EXPECT_EQ(bits, 24);

    RecordingChannel channel;
    device.SetSendChannel(&channel);
    const uint8_t au[] = { 0, 0, 0, 1, 0x65, 0x88 };
    EXPECT_EQ(device.SendFrame(au, 6, 77, 1), 1);
    ASSERT_EQ(channel.frames.size(), 1u);
    EXPECT_EQ(channel.frames[0].flag, 1u);
    EXPECT_EQ(channel.frames[0].time, 77u);
    EXPECT_EQ(device.GetFramesSent(), 1);
    device.CloseDevice();
    EXPECT_TRUE(device.IsClosed());
    cohost::SetEngineLogSink({});
}

TEST(CVideoInputDevice, AdaptationMovesHalfwayTowardsTheLevel)
{
    cohost::SetEngineLogSink([](const std::string&) {});
    CVideoInputDevice device;
    device.Adapt(900, 0);
    EXPECT_EQ(device.GetAdaptLevel(), 3); // the window of two is not full yet
    device.Adapt(900, 0);
    EXPECT_EQ(device.GetAdaptLevel(), 3); // (2 − 3) / 2 = 0 in integer division
    device.Adapt(50, 0);
    device.Adapt(50, 0);
    EXPECT_EQ(device.GetAdaptLevel(), 9); // 3 + (15 − 3) / 2
    EXPECT_EQ(device.GetKeyFrameSpacing(), 9);
    EXPECT_EQ(device.GetFrameInterval(), 1000 / 9 - 10);
    cohost::SetEngineLogSink({});
}

} // namespace
