// Registration and password reset: the SMS code's 60-second wait and how it
// survives leaving the screen (the wall clock is injected and moves with the
// virtual one), the input checks, a reset that returns to the phone login and
// a registration that goes on to the profile completion.
#include "LoginFixture.h"

#include "user_center/login/XXPersonInfoCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"
#include "user_center/login/XXRegisterCtrl.h"

using namespace user_center_test;

namespace {

constexpr const char* kNewPhone = "13900000001";

class Register : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        halfPastAWholeSecond();
        tap(find("UIButton", "手机号登录/注册"));
    }
    // The wall clock reads half a second past a whole second now, as a real
    // clock almost always does, and moves with the virtual one from here.
    void halfPastAWholeSecond()
    {
        const double base = 1767225600.5 - std::chrono::duration<double>(loop().now()).count();
        XXRegisterCtrl::setClock([base] { return base + std::chrono::duration<double>(loop().now()).count(); });
    }
    void TearDown() override
    {
        XXRegisterCtrl::setClock({});
        LoginTest::TearDown();
    }
    XXRegisterCtrl& open(bool reset)
    {
        tap(find("UIButton", reset ? "忘记密码?" : "title=\"注册\""));
        auto* screen = dynamic_cast<XXRegisterCtrl*>(top());
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
    std::string codeTitle(XXRegisterCtrl& screen) { return screen.getVcodeBtn().titleForState(ui::ControlStateNormal); }
    void submit(XXRegisterCtrl& screen)
    {
        tap(find("UIButton", screen.type() == 1 ? "title=\"完成\"" : "title=\"注册\" background="));
    }
};

} // namespace

TEST_F(Register, TheCodeWaitsSixtySecondsAcrossScreensAndJobs)
{
    auto& screen = open(false);
    EXPECT_EQ(screen.navigationItem().title, "注册");
    EXPECT_EQ(codeTitle(screen), "验证");
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/register.png");

    // A number that is no mobile number is refused before anything is sent.
    screen.userTextField().setText("2390000000");
    tap(&screen.getVcodeBtn());
    EXPECT_EQ(lastToast(), "请输入正确的手机号");
    EXPECT_TRUE(sentTo("/userinfo/identityphone.html").empty());

    // The answer is taken while the virtual clock stands at half past a
    // second: the deadline is stored cut to whole seconds, so an answer that
    // landed at a whole second (as one could, during a tap's half second)
    // would start the count at 60.
    screen.userTextField().setText(kNewPhone);
    halfPastAWholeSecond();
    press(&screen.getVcodeBtn());
    ASSERT_TRUE(pump([&] { return codeTitle(screen) != "验证"; }));
    const auto sent = sentTo("/userinfo/identityphone.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("type"), "1");
    EXPECT_EQ(sent[0].param("mobile"), kNewPhone);
    EXPECT_EQ(sent[0].params.count("user_id"), 0u);
    EXPECT_EQ(codeTitle(screen), "59秒");
    EXPECT_FALSE(screen.getVcodeBtn().isEnabled());

    // Leave with 42 seconds to go; the reset screen opened 10 s later waits on.
    for (int i = 0; i < 60 && codeTitle(screen) != "42秒"; ++i)
        advance(1000);
    ASSERT_EQ(codeTitle(screen), "42秒");
    loginNav->popViewController(false);
    advance(10000);
    auto& reset = open(true);
    EXPECT_EQ(reset.navigationItem().title, "忘记密码");
    EXPECT_EQ(codeTitle(reset), "32秒");
    EXPECT_FALSE(reset.getVcodeBtn().isEnabled());
    advance(32000);
    EXPECT_EQ(codeTitle(reset), "0秒") << "the count goes down to 0 before the button comes back";
    advance(1000);
    EXPECT_EQ(codeTitle(reset), "验证");
    EXPECT_TRUE(reset.getVcodeBtn().isEnabled());

    // The reset asks for a code of its own type.
    services.peer.clearRequests();
    reset.userTextField().setText(kNewPhone);
    tap(&reset.getVcodeBtn());
    ASSERT_TRUE(pump([&] { return codeTitle(reset) != "验证"; }));
    EXPECT_EQ(sentTo("/userinfo/identityphone.html").at(0).param("type"), "3");
    advance(60000);
    EXPECT_EQ(codeTitle(reset), "验证");
}

TEST_F(Register, ARefusedCodeRequestShowsTheServersTextAndStartsNoWait)
{
    auto& screen = open(false);
    services.peer.route("POST", "/userinfo/identityphone.html",
                        peers::jsonReply({{"code", 0}, {"msg", "发送太频繁"}}));
    screen.userTextField().setText(kNewPhone);
    tap(&screen.getVcodeBtn());
    ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
    EXPECT_EQ(lastToast(), "发送太频繁");
    EXPECT_EQ(codeTitle(screen), "验证");
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
}

TEST_F(Register, TheInputIsCheckedInOrder)
{
    auto& screen = open(false);
    struct Row {
        const char* phone;
        const char* code;
        std::string password;
        const char* toast;
    };
    const Row rows[] = {
        {"", "", "", nullptr},                                        // nothing typed
        {"2390000000", "123456", "12345678", "请输入正确的手机号"},  // the number before the code
        {kNewPhone, "", "12345678", "请输入验证码"},
        {kNewPhone, "123456", "", "请输入密码"},
        {kNewPhone, "123456", "1234567", "密码格式错误"},
        {kNewPhone, "123456", std::string(17, 'x'), "密码格式错误"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.phone) + " / " + row.code + " / " + row.password);
        ui::ToastCenter::defaultCenter().reset();
        screen.userTextField().setText(row.phone);
        screen.vCodeTextField().setText(row.code);
        screen.passTextField().setText(row.password);
        submit(screen);
        drain();
        EXPECT_EQ(lastToast(), row.toast ? row.toast : "");
    }
    EXPECT_TRUE(sentTo("/userinfo/reg.html").empty());
}

