// The shared web page screen against the demo world's pages: titles, the
// blank page between two showings, the bar looks of the ranking and exchange
// pages and what going back restores, the app's own "showuserinfo://" links
// beside the links it refuses, and the empty state of a first load that
// fails and its retry.
#include "UserCenterFixture.h"

#include "foundation/UIViewWQExtention.h"
#include "platform/Percent.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "support/TempAppHome.h"
#include "foundation/UIImageWQExtention.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/settings/XXAboutCtrl.h"

#include <array>

using namespace ui;

namespace {

const auto& kHome = test_support::TempAppHome::install("velmora-usercenter");

std::array<int, 3> rgbOf(const ui::Color& c)
{
    return {int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
}

class WebPageScreen : public user_center_test::UserCenterTest {
protected:
    void SetUp() override
    {
        UserCenterTest::SetUp();
        // A page that is one big link, so that a tap anywhere follows it.
        services.peer.route("GET", "/link", [](const peers::HttpPeerRequest& r) {
            return peers::HttpPeerReply::text(
                "<html><head><title>Link</title></head><body style=\"margin:0\"><a href=\"" + r.param("to")
                    + "\" style=\"display:block;height:500px\">follow</a></body></html>",
                "text/html; charset=utf-8");
        });
    }
    void TearDown() override
    {
        // The shared screen outlives the test: take it off this test's stack.
        // It leaves as a pop does, so that it goes back to its blank page;
        // replaced without leaving, it would keep this case's page, and a
        // later case's failed first load would find a page already shown.
        nav->popToViewController(home.get(), false);
        nav->setViewControllers({home}, false);
        settle();
        UserCenterTest::TearDown();
    }
    VMCommonWebViewCtrl& page() { return *VMCommonWebViewCtrl::instance(); }
    UIWebView& web() { return *page().webView1(); }
    void open(const std::string& title, const std::string& url)
    {
        VMCommonWebViewCtrl::open(*home, title, url);
        settle();
    }
    bool shows(const std::string& path) { return web().location() == services.url(path) && !web().isLoading(); }
    UINavigationBar& bar() { return nav->navigationBar(); }
    bool lineHidden() { return bar().viewWithTag(stringTag("lineTag"))->isHidden(); }
    std::string barPicture() { return bar().backgroundImage() ? bar().backgroundImage()->name() : ""; }
    // The top of the window as drawn: status bar and navigation bar.
    static constexpr double kBarHeight = 64;
    platform::Image barAsShown()
    {
        const platform::Image all = renderImage(window());
        const int rows = int(kBarHeight * all.height() / window().bounds().height());
        platform::Image strip(all.width(), rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < all.width(); ++x)
                strip.setPixel(x, y, all.pixel(x, y));
        return strip;
    }
    static size_t differingPixels(const platform::Image& a, const platform::Image& b)
    {
        if (a.width() != b.width() || a.height() != b.height())
            return size_t(-1);
        size_t n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += !(a.pixel(x, y) == b.pixel(x, y));
        return n;
    }
    bool emptyStateShown() { return web().scrollView().viewWithTag(WQExtention::kNoResultTag) != nullptr; }
};

} // namespace

TEST_F(WebPageScreen, AnEmptyTitleBecomesThePagesOwnAGivenOneStays)
{
    open("", services.url("/service_provision.html"));
    EXPECT_EQ(page().navigationItem().title, "") << "no title before the page is in";
    ASSERT_TRUE(pump([&] { return shows("/service_provision.html"); }));
    settle();
    EXPECT_EQ(page().navigationItem().title, "服务条款");
    EXPECT_EQ(page().strTitle(), "服务条款");
    // A later page in the same showing keeps it.
    web().loadRequest(services.url("/withdrawals.html?uid=1001"));
    ASSERT_TRUE(pump([&] { return web().title() == "兑换" && !web().isLoading(); }));
    settle();
    EXPECT_EQ(page().navigationItem().title, "服务条款");
    pop();

    open("等级", services.url("/frontend/web/index.php?r=giftrec/index&user_id=1001"));
    ASSERT_TRUE(pump([&] { return web().title() == "等级" && !web().isLoading(); }));
    settle();
    EXPECT_EQ(page().navigationItem().title, "等级");
    // The page was fetched with the cache settings switched off after it.
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("WebKitCacheModelPreferenceKey"), 0);
    EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("WebKitDiskImageCacheEnabled").is_null());
}

