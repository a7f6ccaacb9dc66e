// The mic media service driving the real engine: a mic holder's captured
// audio and video go through the flat entry points and the engine's send
// device to Debian's nginx-rtmp, a second engine pulls the mic's stream and
// decodes it, and ffprobe reads what the server recorded.
#include "QXVideo/MediaSamples.h"

#include "ChatRoomVideoP2P/CChatRoomVideo.h"
#include "ChatRoomVideoP2P/EngineFormats.h"
#include "QXVideo/CEngineSetting.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "foundation/QNCommon.h"
#include "foundation/VMUitily.h"
#include "media_service/EngineRtmpPublisher.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/VMMicInfoItem.h"
#include "peers/MediaTools.h"
#include "peers/NginxRtmpServer.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace cohost;
using enginetest::Format;

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 15, kRate = 44100, kChannels = 2, kBlock = 2048;
constexpr uint32_t kMic = 1;

struct RoomClient : VMMediaRoomLink {
    std::atomic<int> speakerInfos{0};
    int32_t sendSpeakerInfoWithIndex(int32_t) override
    {
        ++speakerInfos;
        return 1;
    }
};

// What the pulling engine hands its host: pictures of the mic's size and
// audio blocks that are not silence.
struct Pulled {
    std::atomic<int> pictures{0};
    std::atomic<int> sounds{0};
    static int32_t Picture(void* user, STRU_CALLBACK_FRAME* frame)
    {
        if (frame && frame->uLength == uint32_t(kWidth * kHeight * 3))
            ++static_cast<Pulled*>(user)->pictures;
        return 1;
    }
    static int32_t Sound(void* user, STRU_CALLBACK_FRAME* frame)
    {
        const auto* pcm = frame ? reinterpret_cast<const int16_t*>(frame->pData) : nullptr;
        for (uint32_t i = 0; pcm && i < frame->uLength / 2; ++i)
            if (pcm[i] != 0) {
                ++static_cast<Pulled*>(user)->sounds;
                break;
            }
        return 1;
    }
};

} // namespace

TEST(MicMediaEngine, AMicHoldersMediaGoesOutThroughTheEngineAndASecondEnginePullsAndDecodesIt)
{
    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    const std::string url = server.url("mic1");
    media::EngineRtmpPublisher::Install();
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    auto& service = VMMediaWebclientManger::defaultWebClient();
    RoomClient room;
    service.setRoomLink(&room);
    // Lookups go nowhere: this test is about the media, not the media servers.
    service.setLookupHosts("127.0.0.1:1", "127.0.0.1:1");
    platform::UserDefaults::standard().set(QNCommon::OnLiveZovuGetVideoPushURLWithIndex(kMic), url);

    ASSERT_TRUE(service.openAvsMediaWithOurRoom(7001, int32_t(kMic)));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QNCommon::OnLiveZovuGetVideoPushURLWithIndex(kMic)), "")
        << "the push URL is handed over once";
    // The room's configuration for mic 1: AAC audio and x264 video.
    ASSERT_EQ(CChatRoomVideo::Instance().CreateMic(kMic, Format(kRate, 16, kChannels, "aac", 64),
                                                   Format(kWidth, kHeight, kFps, "x264", 300)),
              1);
    auto mic = std::make_shared<VMMicInfoItem>(int32_t(kMic), true, 0, 0, 0, 0, 0);
    ASSERT_TRUE(service.startSpeaker(mic));
    EXPECT_EQ(room.speakerInfos, 1);
    ASSERT_NE(mic->audioChannelID, 0u);
    ASSERT_NE(mic->videoChannelID, 0u);

    // The second engine pulls mic 1's stream (retrying until it is there).
    CEndPoint puller;
    ASSERT_TRUE(puller.Open(0));
    ASSERT_EQ(puller.AddEndpoint(1), 1);
    Pulled pulled;
    RecvChannelInfo video;
    video.iMicIndex = int32_t(kMic);
    video.byCodecType = CRecvChannel::CODEC_H264;
    video.video.sWidth = kWidth;
    video.video.sHeight = kHeight;
    video.video.pFrameCallback = &Pulled::Picture;
    video.video.pUser = &pulled;
    RecvChannelInfo audio;
    audio.iMicIndex = int32_t(kMic);
    audio.byCodecType = CRecvChannel::CODEC_AAC;
    audio.audio.pFrameCallback = &Pulled::Sound;
    audio.audio.pUser = &pulled;
    ASSERT_EQ(puller.CreateRecvChannelNew(1, 0x6001, CRecvChannel::DEVICE_VIDEO, video, 1), 1);
    ASSERT_EQ(puller.CreateRecvChannelNew(1, 0x6002, CRecvChannel::DEVICE_AUDIO, audio, 1), 1);
    ASSERT_EQ(puller.SetAvsRtmpPullUrl(int32_t(kMic), url.c_str()), 1);

    // The capture hands the service PCM and H.264 at their real pace until
    // the puller has decoded enough of both, or 20 s of media went out.
    CX264CodecNew encoder;
    encoder.SetEncoderParams(kWidth, kHeight, kFps, 300);
    encoder.SetFrameSize(kWidth, kHeight, 24);
    ASSERT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    std::vector<uint8_t> encoded(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    int64_t samples = 0;
    int frames = 0;
    while (samples < int64_t(kRate) * 20 && !(pulled.pictures > 10 && pulled.sounds > 10)) {
        auto pcm = enginetest::Tone(440, kRate, kChannels, kBlock, 8000, samples);
        service.OnAudioDataBuff(reinterpret_cast<const char*>(pcm.data()), unsigned(pcm.size() * 2),
                                uint64_t(samples * 1000 / kRate));
        samples += kBlock;
        while (int64_t(frames) * kRate / kFps < samples) {
            auto rgb = enginetest::MovingPicture(kWidth, kHeight, frames);
            int32_t length = 0, key = 0;
            if (encoder.EnCodec(rgb.data(), int32_t(rgb.size()), encoded.data(), int32_t(encoded.size()), length, key)
                && length > 0)
                service.OnVideoDataBuff(reinterpret_cast<const char*>(encoded.data()), unsigned(length),
                                        uint64_t(frames * 1000 / kFps), key != 0);
            ++frames;
        }
        // Capture pace: nginx relays live, so the puller reads at that pace.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(samples * 1000 / kRate));
    }
    EXPECT_GT(pulled.pictures, 10) << "pictures decoded by the second engine";
    EXPECT_GT(pulled.sounds, 10) << "audio blocks decoded by the second engine";
    puller.Close();

    service.stopSpeaker();
    platform::MainLoop::main().drain();
    EXPECT_FALSE(service.isStartSpeaker());
    EXPECT_EQ(CChatRoomVideo::Instance().GetSpeakingMic(), -1);
    service.closeAvsMedia();
    EXPECT_FALSE(CChatRoomVideo::Instance().IsOpen());
    service.setRoomLink(nullptr);
    CEngineSetting::SetRtmpPublisherFactory({});
    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);

    ASSERT_TRUE(server.waitForRecording("mic1", std::chrono::seconds(10))) << server.errorLog();
    const std::string probe = peers::runTool({"ffprobe", "-v", "error", "-show_entries",
                                              "stream=codec_name,width,height,sample_rate,channels", "-of",
                                              "default=noprint_wrappers=1", server.recordingPath("mic1").string()})
                                  .output;
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=240"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
}
