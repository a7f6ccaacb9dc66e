// The maker-account login as a user meets it: the chooser's maker button
// (shown once the remote switch is on) presents the screen in a navigation of
// its own; the id is read as a number before anything is sent; the service's
// clock is asked first, then the login; a success closes the flow, toasts and
// shows the tab bar; the back button closes the whole flow.
#include "LoginFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIButton.h"
#include "user_center/login/XXMoraLoginCtrl.h"
#include "web_api/ServerURL.h"
#include "peers/DroppingHttpServer.h"
#include "web_api/NSObjectXX.h"
#include "support/GoldenImage.h"

#include <filesystem>

#include <climits>
#include <string>
#include <functional>

using namespace user_center_test;

namespace {

class MakerLogin : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        platform::OutsideSdk::shared().setRemoteString("IS_MORA_WITH_MORA", "1");
        platform::NotificationCenter::defaultCenter().post("IS_SHENHE");
        settle();
    }
    // Taps the maker button, the last of the row; the screen shown.
    XXMoraLoginCtrl& open()
    {
        tap(chooser->view().viewWithTag(XXLoginCtrl::kRowTagBase + 3));
        auto* nav = dynamic_cast<ui::UINavigationController*>(loginNav->presentedViewController());
        EXPECT_NE(nav, nullptr);
        auto* screen = nav ? dynamic_cast<XXMoraLoginCtrl*>(nav->topViewController()) : nullptr;
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    void enter(XXMoraLoginCtrl& screen, const std::string& id, const std::string& password)
    {
        screen.nameTextField().setText("");
        screen.passwordTextField().setText("");
        type(screen.nameTextField(), id);
        type(screen.passwordTextField(), password);
    }
    void submit(XXMoraLoginCtrl& screen) { tap(findIn(screen.view(), "UIButton", "title=\"登录\"")); }
};

} // namespace

TEST_F(MakerLogin, TheIdIsReadAsALeadingNumberBeforeAnythingIsSent)
{
    auto& screen = open();
    EXPECT_EQ(screen.navigationItem().title, "登录");
    struct Row {
        const char* id;
        const char* password;
        const char* toast;     // what the user is told
        const char* sentId;    // the "user_id" sent, nullptr when nothing goes out
    };
    const Row rows[] = {
        {"", "secret-1", "请输入正确的Velmora ID", nullptr},
        {"0", "secret-1", "请输入正确的Velmora ID", nullptr},
        {"abc", "secret-1", "请输入正确的Velmora ID", nullptr},
        {"1001", "", "请输入Velmora密码", nullptr},
        // Digits up to the first letter; the demo world knows no 123.
        {"123abc", "secret-1", "No such account", "123"},
        // Twenty digits saturate at the largest 64-bit number, as strtoll does.
        {"99999999999999999999", "secret-1", "No such account", "9223372036854775807"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " / " + row.password);
        ui::ToastCenter::defaultCenter().reset();
        services.peer.clearRequests();
        enter(screen, row.id, row.password);
        submit(screen);
        if (row.sentId)
            ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
        else
            drain();
        EXPECT_EQ(lastToast(), row.toast);
        const auto sent = sentTo("/userinfo/loginmora/login.html");
        ASSERT_EQ(sent.size(), row.sentId ? 1u : 0u);
        if (row.sentId) {
            EXPECT_EQ(sent[0].param("user_id"), row.sentId);
        }
        EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
        EXPECT_EQ(screen.nameTextField().text(), row.id) << "a refusal leaves the typed id in place";
    }
    EXPECT_FALSE(atHome());
    EXPECT_EQ(XXMoraLoginCtrl::accountId("-5"), -5);
    EXPECT_EQ(XXMoraLoginCtrl::accountId("-99999999999999999999"), LLONG_MIN);
}