TEST_F(WebPageScreen, ASecondShowingStartsFromABlankPage)
{
    open("服务条款", services.url("/service_provision.html"));
    ASSERT_TRUE(pump([&] { return shows("/service_provision.html"); }));
    pop();
    EXPECT_EQ(web().location(), "about:blank");
    EXPECT_EQ(web().title(), "");

    services.peer.hold("GET", "/withdrawals.html");
    open("兑换", services.url("/withdrawals.html?uid=1001"));
    // The new page is on its way; the old one is not shown meanwhile.
    EXPECT_EQ(web().location(), "about:blank");
    services.peer.release("GET", "/withdrawals.html");
    ASSERT_TRUE(pump([&] { return shows("/withdrawals.html?uid=1001"); }));
    EXPECT_EQ(web().title(), "兑换");
}

TEST_F(WebPageScreen, TheRankingAndExchangeBarsAndWhatBackRestores)
{
    // What the user sees of the bar (status bar included) on the stack's own screen.
    const platform::Image stackBar = barAsShown();
    ASSERT_EQ(barPicture(), "nav_bg");
    open("辉晶贡献榜", services.url("/frontend/web/index.php?r=rankinglist/contribution&user_id=2001&uid=1001"));
    EXPECT_EQ(barPicture(), "gongxian_top");
    EXPECT_TRUE(lineHidden());
    EXPECT_FALSE(web().scrollView().bounces());
    // The ranking picture fills the whole bar: no white band under it.
    const platform::Image ranking = barAsShown();
    for (const double y : {10.0, 40.0, 54.0, 62.0}) {
        SCOPED_TRACE(y);
        // Right of the title, where the bar shows nothing but its picture.
        const auto p = ranking.pixel(ranking.width() * 4 / 5, int(y * ranking.height() / kBarHeight));
        EXPECT_FALSE(p.r > 240 && p.g > 240 && p.b > 240) << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }
    ASSERT_TRUE(pump([&] { return web().title() == "辉晶贡献榜"; }));
    pop();
    EXPECT_EQ(differingPixels(barAsShown(), stackBar), 0u) << "back on the stack, its bar looks as before";
    EXPECT_FALSE(lineHidden());

    open("兑换", services.url("/withdrawals.html?uid=1001"));
    ASSERT_TRUE(bar().barTintColor());
    EXPECT_EQ(rgbOf(*bar().barTintColor()), (std::array<int, 3>{216, 61, 255}));
    const platform::Image exchange = barAsShown();
    for (const double y : {10.0, 54.0, 62.0}) {
        const auto p = exchange.pixel(exchange.width() * 4 / 5, int(y * exchange.height() / kBarHeight));
        EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{216, 61, 255})) << y;
    }
    EXPECT_TRUE(lineHidden());
    pop();
    EXPECT_EQ(differingPixels(barAsShown(), stackBar), 0u);
    EXPECT_FALSE(lineHidden());

    // A banner page afterwards: the plain bar with its line, and still no bounce.
    open("", services.url("/activity/1.html"));
    EXPECT_EQ(barPicture(), "nav_bg");
    EXPECT_FALSE(lineHidden());
    EXPECT_FALSE(web().scrollView().bounces());
    ASSERT_TRUE(pump([&] { return shows("/activity/1.html"); }));
    settle();
    EXPECT_EQ(page().navigationItem().title, "活动 1");
    renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/web_page_banner.png");
    pop();
    EXPECT_EQ(differingPixels(barAsShown(), stackBar), 0u);
}

TEST_F(WebPageScreen, LeavingGivesBackWhateverLookTheStackHad)
{
    // A screen pushed after a web page shows the bar it showed before one.
    auto about = make<XXAboutCtrl>();
    push(about);
    const platform::Image aboutBefore = barAsShown();
    pop();
    // A stack whose bar has a look of its own, line hidden, keeps it too.
    const auto own = UIImage::withBitmap(WQExtention::imageWithColor(rgb(20, 120, 60), 8, 8), "own")->stretchable(4, 4);
    for (const char* title : {"辉晶贡献榜", "兑换", "", "等级"}) {
        SCOPED_TRACE(title);
        open(title, services.url("/service_provision.html"));
        pop();
        about = make<XXAboutCtrl>();
        push(about);
        EXPECT_EQ(differingPixels(barAsShown(), aboutBefore), 0u);
        pop();
    }
    renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/web_page_left.png");
    about = make<XXAboutCtrl>();
    push(about);
    renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/about_after_web_page.png");
    pop();

    const auto original = bar().backgroundImage();
    bar().setBackgroundImage(own);
    bar().setBarTintColor(std::nullopt);
    bar().viewWithTag(stringTag("lineTag"))->setHidden(true);
    settle();
    const platform::Image ownBar = barAsShown();
    for (const char* title : {"辉晶贡献榜", "兑换", ""}) {
        SCOPED_TRACE(title);
        open(title, services.url("/service_provision.html"));
        pop();
        EXPECT_EQ(bar().backgroundImage(), own);
        EXPECT_FALSE(bar().barTintColor());
        EXPECT_TRUE(lineHidden());
        EXPECT_EQ(differingPixels(barAsShown(), ownBar), 0u);
    }
    bar().setBackgroundImage(original);
    bar().viewWithTag(stringTag("lineTag"))->setHidden(false);
}

