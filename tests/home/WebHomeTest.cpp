// The web-page home against the demo world's site pages: a room link of the
// site enters that room, the same link on another host is only a page, the
// login gate stops a visitor's room link, and a change of user reloads both
// pages with the new uid.
#include "HomeScreenFixture.h"

#include "home/XXSearchCtrl.h"
#include "home/XXWebHomeCtrl.h"
#include "peers/ServiceRoutes.h"
#include "platform/ScriptedLocationProvider.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "room_service/RoomClientEntry.h"

using namespace ui;

namespace {

class WebHome : public home_test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // Where the device is, for the screen's location fix: installed once,
        // before the shared location manager first takes the provider.
        static const auto provider = [] {
            auto scripted = std::make_shared<platform::ScriptedLocationProvider>();
            platform::Location here;
            here.latitude = 30.2741;
            here.longitude = 120.1551;
            scripted->moveTo(here);
            platform::Placemark place;
            place.locality = "杭州市";
            scripted->setPlacemarks({place});
            platform::LocationProvider::install(scripted);
            return scripted;
        }();
        (void)provider;
        m_peer.serve(peers::serviceRoutes(m_world));
        m_world->followListedAnchors(peers::ServiceWorld::kAccountId);
        m_world->setRoomServer("127.0.0.1", 9);
        ServerURL::setAppHost(m_peer.url("/"));
        logIn(peers::ServiceWorld::kAccountId);
        VMAppShellLink::setShared(m_shell);
        RoomClientEntry::install(m_client);
        HomeOpeners::setRoomOpener([this](UIViewController& presenter, const HomeOpeners::Room& room) {
            opened.push_back(room);
            auto nav = make<BSNavigationController>(make<home_test::FakeRoomScreen>(*m_client));
            presenter.presentViewController(nav, false);
            return std::static_pointer_cast<UIViewController>(nav);
        });
    }
    void TearDown() override
    {
        window().setRootViewController(screen);
        home.reset();
        HomeTest::TearDown();
        RoomClientEntry::install(nullptr);
        HomeOpeners::setRoomOpener(nullptr);
        VMAppShellLink::setShared({});
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        VMWebClientManager::defaultWebClient().setLocationCity("");
        ServerURL::setAppHost("");
    }
    static void logIn(int64_t id)
    {
        if (id == 0)
            return VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        auto me = std::make_shared<VMCurrentUserItem>();
        me->ID = id;
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
    }
    void show()
    {
        home = make<XXWebHomeCtrl>();
        window().setRootViewController(make<BSNavigationController>(home));
        window().layoutIfNeeded();
    }
    static bool pump(const std::function<bool()>& pred) { return loop().runUntil(pred, std::chrono::seconds(30)); }
    bool pagesLoaded()
    {
        return home->webView() && !home->webView()->isLoading() && home->focusWebView()
            && !home->focusWebView()->isLoading()
            && home->webView()->location().find("r=site/index") != std::string::npos;
    }
    // The first room link of the home page the site serves to the user.
    std::string siteRoomLink()
    {
        auto page = peers::sitePage(*m_world, [&] {
            peers::HttpPeerRequest r;
            r.method = "GET";
            r.path = "/frontend/web/index.php";
            r.params = {{"r", "site/index"}, {"uid", "1001"}};
            r.headers = {{"Host", "127.0.0.1:" + std::to_string(m_peer.port())}};
            return r;
        }());
        return page ? firstRoomLink(page->body) : std::string();
    }
    // The first room link of the home page as the page holds it.
    std::string firstRoomLink(const std::string& body)
    {
        const auto at = body.find("?r=site/room");
        const auto start = body.rfind("href=\"", at);
        const auto end = body.find('"', at);
        std::string link = body.substr(start + 6, end - start - 6);
        // The page escapes "&" in attributes.
        for (size_t p; (p = link.find("&amp;")) != std::string::npos;)
            link.replace(p, 5, "&");
        return link;
    }
    std::vector<std::string> uidsAsked(const std::string& route) const
    {
        std::vector<std::string> uids;
        for (const auto& r : m_peer.requests())
            if (r.param("r") == route)
                uids.push_back(r.param("uid"));
        return uids;
    }

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_peer;
    std::shared_ptr<home_test::RecordingShell> m_shell = std::make_shared<home_test::RecordingShell>();
    std::shared_ptr<home_test::FakeRoomClient> m_client = std::make_shared<home_test::FakeRoomClient>();
    std::vector<HomeOpeners::Room> opened;
    std::shared_ptr<XXWebHomeCtrl> home;
};

} // namespace

