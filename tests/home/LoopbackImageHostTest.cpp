// The room rows and the room card against the demo world's loopback HTTP
// services: the image host's real JPEGs reach the cells once the main loop
// has run their loads, a 404 leaves the placeholder, a late picture of an
// earlier entry stays off a reused cell, and the card asks for the anchor's
// profile and levels only as its entry allows.
#include "HomeFixture.h"

#include "app_kit/lists/XXSearchCell.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQSize.h"
#include "home/XXHomeCell.h"
#include "home/XXHomeHomeCell.h"
#include "home/XXHomeLiveCell.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "platform/ImageCache.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/WebImage.h"
#include "web_api/ServerURL.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace ui;
using home_test::labelWithText;

namespace {

constexpr const char* kProfilePath = "/userinfo/getuserinfo.html";
constexpr const char* kLevelPath = "/userinfo/getuserinfo/getlevle.html";

class LoopbackHost : public home_test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        m_peer.serve(peers::serviceRoutes(m_world));
        m_host = "http://127.0.0.1:" + std::to_string(m_peer.port());
        model::setImageHost(m_host);
        ServerURL::setApiHost(m_peer.url("/"));
        auto me = std::make_shared<VMCurrentUserItem>();
        me->ID = peers::ServiceWorld::kAccountId;
        me->zorpToken = m_world->tokenOf(me->ID);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
    }
    void TearDown() override
    {
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ServerURL::setApiHost("");
        HomeTest::TearDown();
    }
    // Runs the main loop (real time, bounded generously for a loaded machine)
    // until pred holds.
    static bool pump(const std::function<bool()>& pred)
    {
        return loop().runUntil(pred, std::chrono::seconds(30));
    }
    // Whether a load of the URL has failed and been told to the main thread:
    // the loader then refuses it at once without asking the host again.
    // A probe asked before the failure is known starts a load of its own,
    // whose answer comes after this call has returned: the flag it sets is
    // shared, never this frame's.
    static bool failedAlready(const std::string& url)
    {
        auto refused = std::make_shared<bool>(false);
        auto probe = make<UIImageView>();
        WebImage::setImageWithURL(probe, url, nullptr, [refused](UIImagePtr image) { *refused = !image; });
        return *refused;
    }
    std::shared_ptr<XXHomeObj> room(int64_t roomId, const std::string& dpic, int64_t anchorId, int32_t photo,
                                    int stype)
    {
        auto item = std::make_shared<XXHomeObj>();
        item->ID = roomId;
        item->title = "Room " + std::to_string(roomId);
        item->dpic = dpic;
        item->roomJson = {{"stype", stype}};
        auto user = std::make_shared<VMUserItem>();
        user->ID = anchorId;
        user->setName("Listed name");
        user->setPhoneNum(photo);
        item->setUser(user);
        return item;
    }
    static std::string background(UIButton& button)
    {
        auto image = button.backgroundImageForState(ControlStateNormal);
        return image ? image->name() : "";
    }
    static UIButton& roundFrame(UIView& cell)
    {
        return *home_test::findView(cell, [](UIView& v) { return v.as<UIButton>() && v.borderWidth() > 0; })
                    ->as<UIButton>();
    }
    static UIImageView* coverOf(UIView& cell)
    {
        return home_test::findView(cell, [](UIView& v) {
                   return v.as<UIImageView>() && v.frame().width() == mainScreenBounds().width() && v.frame().height() > 200;
               })->as<UIImageView>();
    }

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_peer;
    std::string m_host;
};

} // namespace

