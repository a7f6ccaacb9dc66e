// The send device on a real end point: the codec sets it tells the media
// server, the mixing of music into captured audio, what it refuses to open,
// and its frames reaching Debian's nginx-rtmp, read back by ffprobe.
#include "EngineFormats.h"
#include "QXVideo/EngineLogCapture.h"
#include "QXVideo/MediaSamples.h"

#include "ChatRoomVideoP2P/CSendDevice.h"
#include "QXVideo/CEngineSetting.h"
#include "QXVideo/EngineRandom.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "media_service/EngineRtmpPublisher.h"
#include "peers/MediaTools.h"
#include "peers/NginxRtmpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace cohost;
using namespace enginetest;

namespace {

// Checks the send device through its getters and log, through the end point's session, and through
// what a real RTMP server recorded. The device holds one channel id for audio and one for video,
// and a frame is accepted only when it is sent with the matching id. The fixture opens the end
// point before the device that uses it and closes them in reverse. Music and Heard sit at the two
// ends of the mixing path, one supplying samples and the other receiving the mixed frame. The
// tests without the fixture have set-up to do before the device opens.
constexpr int64_t kSendAtOnce = int64_t(0xFFFFFFFF00000001ull); // own video id, start sending

struct OpenDevice : ::testing::Test {
    CEndPoint endpoint;
    CSendDevice device;
    EngineLogCapture log;

    void SetUp() override
    {
        ASSERT_TRUE(endpoint.Open(0));
        ASSERT_EQ(device.Open(&endpoint), 1);
    }
    void TearDown() override
    {
        device.Close();
        endpoint.Close();
    }
};

// A music source that plays a fixed block of samples, then nothing.
struct Music : IMixingSource {
    std::vector<int16_t> samples;
    // When set, Read throws, which shows how the device treats a source that breaks in mid-stream.
    bool fail = false;
    int32_t Read(uint8_t* apBuffer, uint32_t auBytes) override
    {
        if (fail)
            throw std::runtime_error("decoder gone");
        // Lengths are in bytes and samples take two: with five samples loaded, a request for 12
        // bytes gets 10. No position is kept, so each read starts again at the first sample.
        const uint32_t n = std::min<uint32_t>(auBytes, uint32_t(samples.size() * 2));
        std::memcpy(apBuffer, samples.data(), n);
        return int32_t(n);
    }
};

// The client's end of the audio callback. It keeps only the latest frame, since each call replaces
// the samples, and counts the calls that carry no data.
struct Heard {
    std::vector<int16_t> samples;
    int ends = 0;
    static int32_t Proc(void* user, char* data, int32_t length)
    {
        auto* self = static_cast<Heard*>(user);
        // A null pointer is the end-of-audio signal, not an empty frame, so it leaves the samples
        // already heard in place.
        if (!data) {
            ++self->ends;
            return 0;
        }
        // The length is in bytes, so 12 bytes give six samples.
        self->samples.assign(reinterpret_cast<int16_t*>(data), reinterpret_cast<int16_t*>(data) + length / 2);
        return 0;
    }
};

} // namespace

TEST_F(OpenDevice, CodecSetsToldToTheServerFollowTheMaskTable)
{
    // Opening with audio allowed announces every codec.
    EXPECT_EQ(device.GetServerCapability(), 0xFFFFFFFFu);
    ASSERT_EQ(device.BeginSpeak(kAac, nullptr), 1);
    // The low half of the last argument is 0 here, where kSendAtOnce has 1: the video channel is
    // opened but does not start, which lets the table start it.
    ASSERT_EQ(device.OpenLocalVideo(0, 0, 0, 0, "camera", 6, &kX264, int64_t(0xFFFFFFFF00000000ull)), 1);
    struct Step {
        const char* what;
        int32_t (CSendDevice::*op)();
        int32_t answer;
        uint32_t mask;
    };
    // The rows run in order on one device, so each mask builds on the row before. Starting video
    // changes nothing visible, as 0xFFFFD7BB already holds all the bits of 0x2000143A. Stopping it
    // clears them and leaves 0xDFFFC381.
    const Step steps[] = {
        // Types 2, 6, 11 and 13 leave the set: 0xFFFFFFFF & ~0x2844.
        {"stop audio", &CSendDevice::StopSendAudio, 1, 0xFFFFD7BBu},
        {"stop audio again: not sending", &CSendDevice::StopSendAudio, 0, 0xFFFFD7BBu},
        {"stop video before it started", &CSendDevice::StopSendVideo, 0, 0xFFFFD7BBu},
        // Types 1, 3, 4, 5, 10, 12 and 29 join: the mask 0x2000143A.
        {"start video", &CSendDevice::StartSendVideo, 1, 0xFFFFD7BBu | 0x2000143Au},
        {"stop video", &CSendDevice::StopSendVideo, 1, (0xFFFFD7BBu | 0x2000143Au) & 0xDFFFEBC5u},
        {"start audio sets every bit", &CSendDevice::StartSendAudio, 1, 0xFFFFFFFFu},
    };
    for (const Step& step : steps) {
        // A refused step must leave the set as it was, so its row repeats the mask of the row
        // before it.
        EXPECT_EQ((device.*step.op)(), step.answer) << step.what;
        EXPECT_EQ(device.GetServerCapability(), step.mask) << step.what;
    }
    EXPECT_TRUE(device.IsSendingAudio());
    EXPECT_TRUE(log.contains("CSendDevice::StopSendVideo 视频没有打开! "));
}

