// The me page against the demo world: its rows for the store-review and
// login-kind settings, the header filled from the profile, level and list
// replies, the stretching header, the signature pill, a visitor's page and
// login gate, and where each row and header area leads.
#include "UserCenterFixture.h"

#include "platform/HttpInFlight.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "support/ScreenReading.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/XXFocusCtrl.h"
#include "user_center/XXNewPersionCtrl.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"

#include <regex>

using namespace ui;

namespace {

class RecordingShell : public VMAppShellLink {
public:
    void showLoginScreenAsRoot() override { ++loginGates; }
    int loginGates = 0;
};

class MePage : public user_center_test::UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        VMAppShellLink::setShared(shell);
        UserCenterOpeners::setRechargeOpener([this](UIViewController&, int64_t hallId) { recharges.push_back(hallId); });
        platform::UserDefaults::standard().set("IS_SHENHE", false);
        platform::UserDefaults::standard().set("logintype", "PHONE");
    }
    void TearDown() override
    {
        UserCenterOpeners::setRechargeOpener({});
        VMAppShellLink::setShared({});
        platform::UserDefaults::standard().removeObjectForKey("IS_SHENHE");
        platform::UserDefaults::standard().removeObjectForKey("logintype");
        UserCenterTest::TearDown();
    }
    // The page as the tab bar holds it: the root of its own navigation controller.
    void show()
    {
        page = make<XXNewPersionCtrl>();
        pageNav = make<BSNavigationController>(page);
        window().setRootViewController(pageNav);
        settle();
    }
    // Shown, with the profile, level and list replies landed.
    void showLoaded()
    {
        show();
        ASSERT_TRUE(pump([&] {
            return page->fansLabel()->text() == "4" && page->nameLabel()->text() == "Sandbox user"
                && services.me->givenGiftLevel == 1;
        })) << page->nameLabel()->text() << " fans " << page->fansLabel()->text();
    }
    std::vector<std::vector<std::string>> rowTitles()
    {
        std::vector<std::vector<std::string>> titles;
        for (const auto& section : page->dataArray()) {
            titles.emplace_back();
            for (const auto& row : section)
                titles.back().push_back(row.value(XXNewPersionCtrl::kTitleKey, ""));
        }
        return titles;
    }
    void tapRow(size_t section, size_t row)
    {
        auto cell = page->tableView()->cellForRow({section, row});
        ASSERT_TRUE(cell);
        UIEvents::tapView(*cell);
        settle();
    }
    // The web page's title, or the pushed screen's own.
    std::string topTitle()
    {
        auto* top = pageNav->topViewController();
        if (top == VMCommonWebViewCtrl::instance().get())
            return VMCommonWebViewCtrl::instance()->strTitle();
        return top ? top->title() : "";
    }

    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::vector<int64_t> recharges;
    std::shared_ptr<XXNewPersionCtrl> page;
    std::shared_ptr<BSNavigationController> pageNav;
};

TEST_F(MePage, RowsFollowStoreReviewAndTheMakersAccount)
{
    struct Case {
        bool review;
        const char* loginType;
        std::vector<std::string> first;
    };
    const Case cases[] = {
        // The maker's account never recharges here; review hides the exchange.
        {true, "MORA", {"辉晶", "等级"}},
        {true, "PHONE", {"辉晶", "充值", "等级"}},
        {false, "MORA", {"辉晶", "兑换", "等级"}},
        {false, "QQ", {"辉晶", "充值", "兑换", "等级"}},
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.review ? "review " : "") + c.loginType);
        platform::UserDefaults::standard().set("IS_SHENHE", c.review);
        platform::UserDefaults::standard().set("logintype", c.loginType);
        // A change takes effect at the next appearance, without a notification.
        page->viewWillAppear(false);
        page->viewDidAppear(false);
        const std::vector<std::vector<std::string>> expected{c.first, {"设置"}};
        EXPECT_EQ(rowTitles(), expected);
        // One table shows them, with the 12-point gap over each section.
        EXPECT_EQ(page->tableView()->numberOfRows(0), c.first.size());
        EXPECT_EQ(page->tableView()->rectForRow({0, 0}).y(), XXNewPersionCtrl::kHeaderHeight + 12);
    }
}


TEST_F(MePage, TheExchangeRowAppearsWhenReviewEndsWhileThePageIsShown)
{
    // Review ends a few seconds after launch, often after the page was first shown.
    platform::UserDefaults::standard().set("IS_SHENHE", true);
    show();
    auto treeHasExchange = [&] { return ui::dumpTree(page->view()).find("兑换") != std::string::npos; };
    ASSERT_FALSE(treeHasExchange()) << ui::dumpTree(page->view());

    platform::UserDefaults::standard().set("IS_SHENHE", false);
    platform::NotificationCenter::defaultCenter().post("IS_SHENHE");
    settle();
    EXPECT_EQ(rowTitles(), (std::vector<std::vector<std::string>>{{"辉晶", "充值", "兑换", "等级"}, {"设置"}}));
    EXPECT_TRUE(treeHasExchange()) << ui::dumpTree(page->view());
}