TEST_F(MakerLogin, ASuccessAsksTheClockFirstThenClosesTheFlowAndGoesHome)
{
    auto& screen = open();
    settle();
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/maker_login.png");
    enter(screen, std::to_string(peers::ServiceWorld::kAccountId), "maker-pass-9");
    press(findIn(screen.view(), "UIButton", "title=\"登录\""));
    EXPECT_TRUE(ui::ProgressHUD::shared().isVisible());
    settle();
    // The answer, then the dismissal's slide on the virtual clock.
    ASSERT_TRUE(pump([&] { return !ui::ProgressHUD::shared().isVisible(); }));
    settle();
    ASSERT_TRUE(atHome()) << lastToast();
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    EXPECT_EQ(lastToast(), "Velmora登录成功");
    EXPECT_EQ(loginNav->presentedViewController(), nullptr) << "the presented flow is closed";
    EXPECT_EQ(window().rootViewController(), shell->tabs);

    // The clock goes first: the sealed password is made with its time.
    std::vector<std::string> order;
    for (const auto& r : services.peer.requests())
        if (r.path == "/userinfo/loginauto/time.html" || r.path == "/userinfo/loginmora/login.html")
            order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/userinfo/loginauto/time.html", "/userinfo/loginmora/login.html"}));
    const auto sent = sentTo("/userinfo/loginmora/login.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("user_id"), std::to_string(peers::ServiceWorld::kAccountId));
    EXPECT_EQ(sent[0].param("pwd").find("maker-pass-9"), std::string::npos) << "the password goes sealed";
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), "MORA");
    ASSERT_TRUE(me());
    EXPECT_EQ(me()->ID, peers::ServiceWorld::kAccountId);
}

