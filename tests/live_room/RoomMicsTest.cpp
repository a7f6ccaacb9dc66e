// The room screen's mic side as a viewer meets it: the speaker list taking
// him onto a mic and off again, mic 2's small circle, speaking times, the
// answers to applying, the swap of the two pictures and mic video from the
// engine's threads, among them FFmpeg's pictures of a real broadcast.
#include "LiveStreamFixture.h"
#include "MicsFixture.h"
#include "StreamDecoder.h"

#include "model/VMCurrentRoomItem.h"

#include <atomic>
#include <set>
#include <thread>

using live_room_test::MicsTest;

namespace {

class RoomMics : public MicsTest {};

TEST_F(RoomMics, AViewerTakenOntoMicTwoCannotSwipeAndCapturesUntilAListWithoutHim)
{
    enter();
    ASSERT_TRUE(room->panAttached());
    speakers({0, 7001, 5001});
    EXPECT_FALSE(room->panAttached()) << "no swipe away while on a mic";
    EXPECT_EQ(services->count("startCapture mic=2"), 1);
    EXPECT_EQ(services->count("stopCapture"), 0);

    // The small circle: 432 x 768 is narrower than 100 at 150 high, so 100 wide by aspect.
    const auto small = room->mediaViewWithIndex(2);
    ASSERT_TRUE(small);
    EXPECT_EQ(room->mediaViewCount(), 1u);
    EXPECT_DOUBLE_EQ(small->frame().width(), 100);
    EXPECT_NEAR(small->frame().height(), 100.0 / 432 * 768, 1e-9);
    ui::UIView* container = small->superview();
    ASSERT_TRUE(container);
    const double W = ui::mainScreenBounds().width();
    EXPECT_EQ(container->frame(), ui::Rect(W - 112, 289, 100, 100));
    EXPECT_TRUE(container->clipsToBounds());
    // The ring lies just beneath the circle in the background.
    ui::UIView* ringView = ring();
    ASSERT_TRUE(ringView);
    const auto& siblings = container->superview()->subviews();
    const auto at = [&](ui::UIView* v) {
        return std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
    };
    EXPECT_EQ(at(ringView) + 1, at(container));
    EXPECT_NE(ui::dumpTree(*ringView).find("videioView2"), std::string::npos);

    // Still on the mic: the capture goes on.
    speakers({0, 7001, 5001});
    EXPECT_EQ(services->count("stopCapture"), 0);

    // Off the mic: capture stopped, swiping back, the circle gone.
    speakers({0, 7001, 0});
    EXPECT_TRUE(room->panAttached());
    EXPECT_GE(services->count("stopCapture"), 1);
    EXPECT_EQ(room->mediaViewCount(), 0u);
    EXPECT_EQ(ring(), nullptr);
}

// Speaker lists handled back to back in one main-loop turn leave one circle
// and one ring for mic 2, and a list that empties mic 2 leaves none.
TEST_F(RoomMics, BackToBackSpeakerListsBuildOneCircleForMicTwo)
{
    enter();
    ui::UIView* bg = room->biliVideoView()->superview();
    ASSERT_TRUE(bg);
    const auto rings = [bg] {
        return std::count_if(bg->subviews().begin(), bg->subviews().end(),
                             [](const auto& v) { return v->tag() == stringTag("bgImage"); });
    };
    speakers({0, 7001, 7002}, 0, false);
    speakers({0, 7001, 7003}, 0, false);
    advance(0);
    EXPECT_EQ(room->mediaViewCount(), 1u);
    EXPECT_EQ(rings(), 1);
    ASSERT_TRUE(room->mediaViewWithIndex(2));
    const auto shown = room->mediaViewWithIndex(2)->micInfoItem();
    ASSERT_TRUE(shown && shown->speakerUserItem());
    EXPECT_EQ(shown->speakerUserItem()->ID, 7003);
    speakers({0, 7001, 0});
    EXPECT_EQ(room->mediaViewCount(), 0u);
    EXPECT_EQ(rings(), 0);
    EXPECT_FALSE(room->mediaViewWithIndex(2));
}

TEST_F(RoomMics, AOneEntryMicListTouchesNoViewAndStopsTheViewersCapture)
{
    enter();
    const size_t before = room->biliVideoView()->superview()->subviews().size();
    speakers({5001});
    EXPECT_EQ(room->mediaViewCount(), 0u);
    EXPECT_EQ(room->biliVideoView()->superview()->subviews().size(), before);
    EXPECT_EQ(services->count("startCapture mic=0"), 0);
    EXPECT_EQ(services->count("stopCapture"), 1);
}

TEST_F(RoomMics, SpeakingTimesFollowTheSpeakersPowerAndTheServersCount)
{
    enter();
    // Mics take 5 minutes, 10 for speakers of power above 29.
    struct Row {
        int64_t speaker;
        int32_t power;
        int64_t delta;
        int32_t seconds;
        const char* why;
    } rows[] = {
        {9002, 40, 0, 0, "a placeholder speaker counts no time"},
        {6001, 30, 0, 600, "power 30: micTimeLenM"},
        {6002, 29, 0, 300, "power 29: micTimeLen"},
        {6003, 30, 42, 42, "what the server already counted wins"},
        {0, 0, 0, 0, "a free mic"},
    };
    for (const Row& row : rows) {
        setMics({0, 7001, row.speaker}, row.power);
        mic(2)->deltaSpeakTime = row.delta;
        room->setMicTime(2);
        EXPECT_EQ(cover().timeLenForMic(2), row.seconds) << row.why;
        EXPECT_EQ(mic(2)->deltaSpeakTime, 0) << "consumed: " << row.why;
    }

    // The same speaker again leaves his running countdown alone.
    setMics({0, 7001, 6101}, 30);
    room->setMicTime(2);
    advance(1000);
    EXPECT_EQ(cover().timeLenForMic(2), 599);
    setMics({0, 7001, 6101}, 30);
    room->setMicTime(2);
    EXPECT_EQ(cover().timeLenForMic(2), 599);
    // Another speaker starts his own.
    setMics({0, 7001, 6102}, 29);
    room->setMicTime(2);
    EXPECT_EQ(cover().timeLenForMic(2), 300);
}

TEST_F(RoomMics, TheAnswersToApplyingAndTheMediaServersRefusal)
{
    enter();
    struct Row {
        uint8_t result;
        std::vector<int64_t> mics;
        const char* toast;
    } rows[] = {
        {0, {0, 7001, 0}, "上麦失败"},
        {1, {0, 7001, 6001}, "排麦成功"}, // every mic above 0 taken
        {1, {0, 7001, 0}, "上麦成功"},
        {2, {0, 7001, 0}, "排麦成功"},
    };
    for (const Row& row : rows) {
        ui::ToastCenter::defaultCenter().reset();
        setMics(row.mics);
        room->OnApplyMicRs(row.result);
        EXPECT_TRUE(toasted(row.toast)) << int(row.result) << " " << row.toast;
    }

    ui::ToastCenter::defaultCenter().reset();
    room->avsAuthFailed();
    EXPECT_TRUE(toasted("服务器繁忙,请重试"));
    EXPECT_FALSE(room->loginTipPending());
    advance(1000);
    EXPECT_FALSE(onScreen());
    EXPECT_GE(services->count("LogOutRoom"), 1);
}

TEST_F(RoomMics, WithoutTheCameraAViewerTakenOntoAMicLeavesIt)
{
    enter();
    services->camera = platform::AVAuthorizationStatus::Denied;
    speakers({0, 7001, 5001});
    EXPECT_TRUE(toasted(VMDirectSeedingCtrl::kNoCameraText));
    EXPECT_EQ(services->count("startCapture mic=2"), 0);
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "stopSpeak"), 1);
}