TEST_F(WebHome, ASiteRoomLinkEntersItsRoomAndTheSameLinkElsewhereIsOnlyAPage)
{
    show();
    ASSERT_TRUE(pump([&] { return pagesLoaded(); }));
    EXPECT_EQ(home->webView()->title(), "首页");
    EXPECT_EQ(home->focusWebView()->title(), "关注");
    const std::string link = siteRoomLink();
    ASSERT_FALSE(link.empty());
    ASSERT_TRUE(XXWebHomeCtrl::isRoomLink(link)) << link;

    EXPECT_TRUE(home->webViewShouldStartLoadWithRequest(*home->webView(), link, UIWebViewNavigationType::LinkClicked));
    ASSERT_EQ(m_client->logins.size(), 1u);
    EXPECT_EQ(m_client->logins[0].value("roomid", 0), m_world->listedRooms()[0].id);
    EXPECT_EQ(home->roomInfo(), m_client->logins[0]);
    loop().drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomIPInfo, m_client->logins[0]);
    EXPECT_FALSE(opened[0].type.has_value()) << "the web home hands the room dictionary only";
    EXPECT_FALSE(opened[0].yeUserItem);
    EXPECT_EQ(opened[0].webHomeCtrl, home.get());
    home->dismissViewController(false);

    // The same link on another host loads as a page and enters nothing.
    std::string elsewhere = link;
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
    EXPECT_FALSE(XXWebHomeCtrl::isRoomLink(elsewhere));
    EXPECT_TRUE(home->webViewShouldStartLoadWithRequest(*home->webView(), elsewhere, UIWebViewNavigationType::LinkClicked));
    loop().drain();
    EXPECT_EQ(m_client->logins.size(), 1u);
    EXPECT_EQ(opened.size(), 1u);

    // The vip page is only a page, without "进房失败".
    const std::string vip = m_peer.url("/frontend/web/index.php?r=site/vip&uid=1001");
    EXPECT_TRUE(home->webViewShouldStartLoadWithRequest(*home->webView(), vip, UIWebViewNavigationType::LinkClicked));
    EXPECT_TRUE(ToastCenter::defaultCenter().history().empty());

    // Logged out: the login gate, and the page does not move.
    logIn(0);
    EXPECT_FALSE(home->webViewShouldStartLoadWithRequest(*home->webView(), link, UIWebViewNavigationType::LinkClicked));
    EXPECT_EQ(m_shell->loginGates, 1);
    EXPECT_EQ(m_client->logins.size(), 1u);
}

// The room client tells a lost connection to the web core's delegate. Until
// the room screen comes on screen and takes that delegate, the web home does:
// it hides its indicator and takes the presented room away.
TEST_F(WebHome, ALostConnectionBeforeTheRoomScreenTakesOverClosesTheRoom)
{
    show();
    ASSERT_TRUE(pump([&] { return pagesLoaded(); }));
    const std::string link = siteRoomLink();
    ASSERT_FALSE(link.empty());
    VMWebClientManager::defaultWebClient().setDelegate({});
    ProgressHUD::shared().showWithStatus("", 0);  // the wait the room entry ends
    EXPECT_TRUE(home->webViewShouldStartLoadWithRequest(*home->webView(), link, UIWebViewNavigationType::LinkClicked));
    loop().drain();
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_NE(window().rootViewController()->presentedViewController(), nullptr) << "the room is up";
    auto delegate = VMWebClientManager::defaultWebClient().delegate();
    ASSERT_EQ(delegate.get(), static_cast<VMWebClientDelegate*>(home.get()));

    delegate->OnConnetAbortTip();  // as the room client sends it on the main thread
    advance(600);
    EXPECT_EQ(window().rootViewController()->presentedViewController(), nullptr) << "the room is taken away";
    EXPECT_FALSE(ProgressHUD::shared().isVisible());
    VMWebClientManager::defaultWebClient().setDelegate({});
}

TEST_F(WebHome, ANewUserReloadsBothPagesAndTheSameUserNothing)
{
    show();
    ASSERT_TRUE(pump([&] { return pagesLoaded(); }));
    EXPECT_EQ(uidsAsked("site/index"), std::vector<std::string>{"1001"});
    EXPECT_EQ(uidsAsked("site/follow"), std::vector<std::string>{"1001"});

    // Away and back as the same user: nothing reloads.
    auto* nav = home->navigationController();
    ASSERT_TRUE(nav);
    nav->pushViewController(make<UIViewController>(), false);
    nav->popViewController(false);
    loop().drain();
    EXPECT_EQ(uidsAsked("site/index").size(), 1u);

    // Back as another user: both pages with his uid.
    nav->pushViewController(make<UIViewController>(), false);
    logIn(3001);
    nav->popViewController(false);
    ASSERT_TRUE(pump([&] { return uidsAsked("site/follow").size() == 2 && pagesLoaded(); }));
    EXPECT_EQ(uidsAsked("site/index"), (std::vector<std::string>{"1001", "3001"}));
    EXPECT_EQ(uidsAsked("site/follow"), (std::vector<std::string>{"1001", "3001"}));
    EXPECT_EQ(home->lastUid(), 3001);
}

TEST_F(WebHome, TheSearchButtonPushesTheUserSearch)
{
    show();
    ASSERT_TRUE(pump([&] { return pagesLoaded(); }));
    auto* button = home_test::findView(window(), [](UIView& v) {
        auto* b = v.as<UIButton>();
        return b && b->imageForState(0) && b->imageForState(0)->name() == "searchIcon";
    });
    ASSERT_TRUE(button);
    UIEvents::tapView(*button);
    advance(600);
    auto* nav = home->navigationController();
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(dynamic_cast<XXSearchCtrl*>(nav->topViewController()));
}

TEST_F(WebHome, TheUsersCityReachesTheWebApi)
{
    VMWebClientManager::defaultWebClient().setLocationCity("");
    show();
    ASSERT_TRUE(pump([] { return VMWebClientManager::defaultWebClient().locationCity() == "杭州市"; }));
}