TEST_F(MakerLogin, WithoutTheServiceClockTheLoginIsNotSentAndTheUserIsTold)
{
    struct Row {
        const char* what;
        std::function<void(peers::HttpPeer&)> breakClock;
    };
    const Row rows[] = {
        // The service fails outright.
        {"a server error",
         [](peers::HttpPeer& peer) {
             peer.fail("POST", "/userinfo/loginauto/time.html", peers::HttpPeerFailure::ServerError);
         }},
        // It answers, but with no time to seal the password with.
        {"a reply without the time",
         [](peers::HttpPeer& peer) {
             peer.fail("POST", "/userinfo/loginauto/time.html", peers::HttpPeerFailure::None);
             peer.route("POST", "/userinfo/loginauto/time.html", peers::jsonReply({{"code", 0}, {"msg", ""}}));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.breakClock(services.peer);
        services.peer.clearRequests();
        ui::ToastCenter::defaultCenter().reset();
        auto& screen = open();
        enter(screen, "1001", "maker-pass-9");
        submit(screen);
        ASSERT_TRUE(pump([&] { return !ui::ProgressHUD::shared().isVisible(); }));
        drain();
        EXPECT_TRUE(sentTo("/userinfo/loginmora/login.html").empty());
        EXPECT_FALSE(atHome());
        EXPECT_EQ(loginNav->presentedViewController()->className(), "BSNavigationController") << "the screen stays";
        EXPECT_EQ(lastToast(), NSObjectXX::kNetworkFailureText) << "the user is told the login failed";
        loginNav->dismissViewController(false);
        settle();
    }
}

// A login that sets up a session is sent once: when the server drops the
// connection, the user is told, and the request never goes out again behind
// his back.
TEST_F(MakerLogin, ALoginWhoseConnectionDropsIsSentOnce)
{
    // The service tells its clock and keeps the connection, then drops the
    // login without a word.
    peers::DroppingHttpServer server(
        [](const std::string& request) { return request.find("/userinfo/loginmora/login.html") != std::string::npos; },
        peers::DroppingHttpServer::Drops::Every,
        {"application/json", R"({"code":1,"data":{"time":"1700000000"}})"});
    auto& screen = open();
    ServerURL::setApiHost(server.url());
    enter(screen, "1001", "maker-pass-9");
    submit(screen);
    ASSERT_TRUE(pump([&] { return !ui::ProgressHUD::shared().isVisible(); }));
    drain();
    EXPECT_EQ(server.picked(), 1);
    EXPECT_EQ(lastToast(), NSObjectXX::kNetworkFailureText);
    EXPECT_FALSE(atHome());
    ServerURL::setApiHost(services.url("/"));
}

TEST_F(MakerLogin, TheBackButtonClosesTheWholeFlow)
{
    auto& screen = open();
    auto* back = dynamic_cast<ui::UIButton*>(screen.navigationItem().leftBarButtonItem->customView().get());
    ASSERT_NE(back, nullptr);
    tap(back);
    EXPECT_EQ(loginNav->presentedViewController(), nullptr);
    EXPECT_EQ(top(), chooser.get());
    EXPECT_TRUE(chooser->panning()) << "the chooser shows again";
}

TEST_F(MakerLogin, ASuccessWithoutABlockOnlyClosesTheScreen)
{
    auto screen = ui::make<XXMoraLoginCtrl>();
    auto nav = ui::make<BSNavigationController>(screen);
    chooser->presentViewController(nav, false);
    settle();
    screen->nameTextField().setText("1001");
    screen->passwordTextField().setText("maker-pass-9");
    submit(*screen);
    ASSERT_TRUE(pump([&] { return !ui::ProgressHUD::shared().isVisible(); }));
    settle();
    EXPECT_EQ(loginNav->presentedViewController(), nullptr);
    EXPECT_EQ(toastCount(), 0u);
    EXPECT_FALSE(atHome());
}

// The 登录 button's backgrounds are small pictures stretched with caps of 3
// points: the rounded corners and edges keep their size and only the middle
// column and row grow. Scaled instead, the edges smear into a blurred bar.
TEST_F(MakerLogin, TheLoginButtonStretchesItsBackgroundBetweenItsCaps)
{
    auto& screen = open();
    settle();
    auto* button = dynamic_cast<ui::UIButton*>(findIn(screen.view(), "UIButton", "title=\"登录\""));
    ASSERT_TRUE(button);
    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "maker-login-button.png";
    ASSERT_TRUE(ui::renderPng(*button, path));
    const platform::Image shot = ui::renderImage(*button);
    const auto source =
        platform::Image::readPng(std::filesystem::path(VELMORA_RESOURCES_DIR) / "images" / "main_model_button_bg.png");
    ASSERT_TRUE(source);
    const int w = shot.width(), h = shot.height();
    const int sw = source->width(), sh = source->height();
    ASSERT_GT(w, 3 * sw);
    ASSERT_GT(h, 3 * sh);
    constexpr int kCap = 3;
    // Away from the centred title: the pixels a few points in from the left.
    const int middleX = kCap + 4;
    struct Row {
        const char* why;
        int x, y;      // in the button
        int sx, sy;    // the picture's pixel that must show there
    } rows[] = {
        {"top-left corner, unscaled", 0, 0, 0, 0},
        {"inside the top-left cap", kCap - 1, kCap - 1, kCap - 1, kCap - 1},
        {"bottom-right corner, unscaled", w - 1, h - 1, sw - 1, sh - 1},
        {"just inside the bottom-right cap", w - (sw - kCap - 1), h - (sh - kCap - 1), kCap + 1, kCap + 1},
        {"the top edge stretched along", middleX, 0, kCap, 0},
        {"the left edge stretched down", 0, h / 2, 0, kCap},
        {"the middle is the picture's middle pixel", middleX, h / 2, kCap, kCap},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto got = shot.pixel(row.x, row.y), want = source->pixel(row.sx, row.sy);
        EXPECT_NEAR(got.r, want.r, 2);
        EXPECT_NEAR(got.g, want.g, 2);
        EXPECT_NEAR(got.b, want.b, 2);
        EXPECT_NEAR(got.a, want.a, 2);
    }
    EXPECT_TRUE(test_support::matchesGolden(
        shot, path, std::filesystem::path(VELMORA_FIXTURES_DIR) / "user_center" / "maker-login-button.png"));
}