TEST_F(MePage, HeaderShowsTheAccountFromTheServices)
{
    showLoaded();
    // The follow count is shown from the held follows before its list comes,
    // and the header may be complete before the list's question has even
    // reached the service: every question is answered before they are counted.
    ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
    EXPECT_EQ(page->idLabel()->text(), "澄屿号:1001");
    // The account follows 2002; four viewers follow him.
    EXPECT_EQ(page->focusLabel()->text(), "1");
    EXPECT_EQ(page->fansLabel()->text(), "4");
    // The level reply went into the logged-in user.
    EXPECT_EQ(services.me->acceptGiftLevel, 2);
    EXPECT_EQ(services.me->acceptGiftExp, 120);
    EXPECT_EQ(services.me->givenGiftExp, 40);
    EXPECT_GE(services.peer.count("/userinfo/getuserinfo/getlevle.html"), 1u);
    EXPECT_GE(services.peer.count("/userinfo/getuserinfo/info.html") + services.peer.count("/mmora/followlist"), 1u);
    // The name row is centred on the screen.
    const Rect name = page->nameLabel()->convertRectTo(page->nameLabel()->bounds(), nullptr);
    EXPECT_LT(name.x(), window().bounds().width() / 2);
}

// The services refuse every part of the header: it shows no figure they did
// not give and says it could not load. Once they answer again the page fills
// itself while it is shown, with no tab change: at its next ask a few seconds
// later, or at once when the application becomes active again.
TEST_F(MePage, WithTheServicesRefusedNoFigureIsShownAndThePageFillsItselfOnceTheyAnswer)
{
    const char* const parts[] = {"/userinfo/getuserinfo.html", "/userinfo/getuserinfo/getlevle.html",
                                 "/mmora/followlist", "/mmora/fans"};
    struct Row {
        const char* why;
        bool foreground;
    } rows[] = {{"the page's next ask", false}, {"the application's return to the foreground", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // No follow list has come from the service yet.
        services.me->setFocusIDArray(std::nullopt);
        for (const char* path : parts)
            services.peer.fail("", path, peers::HttpPeerFailure::Refused);
        show();
        ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
        advance(0);
        EXPECT_EQ(page->focusLabel()->text(), XXNewPersionCtrl::kUnknownCount);
        EXPECT_EQ(page->fansLabel()->text(), XXNewPersionCtrl::kUnknownCount);
        EXPECT_EQ(page->idLabel()->text().find("0"), std::string::npos) << page->idLabel()->text();
        EXPECT_FALSE(page->failureLine()->isHidden());
        EXPECT_NE(dumpTree(*page->tableView()).find("网络连接失败"), std::string::npos);

        for (const char* path : parts)
            services.peer.fail("", path, peers::HttpPeerFailure::None);
        if (row.foreground) {
            auto& app = UIApplication::sharedApplication();
            app.resignActive();
            app.enterBackground();
            app.enterForeground();
            app.becomeActive();
        } else {
            advance(std::chrono::duration_cast<std::chrono::milliseconds>(XXNewPersionCtrl::kReloadAfterFailure).count());
        }
        ASSERT_TRUE(pump([&] { return page->fansLabel()->text() == "4" && page->nameLabel()->text() == "Sandbox user"; }))
            << page->nameLabel()->text() << " fans " << page->fansLabel()->text();
        ASSERT_TRUE(pump([&] { return page->focusLabel()->text() == "1"; })) << page->focusLabel()->text();
        EXPECT_EQ(page->idLabel()->text(), "澄屿号:1001");
        EXPECT_TRUE(page->failureLine()->isHidden());
    }
}

TEST_F(MePage, PullingDownStretchesTheHeaderAndLettingGoPutsItBack)
{
    show();
    auto header = page->tableView()->tableHeaderView();
    page->tableView()->setContentOffset(Point{0, -100});
    EXPECT_NE(page->tableView()->tableHeaderView(), header);
    EXPECT_EQ(header->superview(), &page->view());
    EXPECT_EQ(header->frame().height(), 422);
    EXPECT_EQ(page->headerViewBottomView()->frame().y(), 336);
    // The edit button stays over the stretched header.
    EXPECT_EQ(page->view().subviews().back(), page->editButton());
    page->tableView()->setContentOffset(Point{0, 0});
    EXPECT_EQ(page->tableView()->tableHeaderView(), header);
    EXPECT_EQ(header->frame().height(), 322);
    EXPECT_EQ(page->headerViewBottomView()->frame().y(), 236);
}

TEST_F(MePage, SignaturePillFitsItsText)
{
    showLoaded();
    struct Case {
        const char* why;
        std::string intro;
        double pill;
        double label;
        std::string shown;
    };
    std::string long400;
    for (int i = 0; i < 40; ++i)
        long400 += "签名文字";
    const Case cases[] = {
        {"a short text gets the least width", "嗨", 50, 32.5, "嗨"},
        {"a long text is held at the widest", long400, 343, 325.5, long400},
        {"no signature shows the prompt", "", 103, 85.5, "个性签名"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        services.me->setUserIntro(c.intro);
        page->makeData();
        EXPECT_EQ(page->introPill()->frame().width(), c.pill);
        EXPECT_DOUBLE_EQ(page->introPill()->center().x, window().bounds().width() / 2);
        EXPECT_EQ(page->introLabel()->frame().width(), c.label);
        EXPECT_EQ(page->introLabel()->text(), c.shown);
    }
}

TEST_F(MePage, AVisitorSeesTheLoginPromptAndMeetsTheLoginGate)
{
    auto visitor = std::make_shared<VMCurrentUserItem>();
    VMWebClientManager::defaultWebClient().setCurrentUserItem(visitor);
    show();
    drain();
    EXPECT_EQ(page->nameLabel()->text(), "登录/注册");
    EXPECT_EQ(page->idLabel()->text(), "澄屿号:0");
    EXPECT_EQ(page->focusLabel()->text(), "0");
    EXPECT_EQ(page->fansLabel()->text(), "0");
    EXPECT_EQ(services.peer.count("/userinfo/getuserinfo.html"), 0u);

    UIEvents::tapView(*page->headImageView());
    EXPECT_EQ(shell->loginGates, 1);
    UIEvents::tapView(*page->editButton());
    EXPECT_EQ(shell->loginGates, 2);
    tapRow(0, 1);  // 充值
    EXPECT_EQ(shell->loginGates, 3);
    EXPECT_TRUE(recharges.empty());
    // The pages that need no login open with user id 0.
    tapRow(0, 0);
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->strURL(),
              ServerURL::appHost() + "frontend/web/index.php?r=rankinglist/contribution&user_id=0&uid=0");
}

TEST_F(MePage, AfterALogOutTheVisitorSeesNoneOfTheLastUsersSignature)
{
    showLoaded();
    services.me->setUserIntro("每晚八点见");
    page->makeData();
    ASSERT_EQ(page->introLabel()->text(), "每晚八点见");
    // The user logs out; the tab comes on screen again.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(std::make_shared<VMCurrentUserItem>());
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    EXPECT_EQ(page->nameLabel()->text(), "登录/注册");
    EXPECT_EQ(page->introLabel()->text(), "个性签名");
    EXPECT_EQ(page->introPill()->frame().width(), 103) << "the pill of the empty prompt";
}

TEST_F(MePage, RowsOpenTheirPages)
{
    showLoaded();
    tapRow(0, 0);
    EXPECT_EQ(topTitle(), "辉晶贡献榜");
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->strURL(),
              ServerURL::appHost() + "frontend/web/index.php?r=rankinglist/contribution&user_id=1001&uid=1001");
    pageNav->popViewController(false);
    settle();

    tapRow(0, 1);
    EXPECT_EQ(recharges, std::vector<int64_t>{0});

    tapRow(0, 2);
    EXPECT_EQ(topTitle(), "兑换");
    const std::string exchange = VMCommonWebViewCtrl::instance()->strURL();
    EXPECT_TRUE(std::regex_match(exchange, std::regex(std::regex_replace(ServerURL::webPageHost(), std::regex("[.?]"), "\\$&")
                                                      + "withdrawals\\.html\\?a=[0-9]+\\.[0-9]{6}&uid=1001")))
        << exchange;
    pageNav->popViewController(false);
    settle();

    tapRow(0, 3);
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->strURL(),
              ServerURL::appHost() + "frontend/web/index.php?r=giftrec/index&user_id=1001");
    pageNav->popViewController(false);
    settle();

    tapRow(1, 0);
    EXPECT_EQ(topTitle(), "设置");
}