TEST_F(WebPageScreen, TheAppsOwnLinksOpenTheCardOthersAreRefused)
{
    struct Row {
        const char* why;
        std::string link;
        size_t cards;        // cards opened by the tap
        int64_t cardUser;
        bool loads;          // the web view follows it
    };
    const Row rows[] = {
        {"the app's scheme with an id opens that user's card", "showuserinfo://12345", 1, 12345, false},
        {"the scheme without digits names nobody", "showuserinfo://abc", 0, 0, false},
        {"scripts never run", "javascript:alert(1)", 0, 0, false},
        {"local files are never read", "file:///etc/passwd", 0, 0, false},
        {"inline documents are not shown", "data:text/html,<title>x</title>", 0, 0, false},
        {"a web link merely holding the scheme is an ordinary link",
         services.url("/service_provision.html?next=showuserinfo://7"), 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        cards.clear();
        const std::string start = services.url("/link?to=" + platform::percentEscape(row.link));
        open("Links", start);
        ASSERT_TRUE(pump([&] { return web().location() == start && !web().isLoading(); }));
        const size_t before = services.peer.requests().size();
        UIEvents::tapView(web());
        if (row.loads) {
            ASSERT_TRUE(pump([&] { return web().location() == row.link && !web().isLoading(); }));
        } else {
            drain();
            EXPECT_EQ(web().location(), start) << "the page stays";
            EXPECT_EQ(services.peer.requests().size(), before) << "nothing was fetched";
        }
        ASSERT_EQ(cards.size(), row.cards);
        if (row.cards) {
            EXPECT_EQ(cards[0].item->ID, row.cardUser);
            EXPECT_FALSE(cards[0].noFollowEnable);
            EXPECT_FALSE(cards[0].isInRoom);
            EXPECT_EQ(cards[0].parentController, &page());
        }
        pop();
    }
}

TEST_F(WebPageScreen, AFailedFirstLoadShowsNoDataAndATapRetries)
{
    services.peer.fail("GET", "/service_provision.html", peers::HttpPeerFailure::Refused);
    open("服务条款", services.url("/service_provision.html"));
    ASSERT_TRUE(pump([&] { return emptyStateShown(); }));
    auto* blank = web().scrollView().viewWithTag(WQExtention::kNoResultTag);
    bool saysNoData = false;
    for (auto& v : blank->subviews())
        if (auto* label = v->as<UILabel>())
            saysNoData = label->text() == "暂无数据";
    EXPECT_TRUE(saysNoData);

    services.peer.fail("GET", "/service_provision.html", peers::HttpPeerFailure::None);
    UIEvents::tapView(*blank);
    ASSERT_TRUE(pump([&] { return shows("/service_provision.html"); }));
    EXPECT_FALSE(emptyStateShown());
}

TEST_F(WebPageScreen, AStoredTextThatIsNoWebAddressShowsNoData)
{
    for (const std::string text : {"service_provision.html", "http:// spaced host/", "ftp://127.0.0.1/x", ""}) {
        SCOPED_TRACE(text);
        open("服务条款", text);
        EXPECT_TRUE(emptyStateShown());
        pop();
    }
    EXPECT_EQ(VMCommonWebViewCtrl::userIdOfLink("showuserinfo://99999999999999999999"), 0) << "too long for 64 bits";
    EXPECT_EQ(VMCommonWebViewCtrl::userIdOfLink("showuserinfo://42x"), 42);
}

TEST_F(WebPageScreen, TheSharedScreenIsTakenOffTheStackItWasOn)
{
    open("服务条款", services.url("/service_provision.html"));
    // Another tab's stack opens the page while this stack still shows it.
    auto otherRoot = make<BSViewController>();
    auto other = make<BSNavigationController>(otherRoot);
    other->view();
    VMCommonWebViewCtrl::open(*otherRoot, "兑换", services.url("/withdrawals.html?uid=1001"));
    settle();
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->viewControllers().front(), home);
    ASSERT_EQ(other->viewControllers().size(), 2u);
    EXPECT_EQ(page().navigationController(), other.get());
    other->setViewControllers({otherRoot}, false);
}