TEST_F(LoopbackHost, FilledRowsShowTheDecodedPictures)
{
    auto plain = make<XXHomeHomeCell>();
    root().addSubview(plain);
    plain->setData(room(80001, "80001.jpg", 2001, 1, 0));
    auto live = make<XXHomeLiveCell>();
    root().addSubview(live);
    live->setData(room(80002, "80002.jpg", 2002, 2, 1));

    const std::string hall = m_host + "/pic/hall/80001.jpg";
    const std::string small = m_host + "/pic/avatar/2002_2_200*200.jpg";
    const std::string big = m_host + "/pic/avatar/2002_2_720*720.jpg";
    ASSERT_TRUE(pump([&] {
        return background(roundFrame(*plain)) == hall && coverOf(*plain)->image()->name() == hall
               && background(roundFrame(*live)) == small && coverOf(*live)->image()->name() == big;
    })) << background(roundFrame(*plain)) << " " << background(roundFrame(*live));
    // The same room picture in the round frame and on the cover.
    EXPECT_EQ(coverOf(*plain)->image()->size(), (Size{375, 254}));
    EXPECT_EQ(roundFrame(*plain).backgroundImageForState(ControlStateNormal)->size(), (Size{375, 254}));
    EXPECT_EQ(roundFrame(*live).backgroundImageForState(ControlStateNormal)->size(), (Size{200, 200}));
    EXPECT_EQ(coverOf(*live)->image()->size(), (Size{720, 720}));
    EXPECT_EQ(m_peer.count("/pic/hall/80001.jpg") + m_peer.count("/pic/avatar/2002_2_720*720.jpg") > 0, true);
}

TEST_F(LoopbackHost, AMissingPictureLeavesThePlaceholders)
{
    auto plain = make<XXHomeHomeCell>();
    root().addSubview(plain);
    plain->setData(room(80001, "missing.jpg", 2001, 1, 0));
    const std::string url = m_host + "/pic/hall/missing.jpg";
    ASSERT_TRUE(pump([&] { return m_peer.count("/pic/hall/missing.jpg") >= 1 && failedAlready(url); }));
    loop().drain();
    // The row's avatar and its cover share the address: one request for both.
    EXPECT_EQ(m_peer.count("/pic/hall/missing.jpg"), 1u);
    EXPECT_EQ(background(roundFrame(*plain)), "Default_Image");
    EXPECT_EQ(coverOf(*plain)->image()->name(), "defaut_room_bg");
}

// A room listed without a picture name shows the placeholders, and nothing
// asks the image host for its folder "/pic/hall/" as if it were a picture.
TEST_F(LoopbackHost, ARoomWithoutAPictureNameAsksForNoPicture)
{
    auto plain = make<XXHomeHomeCell>();
    root().addSubview(plain);
    plain->setData(room(80001, "", 2001, 1, 0));
    auto live = make<XXHomeLiveCell>();
    root().addSubview(live);
    live->setData(room(80002, "", 2002, 0, 1));
    // The search screen's room row.
    auto found = make<XXSearchCell>();
    root().addSubview(found);
    found->makeDataWithHomeObj(room(80004, "", 2004, 4, 0));
    // A picture that is asked for shows that the loads have been made.
    auto probe = make<UIImageView>();
    bool probed = false;
    WebImage::setImageWithURL(probe, m_host + "/pic/hall/80003.jpg", nullptr, [&](UIImagePtr) { probed = true; });
    ASSERT_TRUE(pump([&] { return probed; }));
    loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
    loop().drain();
    EXPECT_EQ(m_peer.count("/pic/hall/"), 0u);
    EXPECT_EQ(coverOf(*plain)->image()->name(), "defaut_room_bg");
}

TEST_F(LoopbackHost, ALatePictureOfAnEarlierEntryStaysOffAReusedRow)
{
    auto live = make<XXHomeLiveCell>();
    root().addSubview(live);
    // The earlier entry's avatar does not exist; its answer is held back.
    const std::string missingPath = "/pic/avatar/2001_9_200*200.jpg";
    m_peer.hold("GET", missingPath);
    live->setData(room(80001, "", 2001, 9, 1));
    ASSERT_TRUE(pump([&] { return m_peer.count(missingPath) >= 1; }));

    live->setData(room(80002, "", 2002, 2, 1));
    const std::string shown = m_host + "/pic/avatar/2002_2_200*200.jpg";
    ASSERT_TRUE(pump([&] { return background(roundFrame(*live)) == shown; }));

    m_peer.release("GET", missingPath);
    ASSERT_TRUE(pump([&] { return failedAlready(m_host + missingPath); }));
    loop().drain();
    EXPECT_EQ(background(roundFrame(*live)), shown) << "the failed load of the earlier entry changed nothing";
}