TEST_F(OpenDevice, MixingAddsTheMusicAndClipsAtPlusMinus32767)
{
    Music music;
    // One sample fewer than the captured frame below, so the last row has no music to add.
    music.samples = {10000, -10000, 5, -1, 32767};
    ASSERT_EQ(device.OpenSendChannel(&music, kAac), 1);
    Heard heard;
    device.SetAudioDrawProc(&Heard::Proc, &heard);

    struct Row {
        int16_t captured, expected;
        const char* why;
    };
    // Each row is one sample position: row i is captured[i] plus music.samples[i], held within the
    // limits.
    const Row rows[] = {
        {30000, 32767, "30000 + 10000 clips high"},
        {-30000, -32767, "-30000 - 10000 clips to -32767, not -32768"},
        {100, 105, "plain sum"},
        {-32768, -32767, "a full negative swing plus -1 still stops at -32767"},
        {-32767, 0, "-32767 + 32767"},
        {1234, 1234, "past the music's end the mix is silence"},
    };
    std::vector<int16_t> frame;
    for (const Row& row : rows)
        frame.push_back(row.captured);
    STRU_CALLBACK_FRAME callback{uint64_t(device.GetAudioSsrc()), reinterpret_cast<uint8_t*>(frame.data()),
                                 uint32_t(frame.size() * 2)};
    // This goes in through the static callback, with the device as user data; the failing source
    // below is tried on the member function directly.
    EXPECT_EQ(CMediaDevice::AudioZovuCallBackProc(&device, &callback), 1);
    ASSERT_EQ(heard.samples.size(), std::size(rows)) << "the client hears the mixed frame";
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(heard.samples[i], rows[i].expected) << rows[i].why;

    // A source that fails leaves the frame as captured.
    music.fail = true;
    // Loud values on purpose: had any of the music's 10000 and -10000 been added, both samples
    // would have been clipped to 32767 and -32767.
    std::vector<int16_t> again = {30000, -30000};
    STRU_CALLBACK_FRAME second{0, reinterpret_cast<uint8_t*>(again.data()), 4};
    EXPECT_EQ(device.DealAudioZovu(&second), 1);
    EXPECT_EQ(again, (std::vector<int16_t>{30000, -30000}));
    EXPECT_TRUE(log.contains("CSendDevice::DealAudioZovu 异常。"));

    // Closing the channel tells the client its audio ended.
    EXPECT_EQ(device.CloseSendChannel(), 1);
    EXPECT_EQ(heard.ends, 1);
}

