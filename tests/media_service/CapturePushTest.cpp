// The anchor's broadcast end to end: the capture object pushes the synthetic
// camera and microphone to a real nginx-rtmp, and ffprobe/ffmpeg read the
// recording back.
#include "MediaTestSupport.h"

#include "media_service/VMCaptureMedia.h"
#include "model/VMMicInfoItem.h"
#include "peers/NginxRtmpServer.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/CameraPreviewView.h"
#include "platform/media/LiveSession.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace media_test;

namespace {

class CapturePushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << m_server.error();
    }
    void TearDown() override
    {
        VMCaptureMedia::defaultCaptureMedia().stopCapture();
        m_server.stop();
    }

    // Pushes for about `seconds` and stops; true when nginx closed the recording.
    // withVideo false: only the audio must have reached the seconds (the mute
    // checks audio alone, and video encoding is the slow part on a loaded machine).
    bool broadcast(const std::string& stream, double seconds, const std::function<void()>& beforePush = {},
                   bool withVideo = true)
    {
        auto& media = VMCaptureMedia::defaultCaptureMedia();
        media.startCapture(nullptr);
        if (beforePush)
            beforePush();
        media.startLive(platform::LiveStreamInfo{m_server.url(stream)});
        auto* session = media.liveSession();
        const auto frames = uint64_t(seconds * 16);
        const auto aacFrames = uint64_t(seconds * 44100 / 1024);
        const bool pushed = waitFor(
            [&] {
                return session->audioFramesPushed() >= aacFrames && (!withVideo || session->videoFramesPushed() >= frames);
            },
            std::chrono::seconds(200));
        media.stopCapture();
        return pushed && m_server.waitForRecording(stream, std::chrono::seconds(30));
    }

    peers::NginxRtmpServer m_server;
};

TEST_F(CapturePushTest, ThreeSecondsReachNginxAsH264AndAac)
{
    ASSERT_TRUE(broadcast("anchor", 3.2));
    const auto path = m_server.recordingPath("anchor").string();
    const auto probe = probeStreams(path);
    ASSERT_TRUE(probe.is_object()) << m_server.errorLog();
    nlohmann::json video, audio;
    for (const auto& s : probe["streams"]) {
        if (s["codec_type"] == "video")
            video = s;
        if (s["codec_type"] == "audio")
            audio = s;
    }
    ASSERT_TRUE(video.is_object());
    ASSERT_TRUE(audio.is_object());
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 432);
    EXPECT_EQ(video["height"], 768);
    EXPECT_EQ(video["r_frame_rate"], "16/1");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], 2);

    // A key frame every 16 frames, and only there.
    const auto keys = videoKeyFlags(path);
    ASSERT_GE(keys.size(), 48u);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i], i % 16 == 0 ? 1 : 0) << "frame " << i;

    // The tone and its bursts came through (not silence).
    const auto samples = decodedAudio(path);
    ASSERT_GT(samples.size(), size_t(44100 * 2 * 2));
    const auto loudest = std::max_element(samples.begin(), samples.end(),
                                          [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(*loudest), 5000);
}

TEST_F(CapturePushTest, MuteMakesEveryPushedSampleZero)
{
    ASSERT_TRUE(broadcast("muted", 2.5, [] { VMCaptureMedia::defaultCaptureMedia().setNoAudio(true); }, false));
    const auto samples = decodedAudio(m_server.recordingPath("muted").string());
    // Two seconds hold two of the synthetic microphone's loud bursts.
    ASSERT_GT(samples.size(), size_t(44100 * 2 * 2));
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
}

TEST(CaptureSession, MicItemOfSizeType6Gives720x1280AndASecondStartKeepsTheSession)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto item = std::make_shared<VMMicInfoItem>();
    item->setVideoSizeType(6);
    ASSERT_TRUE(media.startCapture(item));
    auto* session = media.liveSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(media.videoSize(), std::make_pair(720, 1280));

    auto other = std::make_shared<VMMicInfoItem>();  // size type 2: 432 x 768
    EXPECT_TRUE(media.startCapture(other, false, false));
    EXPECT_EQ(media.liveSession(), session);
    EXPECT_EQ(media.videoSize(), std::make_pair(720, 1280));
    EXPECT_TRUE(media.isFrontDevice());  // the kept session keeps its camera too
    media.stopCapture();
    EXPECT_FALSE(media.isSeesioning());
}

TEST(CaptureSession, BackCameraWithoutBeautyAndTheToggles)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.startCapture(nullptr, false, false);
    EXPECT_FALSE(media.isFrontDevice());
    EXPECT_FALSE(media.isBeauty());
    media.changeCaptureDevice();
    media.changeBeauty();
    media.changeFlash();
    EXPECT_TRUE(media.isFrontDevice());
    EXPECT_TRUE(media.isBeauty());
    EXPECT_TRUE(media.isFlash());
    media.stopCapture();
    // Without a session every switch reads off and changes nothing.
    media.changeFlash();
    EXPECT_FALSE(media.isFlash());
    EXPECT_FALSE(media.isFrontDevice());
}