TEST_F(Register, ARegistrationGoesOnToTheProfileCompletion)
{
    auto& screen = open(false);
    screen.userTextField().setText(kNewPhone);
    screen.vCodeTextField().setText("123456");
    screen.passTextField().setText("Fresh-pass-1");
    submit(screen);
    ASSERT_TRUE(pump([&] { return dynamic_cast<XXPersonInfoCtrl*>(top()) != nullptr; }));
    const auto sent = sentTo("/userinfo/reg.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("mobile"), kNewPhone);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), "PHONE");
    EXPECT_FALSE(atHome());

    // The service refuses a number it knows; the screen stays with its texts.
    loginNav->popViewController(false);
    settle();
    ui::ToastCenter::defaultCenter().reset();
    screen.userTextField().setText(peers::ServiceWorld::kAccountPhone);
    submit(screen);
    ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
    EXPECT_EQ(lastToast(), "该手机号已注册");
    EXPECT_EQ(top(), &screen);
}

TEST_F(Register, AResetConfirmsAndReturnsToThePhoneLogin)
{
    auto* phone = dynamic_cast<XXPhoneLoginCtrl*>(top());
    ASSERT_NE(phone, nullptr);
    phone->userTextField().setText(peers::ServiceWorld::kAccountPhone);
    auto& reset = open(true);
    reset.userTextField().setText(peers::ServiceWorld::kAccountPhone);
    reset.vCodeTextField().setText("123456");
    reset.passTextField().setText("New-pass-123");
    submit(reset);
    ASSERT_TRUE(pump([&] { return top() == phone; }));
    settle();
    EXPECT_EQ(lastToast(), "密码修改成功！");
    EXPECT_EQ(phone->userTextField().text(), peers::ServiceWorld::kAccountPhone) << "the phone login is as it was";
    const auto sent = sentTo("/userinfo/editinfo/repass.html");
    ASSERT_EQ(sent.size(), 1u);
}