TEST_F(LoopbackHost, RoomCardPlacesItsPositionLineByKind)
{
    struct Row {
        const char* why;
        int stype;
        int64_t anchor;
        const char* logo;
        bool iconShown;
        double gap;  // from the icon's right edge to the position line
    } rows[] = {
        {"a plain room shows its number without the icon", 0, 0, "房间", false, -10},
        {"a broadcasting room shows its position", 1, 0, "直播", true, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto card = make<XXHomeCell>();
        card->buildLayout();
        card->setFrame(Rect(0, 0, 375, XXHomeCell::minimumRowHeight(375)));
        root().addSubview(card);
        auto item = room(42, "42.jpg", row.anchor, 0, row.stype);
        item->pos = "Hangzhou";
        card->setData(item);
        card->layoutIfNeeded();
        UILabel* position = labelWithText(*card, row.stype ? "Hangzhou" : "ID:42");
        ASSERT_TRUE(position);
        UIView* icon = home_test::pictureNamed(*card, "index_location");
        ASSERT_TRUE(icon);
        EXPECT_EQ(!icon->isHidden(), row.iconShown);
        EXPECT_DOUBLE_EQ(position->frame().x() - (icon->frame().x() + icon->frame().width()), row.gap);
        auto* logo = home_test::findView(*card, [&](UIView& v) {
            auto* b = v.as<UIButton>();
            return b && b->titleForState(ControlStateNormal) == row.logo;
        });
        ASSERT_TRUE(logo);
        EXPECT_EQ(logo->frame().width(), 54);
        EXPECT_EQ(logo->frame().x() + logo->frame().width(), 375 - 24 - 10);
        card->removeFromSuperview();
    }
}

TEST_F(LoopbackHost, RoomCardWithoutAnAnchorAsksNothingAndHidesTheBadge)
{
    auto card = make<XXHomeCell>();
    card->buildLayout();
    root().addSubview(card);
    card->setData(room(42, "42.jpg", 0, 0, 0));
    // A request would have reached the peer by the time a later one did.
    WebImage::resetFailedURLs();
    ASSERT_TRUE(pump([&] { return m_peer.count("/pic/hall/42.jpg") >= 1; }));
    EXPECT_EQ(m_peer.count(kProfilePath), 0u);
    EXPECT_EQ(m_peer.count(kLevelPath), 0u);
    EXPECT_TRUE(home_test::findView(*card, [](UIView& v) { return v.className() == "XXFansListLevelView"; })
                    ->isHidden());
}

TEST_F(LoopbackHost, RoomCardRefillsOnceFromTheProfileAndPlacesTheBadge)
{
    auto card = make<XXHomeCell>();
    card->buildLayout();
    root().addSubview(card);
    card->setData(room(80001, "80001.jpg", 2001, 0, 1));
    EXPECT_TRUE(labelWithText(*card, "Listed name"));
    // The profile's name replaces the listed one; its refill asks the levels again.
    ASSERT_TRUE(pump([&] { return labelWithText(*card, "Anchor Lin") && m_peer.count(kLevelPath) >= 2; }));
    UIView* badge = home_test::findView(*card, [](UIView& v) { return v.className() == "XXFansListLevelView"; });
    ASSERT_TRUE(pump([&] { return labelWithText(*badge, "2") != nullptr; }));
    EXPECT_EQ(m_peer.count(kProfilePath), 1u) << "the refill sends no second profile request";
    EXPECT_FALSE(badge->isHidden());
    const double nameWidth =
        WQSize::sizeWithFontByWidth("Anchor Lin", Extention::pingfangMFontWithSize(14), 100).width;
    EXPECT_EQ(badge->frame().x(), nameWidth + 60) << "placed by the name's measured width";
    card->layoutIfNeeded();
    EXPECT_EQ(labelWithText(*card, "Anchor Lin")->frame().width(), nameWidth) << "the name is as wide as it measures";
    EXPECT_EQ(badge->frame().y(), 13);
    EXPECT_EQ(badge->frame().size, (Size{36, 14}));
    // The profile gave the anchor his photo: the avatar comes from the image host.
    const std::string small = m_host + "/pic/avatar/2001_1_200*200.jpg";
    ASSERT_TRUE(pump([&] { return background(roundFrame(*card)) == small; }));
    EXPECT_EQ(m_peer.count(kProfilePath), 1u);
}

// A card reused for another entry while the earlier anchor's profile or
// levels are still on their way: the late reply never lands on it. One reply
// is held at a time, so the client's other connection carries the rest.
TEST_F(LoopbackHost, LateProfileAndLevelRepliesOfAnEarlierEntryStayOffAReusedCard)
{
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        std::atomic<int> answered{0};
        std::atomic<bool> taken{false};
        void wait()
        {
            std::unique_lock hold(lock);
            changed.wait_for(hold, std::chrono::seconds(30), [&] { return open; });
        }
        void release()
        {
            {
                std::lock_guard hold(lock);
                open = true;
            }
            changed.notify_all();
        }
    };
    for (const std::string held : {kProfilePath, kLevelPath}) {
        SCOPED_TRACE(held);
        auto gate = std::make_shared<Gate>();
        // Anchor 2001's reply on the held path waits at the gate; anything else comes at once.
        auto holdEarly = [gate, held](const std::string& path, const peers::HttpPeerRequest& r) {
            const bool early = r.param("uid") == "2001";
            // Only the first: a second one would take the client's other connection too.
            if (early && path == held && !gate->taken.exchange(true)) {
                gate->wait();
                ++gate->answered;
            }
            return early;
        };
        m_peer.route("POST", kProfilePath, [holdEarly](const peers::HttpPeerRequest& r) {
            const bool early = holdEarly(kProfilePath, r);
            const nlohmann::json info = {{"user_id", early ? 2001 : 2002},
                                         {"nick_nm", early ? "Late name" : "Second anchor"},
                                         {"photo_num", 0}};
            return peers::jsonReply({{"code", 1}, {"msg", ""}, {"data", info}});
        });
        m_peer.route("POST", kLevelPath, [holdEarly](const peers::HttpPeerRequest& r) {
            const bool early = holdEarly(kLevelPath, r);
            return peers::jsonReply({{"code", 1},
                                     {"data",
                                      {{"incomebase", 0}, {"income", 0}, {"incomelevle", early ? 5 : 2},
                                       {"consumebase", 0}, {"consume", 0}, {"consumelevle", 1}}}});
        });
        m_peer.clearRequests();

        auto card = make<XXHomeCell>();
        card->buildLayout();
        root().addSubview(card);
        // The earlier entry lives on (a list keeps it), so only the cell's own check keeps its reply off.
        const auto first = room(80001, "80001.jpg", 2001, 0, 1);
        card->setData(first);
        ASSERT_TRUE(pump([&] { return m_peer.count(held) >= 1; }));

        auto second = room(80002, "80002.jpg", 2002, 0, 1);
        second->user()->setName("Listed second");
        card->setData(second);
        UIView* badge = home_test::findView(*card, [](UIView& v) { return v.className() == "XXFansListLevelView"; });
        ASSERT_TRUE(badge);
        ASSERT_TRUE(pump([&] { return labelWithText(*card, "Second anchor") && labelWithText(*badge, "2"); }));
        EXPECT_EQ(gate->answered.load(), 0) << "the earlier reply was still held";

        gate->release();
        ASSERT_TRUE(pump([&] { return gate->answered.load() >= 1; }));
        loop().runUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_TRUE(labelWithText(*card, "Second anchor"));
        EXPECT_FALSE(labelWithText(*card, "Late name")) << "the earlier anchor's profile stayed off";
        EXPECT_TRUE(labelWithText(*badge, "2"));
        EXPECT_FALSE(labelWithText(*badge, "5")) << "the earlier anchor's level stayed off";
        card->removeFromSuperview();
    }
}