TEST_F(RoomMics, TheSwapExchangesTagsItemsAndFramesAndWaitsForItsAnimation)
{
    enter();
    speakers({0, 7001, 8123});
    const auto two = room->mediaViewWithIndex(2);
    ASSERT_TRUE(two);
    // With only mic 2 registered a tap on the circle is a plain tap.
    room->doChangeMainMic();
    EXPECT_EQ(room->currentIndex(), 1);

    // The main picture registered as mic 1, in a container of its own.
    ui::UIView* bg = room->biliVideoView()->superview();
    auto holder = ui::make<ui::UIView>(ui::mainScreenBounds());
    bg->insertSubview(holder, 1);
    auto one = ui::make<XXZovuMediaView>(ui::mainScreenBounds(), false);
    holder->addSubview(one);
    one->setTag(XXZovuMediaView::kMicTagBase + 1);
    one->setMicInfoItem(mic(1));
    room->addMediaView(one);
    room->addMediaView(one); // registered once
    EXPECT_EQ(room->mediaViewCount(), 2u);

    playFromWorker(frameOf(36, 64, 200, 30, 30), 36, 64, 1);
    playFromWorker(frameOf(24, 40, 30, 30, 200), 24, 40, 2);
    EXPECT_EQ(one->width(), 36);
    EXPECT_EQ(two->width(), 24);

    room->doChangeMainMic();
    EXPECT_EQ(room->currentIndex(), 2);
    EXPECT_EQ(one->tag(), XXZovuMediaView::kMicTagBase + 2);
    EXPECT_EQ(two->tag(), XXZovuMediaView::kMicTagBase + 1);
    EXPECT_EQ(one->micInfoItem()->micIndex, 2);
    EXPECT_EQ(two->micInfoItem()->micIndex, 1);
    EXPECT_EQ(one->width(), 24) << "the main picture now draws mic 2's last frame";
    EXPECT_EQ(two->width(), 36);
    EXPECT_EQ(room->mediaViewWithIndex(2), one);
    // The room's anchor, whom the header shows, is the speaker of the main picture.
    {
        auto roomItem = me->currentRoomItem();
        std::scoped_lock hold(roomItem->userListLock);
        ASSERT_TRUE(roomItem->anchorUserItem);
        EXPECT_EQ(roomItem->anchorUserItem->ID, 8123);
    }

    // While the photo grows and fades, taps do nothing.
    advance(100);
    room->doChangeMainMic();
    EXPECT_EQ(room->currentIndex(), 2);
    advance(600);
    room->doChangeMainMic();
    EXPECT_EQ(room->currentIndex(), 1);
    EXPECT_EQ(one->tag(), XXZovuMediaView::kMicTagBase + 1);
}

