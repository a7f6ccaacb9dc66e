// The user card against the demo world's loopback HTTP services: the world's
// profile, counts and levels fill it, a follow changes the world, and a
// robot's generated picture is shown and kept in no cache. Real clock,
// bounded waits.
#include "PanelFixture.h"

#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMDirectUserInfoView.h"
#include "model/ModelContext.h"
#include "model/XXUserCacheManager.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "platform/ImageCache.h"
#include "platform/ImageDecoder.h"
#include "platform/URLLoader.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/WebImage.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

using live_room_test::PanelTest;

namespace {

class UserCardLoopback : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        loop().useVirtualClock(false);
        LiveRoomPanelServices::install(nullptr); // the real services
        WebImage::resetFailedURLs();
        platform::ImageCache::shared().clearMemory();
        m_peer.serve(peers::serviceRoutes(m_world));
        model::setImageHost("http://127.0.0.1:" + std::to_string(m_peer.port()));
        ServerURL::setApiHost(m_peer.url("/"));
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()));
        NSObjectXX::installFollowStateRequest();
        me->ID = peers::ServiceWorld::kAccountId;
        me->zorpToken = m_world->tokenOf(me->ID);
        VMDirectUserInfoView::installAsOpener();
    }
    void TearDown() override
    {
        // The cache's follow questions would otherwise go on asking the
        // (then unknown) list host for every later case: a room entered
        // afterwards would have its follow pill put back by a failed answer.
        XXUserCacheManager::instance().setIsFollowRequest({});
        VMDirectUserInfoOpener::setDefaultOpener({});
        ServerURL::setApiHost("");
        ServerURL::setExternalHost("");
        model::setImageHost("");
        loop().useVirtualClock(true);
        PanelTest::TearDown();
    }
    static bool pump(const std::function<bool()>& pred) { return loop().runUntil(pred, std::chrono::seconds(30)); }
    std::shared_ptr<VMDirectUserInfoView> open(std::shared_ptr<VMUserItem> item)
    {
        VMDirectUserInfoOpener::Request request;
        request.parentController = root.get();
        request.noFollowEnable = true;
        request.item = std::move(item);
        VMDirectUserInfoOpener::open(request);
        for (const auto& v : window->subviews())
            if (auto card = std::dynamic_pointer_cast<VMDirectUserInfoView>(v))
                return card;
        return nullptr;
    }

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_peer;
};

TEST_F(UserCardLoopback, TheWorldsProfileFillsTheCardAndAFollowChangesTheWorld)
{
    auto listed = std::make_shared<VMUserItem>();
    listed->ID = 2001;
    listed->setName("listed");
    auto card = open(listed);
    ASSERT_TRUE(card);
    ASSERT_TRUE(pump([&] { return card->nameLabel()->text() == "Anchor Lin"; }));
    const auto fans = std::to_string(m_world->fanList(2001).size());
    ASSERT_TRUE(pump([&] { return card->fansLabel()->text() == fans && listed->acceptGiftLevel == 2; }));
    EXPECT_EQ(listed->givenGiftLevel, 1);
    EXPECT_EQ(card->finishedLabel()->text(), "澄屿号:2001");
    ASSERT_TRUE(pump([&] { return card->backdropTapInstalled(); }));

    const bool before = m_world->follows(me->ID, 2001);
    ASSERT_TRUE(ui::UIEvents::tapView(card->focusBtn()));
    EXPECT_TRUE(pump([&] { return m_world->follows(me->ID, 2001) != before; }));
    EXPECT_TRUE(png(*window, "user-card-world"));
}

TEST_F(UserCardLoopback, ARobotsPictureComesFromTheRobotAddressAndLeavesBothCaches)
{
    auto robot = std::make_shared<VMUserItem>();
    robot->ID = 30007;
    robot->setName("机器人");
    robot->isRobot = true;
    robot->sexType = 1;
    auto card = open(robot);
    ASSERT_TRUE(card);
    const std::string url = ServerURL::apiHost() + "userinfo/getuserinfo/rebotvartar.html?user_id=30007&sex=1";
    ASSERT_TRUE(pump([&] {
        auto image = card->headBtn()->imageForState(ui::ControlStateNormal);
        return image && image->size().width == 200;
    }));
    loop().drain();
    EXPECT_FALSE(WebImage::imageFromMemoryCache(url));
    EXPECT_FALSE(WebImage::imageFromDiskCache(url));
}

// The gift panel's and the banners' pictures: the catalogue names the image
// host's gift folder, which serves a still PNG and a looping GIF per gift.
TEST_F(UserCardLoopback, TheCataloguesGiftPicturesComeFromTheImageHost)
{
    auto fetch = [](const std::string& url) {
        std::optional<std::vector<uint8_t>> body;
        bool done = false;
        // The loader completes on its own queue: hand the body to the main
        // thread, which is the one reading it.
        platform::URLLoader::shared().dataTask(url, platform::sessionFree([&](std::optional<std::vector<uint8_t>> data) {
            loop().post(platform::sessionFree([&, data = std::move(data)]() mutable {
                body = std::move(data);
                done = true;
            }));
        }));
        EXPECT_TRUE(pump([&] { return done; })) << url;
        return body;
    };
    const auto catalogue = fetch(m_peer.url("/list/props/gift.json"));
    ASSERT_TRUE(catalogue);
    const auto json = nlohmann::json::parse(std::string(catalogue->begin(), catalogue->end()));
    const auto& gift = json.at(0).at("gift_item").at(0);
    const std::string folder = gift.at("gift_image");
    EXPECT_EQ(folder, "http://127.0.0.1:" + std::to_string(m_peer.port()) + "/pic/gift/");
    const std::string id = std::to_string(gift.at("gift_id").get<int64_t>());

    const auto still = fetch(folder + id + "_a_t.png");
    ASSERT_TRUE(still);
    EXPECT_EQ(platform::ImageDecoder::sniff(*still), platform::ImageDecoder::Format::Png);
    const auto frames = platform::ImageDecoder::decodeFrames(*still);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].image.width(), 80);
    EXPECT_EQ(frames[0].image.pixel(0, 0).a, 0);  // clear round the disc
    EXPECT_EQ(frames[0].image.pixel(40, 40).r, 250);

    const auto moving = fetch(folder + id + "_a_p.gif");
    ASSERT_TRUE(moving);
    EXPECT_EQ(platform::ImageDecoder::sniff(*moving), platform::ImageDecoder::Format::Gif);
    const auto gif = platform::ImageDecoder::decodeFrames(*moving);
    ASSERT_EQ(gif.size(), 4u);
    for (const auto& frame : gif)
        EXPECT_EQ(frame.delay, std::chrono::milliseconds(150));
    EXPECT_EQ(gif[0].image.pixel(40, 40).r, 250);
    // The disc grows from frame to frame: a point near the edge is clear, then coloured.
    EXPECT_EQ(gif[0].image.pixel(40, 8).a, 0);
    EXPECT_EQ(gif[2].image.pixel(40, 8).a, 255);
}

} // namespace