TEST(CaptureSession, StopClearsTheMuteSoTheNextBroadcastStartsUnmuted)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& defaults = platform::UserDefaults::standard();
    media.startCapture(nullptr);
    media.setNoAudio(true);
    EXPECT_TRUE(defaults.boolForKey("IS_NO_AUDIO"));
    EXPECT_TRUE(media.isNoAudio());
    media.stopCapture();
    EXPECT_FALSE(defaults.boolForKey("IS_NO_AUDIO"));
    EXPECT_FALSE(media.isNoAudio());
}

TEST(CaptureSession, PushWithoutSessionOrWithEmptyUrlDoesNothing)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.startLive(platform::LiveStreamInfo{"rtmp://127.0.0.1:1/live/x"});
    EXPECT_FALSE(media.isSeesioning());
    media.startCapture(nullptr);
    media.startLive(platform::LiveStreamInfo{""});
    EXPECT_EQ(media.liveSession()->state(), platform::LiveSession::State::Ready);
    media.stopCapture();
}

TEST(CaptureSession, RestartRecordTogglesTheSessionAt800And1600Ms)
{
    auto& loop = platform::MainLoop::main();
    loop.useVirtualClock(true);
    platform::UserDefaults::standard().set("IS_RESTART_RECORD", true);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.startCapture(nullptr);
    auto* session = media.liveSession();
    ASSERT_TRUE(session->running());
    loop.advance(std::chrono::milliseconds(799));
    EXPECT_TRUE(session->running());
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(session->running());
    loop.advance(std::chrono::milliseconds(799));
    EXPECT_FALSE(session->running());
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(session->running());
    media.stopCapture();
    platform::UserDefaults::standard().set("IS_RESTART_RECORD", false);
    loop.useVirtualClock(false);
}

TEST(CaptureSession, StopBeforeTheRestartCancelsIt)
{
    auto& loop = platform::MainLoop::main();
    loop.useVirtualClock(true);
    platform::UserDefaults::standard().set("IS_RESTART_RECORD", true);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.startCapture(nullptr);
    loop.advance(std::chrono::milliseconds(500));
    media.stopCapture();
    platform::UserDefaults::standard().set("IS_RESTART_RECORD", false);
    media.startCapture(nullptr);
    auto* session = media.liveSession();
    // The first start's restarts are gone; the second start scheduled none.
    for (int step = 0; step < 20; ++step) {
        loop.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(session->running()) << "at " << (step + 1) * 100 << " ms";
    }
    media.stopCapture();
    loop.useVirtualClock(false);
}

} // namespace

// The view a screen hands as its preview gets a picture view behind its own
// subviews that takes the camera's frames, in a session built after it too;
// a stop takes the preview away, so a later capture (a viewer's on a mic)
// draws in no view left over from the broadcast.
TEST(CaptureSession, ThePreviewShowsTheCameraUntilTheCaptureStops)
{
    using namespace std::chrono_literals;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 90, 160));
    host->addSubview(ui::make<ui::UIView>(ui::Rect(0, 0, 10, 10)));
    media.setPreView(host);
    media.setPreView(host);  // the same view again adds no second picture
    ASSERT_EQ(host->subviews().size(), 2u);
    const auto picture = std::dynamic_pointer_cast<platform::CameraPreviewView>(host->subviews().front());
    ASSERT_TRUE(picture) << "the picture lies behind the host's own views";
    EXPECT_EQ(picture->frame(), host->bounds());

    media.startCapture(nullptr);
    ASSERT_TRUE(waitFor([&] { return picture->slot()->picturesPut() >= 2; }, 10s));
    const auto shown = picture->slot()->newest();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size().width, 432);
    EXPECT_EQ(shown->size().height, 768);
    media.stopCapture();
    EXPECT_EQ(media.preView(), nullptr);

    const auto before = picture->slot()->picturesPut();
    auto other = ui::make<ui::UIView>(ui::Rect(0, 0, 90, 160));
    media.startCapture(nullptr);
    media.setPreView(other);
    const auto otherPicture = std::dynamic_pointer_cast<platform::CameraPreviewView>(other->subviews().front());
    ASSERT_TRUE(otherPicture);
    ASSERT_TRUE(waitFor([&] { return otherPicture->slot()->picturesPut() >= 2; }, 10s));
    EXPECT_EQ(picture->slot()->picturesPut(), before) << "the stopped broadcast's preview still takes frames";
    media.stopCapture();
}