TEST_F(RoomMics, MicVideoFromTheEngineShowsInTheCircle)
{
    enter();
    speakers({0, 7001, 8123});
    // A frame of another shape refits the view on the main queue.
    playFromWorker(frameOf(48, 64, 40, 220, 60), 48, 64, 2);
    const auto small = room->mediaViewWithIndex(2);
    ASSERT_TRUE(small);
    EXPECT_TRUE(room->hasStoredFrame(2));
    EXPECT_NEAR(small->frame().width() / small->frame().height(), 48.0 / 64, 1e-6);
    EXPECT_DOUBLE_EQ(small->frame().width(), 100);
    advance(300); // the placeholder's fade
    ASSERT_TRUE(png("mic2-frame"));
    const platform::Image shot = ui::renderImage(*window);
    const double W = ui::mainScreenBounds().width();
    const auto centre = shot.pixel(int(W - 112 + 50), 289 + 50);
    EXPECT_GT(centre.g, 180);
    EXPECT_LT(centre.r, 90);
    // Outside the circle's corner the room shows through.
    const auto corner = shot.pixel(int(W - 112 + 3), 289 + 3);
    EXPECT_FALSE(corner.g > 180 && corner.r < 90);

    // A 0 x 0 frame is dropped; mic 2 emptied forgets its frame.
    playFromWorker({}, 0, 0, 2);
    speakers({0, 7001, 0});
    EXPECT_FALSE(room->hasStoredFrame(2));
}

// Mic 2's video as the co-host engine would deliver it from a real
// broadcast: ffmpeg publishes lavfi's test picture to nginx-rtmp, FFmpeg
// decodes it on a thread of its own and every RGB24 picture goes through
// playMicVideo as mic 2, while the main loop goes on.
TEST_F(RoomMics, FFmpegsPicturesOfARealBroadcastShowInMicTwosCircle)
{
    live_room_test::LiveStream stream;
    if (const auto why = stream.start("mic2"); !why.empty())
        GTEST_SKIP() << why;
    enter();
    speakers({0, 7001, 8123});
    const auto small = room->mediaViewWithIndex(2);
    ASSERT_TRUE(small);
    std::atomic<int> sizes{0};
    {
        live_room_test::StreamDecoder decoder(stream.url(), [&](const std::vector<uint8_t>& rgb, int w, int h) {
            if (w == 432 && h == 768)
                ++sizes;
            room->playMicVideo(reinterpret_cast<const char*>(rgb.data()), w, h, 2);
        });
        // Bounded: a broadcast at 15 pictures a second gives 20 in under two seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (decoder.pictures() < 20 && decoder.error().empty() && std::chrono::steady_clock::now() < deadline) {
            advance(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(decoder.error(), "");
        ASSERT_GE(decoder.pictures(), 20) << stream.url();
        decoder.stop();
        EXPECT_EQ(sizes.load(), decoder.pictures()) << "every picture at the broadcast's 432 x 768";
    }
    advance(300); // what the frames posted, and the placeholder's fade
    EXPECT_EQ(small->width(), 432);
    EXPECT_EQ(small->height(), 768);
    ASSERT_TRUE(png("mic2-broadcast"));

    // lavfi's test picture is many colours; the placeholder is one soft one.
    const platform::Image shot = ui::renderImage(*window);
    const double W = ui::mainScreenBounds().width();
    std::set<int> colours;
    for (int y = 289 + 25; y < 289 + 75; ++y)
        for (int x = int(W - 112 + 25); x < int(W - 112 + 75); ++x) {
            const auto p = shot.pixel(x, y);
            colours.insert((p.r / 32) * 64 + (p.g / 32) * 8 + p.b / 32);
        }
    EXPECT_GE(colours.size(), 6u) << "the circle shows no picture of the broadcast";
}

} // namespace