TEST_F(OpenDevice, FormatsItCannotSendAreRefusedAndCreateNothing)
{
    EXPECT_EQ(device.BeginSpeak(Format(44100, 16, 2, "mp3", 64), nullptr), 0);
    EXPECT_TRUE(log.contains("CSendDevice::OpenAudioChannel 不支持的编码类型 :mp3"));
    LocalFormatInfo audio;
    // The answer is 0 because no audio channel exists, yet the id is filled in all the same.
    EXPECT_EQ(device.GetLocalAudioInfo(audio), 0);
    EXPECT_EQ(audio.mulChannelID, device.GetAudioSsrc()) << "the id it would send on";
    EXPECT_EQ(endpoint.GetSession()->FindSendChannelByType(0), nullptr);

    struct Row {
        const char* codec;
        int32_t answer;
        const char* why;
    };
    // The refused codecs come first and the accepted one last, so the video information read after
    // the loop can only come from the last row.
    const Row rows[] = {
        {"", 0, "no codec: no video in this room"},
        {"vp8", 0, "not an H.264 name"},
        {"h264", 0, "the older codec's type 10, which channel creation refuses"},
        {"X264", 1, "x264 without regard to case"},
    };
    for (const Row& row : rows) {
        // This record lives for one pass only, while the sizes are read back after the loop, so
        // the device must not depend on the pointer later.
        const STRU_FORMAT_INFO video = Format(320, 240, 15, row.codec, 300);
        EXPECT_EQ(device.OpenLocalVideo(0, 0, 0, 0, "camera", 6, &video, kSendAtOnce), row.answer) << row.why;
    }
    EXPECT_TRUE(log.contains("CVideoChannel::OpenSendChannel 无法识别的编码类型!cvcVideoCodec:vp8"));
    LocalFormatInfo video;
    ASSERT_EQ(device.GetLocalVideoInfo(video), 1);
    EXPECT_EQ(video.mulChannelID, device.GetVideoSsrc());
    EXPECT_EQ(video.oFormat.iValue1, 320);
    EXPECT_EQ(video.oFormat.iValue2, 240);
    EXPECT_EQ(video.iBitCount, 24);
    EXPECT_TRUE(device.IsSendingVideo());
}

TEST_F(OpenDevice, BeginSpeakStartsVideoOnlyWhenTheFormatsMatch)
{
    ASSERT_EQ(device.OpenLocalVideo(0, 0, 0, 0, "camera", 6, &kX264, int64_t(0xFFFFFFFF00000000ull)), 1);
    EXPECT_FALSE(device.IsSendingVideo());
    const STRU_FORMAT_INFO other = Format(640, 480, 15, "x264", 300);
    // Audio starts and the call answers 1 even though the video format differs; a mismatch only
    // holds back the video.
    ASSERT_EQ(device.BeginSpeak(kAac, &other), 1);
    EXPECT_FALSE(device.IsSendingVideo()) << "another size is another stream";
    EXPECT_EQ(device.StopSpeak(), 1);
    // Only the case of the codec name differs from kX264, which still counts as a match.
    const STRU_FORMAT_INFO sameOtherCase = Format(320, 240, 15, "X264", 300);
    ASSERT_EQ(device.BeginSpeak(kAac, &sameOtherCase), 1);
    EXPECT_TRUE(device.IsSendingVideo());
    EXPECT_TRUE(log.contains("CSendDevice::BeginSpeak 视频格式匹配，开始发送视频数据。"));
}

TEST_F(OpenDevice, FramesForAnotherChannelOrWhileAudioIsOffAreRefused)
{
    ASSERT_EQ(device.BeginSpeak(kAac, nullptr), 1);
    std::vector<int16_t> pcm = Tone(440, 44100, 2, 2048);
    auto* bytes = reinterpret_cast<uint8_t*>(pcm.data());
    EXPECT_EQ(device.SendAudioFrame(device.GetAudioSsrc() + 1, bytes, uint32_t(pcm.size() * 2), 0), 0);
    // The setter answers 1 for a change and 0 for a repeat, so 0 here does not mean the device
    // failed.
    EXPECT_EQ(device.SetAudioSendState(0), 1);
    EXPECT_EQ(device.SetAudioSendState(0), 0) << "the same state again";
    EXPECT_EQ(device.SendAudioFrame(device.GetAudioSsrc(), bytes, uint32_t(pcm.size() * 2), 0), 0);
    EXPECT_EQ(device.SetAudioSendState(1), 1);
    // The same call with the same bytes as the refused one above, so only the send state can
    // explain the different answer.
    EXPECT_EQ(device.SendAudioFrame(device.GetAudioSsrc(), bytes, uint32_t(pcm.size() * 2), 0), 1);
    EXPECT_EQ(device.SetVideoSendState(7), 0);
    EXPECT_EQ(device.SendVideoFrame(device.GetVideoSsrc(), bytes, 16, 0, 1), 0) << "no video channel";
}