TEST_F(MePage, CountAreasOpenTheFollowAndFansLists)
{
    showLoaded();
    UIEvents::tapView(*page->bottomArea(101));
    settle();
    auto fans = std::dynamic_pointer_cast<XXFocusCtrl>(pageNav->topViewController()->shared_from_this());
    ASSERT_TRUE(fans);
    EXPECT_EQ(fans->title(), "粉丝");
    ASSERT_TRUE(pump([&] { return fans->rows().size() == 4 && fans->rows()[0]->name() == "Ava"; }));
    pageNav->popViewController(false);
    settle();

    UIEvents::tapView(*page->bottomArea(100));
    settle();
    auto follows = std::dynamic_pointer_cast<XXFocusCtrl>(pageNav->topViewController()->shared_from_this());
    ASSERT_TRUE(follows);
    EXPECT_EQ(follows->title(), "关注");
    EXPECT_EQ(follows->rows().size(), 1u);
}

TEST_F(MePage, TheFansAreaBeforeTheFansArrivedOpensAnEmptyFansList)
{
    services.peer.hold("GET", "/mmora/fans");
    show();
    UIEvents::tapView(*page->bottomArea(101));
    settle();
    auto fans = std::dynamic_pointer_cast<XXFocusCtrl>(pageNav->topViewController()->shared_from_this());
    ASSERT_TRUE(fans);
    EXPECT_EQ(fans->iType(), 2);
    EXPECT_TRUE(fans->rows().empty());
    services.peer.release("GET", "/mmora/fans");
}

} // namespace