TEST(SendDeviceMedia, CapturedAudioAndVideoReachNginxRtmp)
{
    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    // The publisher factory is set for the whole process, so it is cleared again near the end of
    // the test; otherwise later tests would publish through it too.
    media::EngineRtmpPublisher::Install();
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    CSendDevice device;
    ASSERT_EQ(device.Open(&endpoint), 1);
    ASSERT_EQ(device.BeginSpeak(kAac, nullptr), 1);
    ASSERT_EQ(device.OpenLocalVideo(0, 0, 0, 0, "camera", 6, &kX264, kSendAtOnce), 1);
    ASSERT_EQ(endpoint.SetAvsRtmpPushUrl(server.url("speaker").c_str()), 1);

    CX264CodecNew encoder;
    // Size, rate and bit rate repeat kX264, so the encoded stream agrees with the format the
    // device was opened with.
    encoder.SetEncoderParams(320, 240, 15, 300);
    encoder.SetFrameSize(320, 240, 24);
    ASSERT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    std::vector<uint8_t> encoded(1 << 20);
    int64_t samples = 0;
    int frames = 0;
    int audioSent = 0, videoSent = 0;
    // Two seconds of audio are 88200 samples; in blocks of 2048 that takes 44 passes and ends at
    // 90112.
    while (samples < 44100 * 2) {
        auto pcm = Tone(440, 44100, 2, 2048, 8000, samples);
        // The time is that of the block's first sample, in milliseconds: the second block starts
        // at sample 2048 and is stamped 46.
        audioSent += device.SendAudioFrame(device.GetAudioSsrc(), reinterpret_cast<uint8_t*>(pcm.data()),
                                           uint32_t(pcm.size() * 2), uint32_t(samples * 1000 / 44100));
        samples += 2048;
        // Video follows the audio clock. A frame is due every 44100 / 15 = 2940 samples, so the
        // first pass sends frame 0 and the second, at 4096, frame 1. At 90112 samples frames 0 to
        // 30 have been made, 31 in all.
        while (int64_t(frames) * 44100 / 15 < samples) {
            auto rgb = MovingPicture(320, 240, frames);
            int32_t length = 0, key = 0;
            // The encoder may succeed without giving any bytes. Such a frame is not sent, but the
            // counter still moves on, so later timestamps keep pace with the audio.
            if (encoder.EnCodec(rgb.data(), int32_t(rgb.size()), encoded.data(), int32_t(encoded.size()), length, key)
                && length > 0)
                videoSent += device.SendVideoFrame(device.GetVideoSsrc(), encoded.data(), uint32_t(length),
                                                   uint32_t(frames * 1000 / 15), key);
            ++frames;
        }
    }
    // Both limits sit below the 44 blocks and 31 frames offered, which leaves room for a few that
    // are not accepted or give no output.
    EXPECT_GT(audioSent, 40);
    EXPECT_GT(videoSent, 25);
    // The device and end point are closed before the wait, because the recording is complete only
    // once the stream has ended.
    device.Close();
    endpoint.Close();
    CEngineSetting::SetRtmpPublisherFactory({});
    ASSERT_TRUE(server.waitForRecording("speaker", std::chrono::seconds(10))) << server.errorLog();

    // ffprobe prints one key=value line per field for both streams together, so each check
    // searches the whole output for its pair.
    const std::string probe = peers::runTool({"ffprobe", "-v", "error", "-show_entries",
                                              "stream=codec_type,codec_name,width,height,sample_rate,channels", "-of",
                                              "default=noprint_wrappers=1", server.recordingPath("speaker").string()})
                                  .output;
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
}

// The device's channel ids come from the engine's generator: the process's
// rand() stays as the host left it, and a seeded generator gives known ids.
TEST(SendDeviceIds, DrawnFromTheEnginesGeneratorNotRand)
{
    EngineLogCapture log;
    // Opened before the generator is seeded, so nothing drawn while opening it can shift the ids
    // compared below.
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    // The first seeding is only to learn the next value of rand(). The second puts the sequence
    // back, so a single draw by the device would make the later comparison fail.
    std::srand(11);
    const int untouched = std::rand();
    std::srand(11);
    EngineRandom::Seed(5);
    // The order matters: the device draws its audio id first and its video id second, and swapping
    // the two here would break both comparisons.
    const uint32_t audio = EngineRandom::ChannelId(), video = EngineRandom::ChannelId();
    // Seeding again with the same number rewinds the generator, so the device draws the two ids
    // just noted.
    EngineRandom::Seed(5);
    CSendDevice device;
    ASSERT_EQ(device.Open(&endpoint), 1);
    EXPECT_EQ(std::rand(), untouched);
    EXPECT_EQ(device.GetAudioSsrc(), audio);
    EXPECT_EQ(device.GetVideoSsrc(), video);
    device.Close();
    endpoint.Close();
}
