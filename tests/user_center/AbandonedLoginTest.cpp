// A login form the user backs out of while its answer is held: the phone
// login, the maker-account login and the registration. When the answer then
// comes, nobody is logged in for it, nothing of it is saved, no toast or
// screen of the gone form shows, and a user who logged in by phone meanwhile
// stays who he is.
#include "LoginFixture.h"

#include "platform/CredentialStore.h"
#include "platform/DiskWriter.h"
#include "platform/HttpInFlight.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "user_center/login/XXMoraLoginCtrl.h"
#include "user_center/login/XXPersonInfoCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"
#include "user_center/login/XXRegisterCtrl.h"

#include <functional>
#include <string>

using namespace user_center_test;

namespace {

constexpr const char* kPassword = "Velm0ra-pass#42";
constexpr const char* kNewPhone = "13900000001";

int64_t savedLoginUser()
{
    auto saved = platform::PropertyList::readFile(NSObjectXX::loginInfoPath());
    return saved && saved->is_object() ? (*saved)["data"]["info"].value("user_id", int64_t(0)) : 0;
}

class AbandonedLogin : public LoginTest {
public:
    void SetUp() override
    {
        LoginTest::SetUp();
        // The maker button shows once the remote switch is on.
        platform::OutsideSdk::shared().setRemoteString("IS_MORA_WITH_MORA", "1");
        platform::NotificationCenter::defaultCenter().post("IS_SHENHE");
        settle();
    }
    XXPhoneLoginCtrl& openPhoneLogin()
    {
        tap(find("UIButton", "手机号登录/注册"));
        auto* phone = dynamic_cast<XXPhoneLoginCtrl*>(top());
        EXPECT_NE(phone, nullptr);
        return *phone;
    }
    // The phone form's own login: typed and sent.
    void phoneLogin(const std::string& phone)
    {
        auto& form = openPhoneLogin();
        type(form.userTextField(), phone);
        type(form.passTextField(), kPassword);
        press(find("UIButton", "title=\"登录\""));
    }
    void makerLogin() { makerLoginAs("2002"); }
    void makerLoginAs(const std::string& id)
    {
        tap(chooser->view().viewWithTag(XXLoginCtrl::kRowTagBase + 3));
        auto* nav = dynamic_cast<ui::UINavigationController*>(loginNav->presentedViewController());
        ASSERT_NE(nav, nullptr);
        auto* form = dynamic_cast<XXMoraLoginCtrl*>(nav->topViewController());
        ASSERT_NE(form, nullptr);
        type(form->nameTextField(), id);
        type(form->passwordTextField(), kPassword);
        press(findIn(form->view(), "UIButton", "title=\"登录\""));
    }
    void registration()
    {
        openPhoneLogin();
        tap(find("UIButton", "title=\"注册\""));
        auto* form = dynamic_cast<XXRegisterCtrl*>(top());
        ASSERT_NE(form, nullptr);
        for (auto* field : {&form->userTextField(), &form->vCodeTextField(), &form->passTextField()})
            field->setText("");
        type(form->userTextField(), kNewPhone);
        type(form->vCodeTextField(), "1234");
        type(form->passTextField(), kPassword);
        press(find("UIButton", "title=\"注册\" background="));
    }
    // Real time for the loopback answers, virtual time for the transitions
    // they start, until pred holds (bounded).
    bool settleUntil(const std::function<bool()>& pred)
    {
        for (int round = 0; round < 300; ++round) {
            if (loop().runUntil(pred, std::chrono::milliseconds(100)))
                return true;
            advance(100);
        }
        return pred();
    }
    ui::UIViewController* visible() { return window().rootViewController()->visibleViewController(); }
    // The window's Escape, as the console's back: the loading mask covers
    // the form's own back button while its answer is pending.
    void back()
    {
        auto* form = visible();
        if (auto* stack = form->navigationController(); stack && stack->viewControllers().size() > 1)
            stack->popViewController(true);
        else if (form->presentingViewController())
            form->dismissViewController(true);
        settle();
    }
};

} // namespace

TEST_F(AbandonedLogin, AFormBackedOutOfLogsNobodyInWhenItsAnswerComes)
{
    struct Form {
        const char* why;
        const char* heldPath;
        void (AbandonedLogin::*start)();
    };
    const Form forms[] = {
        {"the phone login", "/userinfo/loginphone/login.html", nullptr},
        {"the maker login", "/userinfo/loginmora/login.html", &AbandonedLogin::makerLogin},
        {"the registration", "/userinfo/reg.html", &AbandonedLogin::registration},
    };
    struct Then {
        const char* why;
        int64_t left;  // who is logged in at the end (0: nobody)
    };
    const Then thens[] = {{"nothing more", 0}, {"another user's login", peers::ServiceWorld::kNewAccountId}};
    for (const auto& form : forms) {
        for (const auto& then : thens) {
            SCOPED_TRACE(std::string(form.why) + ", backed out of, then " + then.why);
            auto& peer = services.peer;
            peer.clearRequests();
            peer.hold("", form.heldPath);
            if (form.start)
                (this->*form.start)();
            else
                phoneLogin(peers::ServiceWorld::kAccountPhone);
            // The peer's log wakes no main loop: polled.
            ASSERT_TRUE(settleUntil([&] { return peer.count(form.heldPath) == 1; }));
            std::weak_ptr<ui::UIViewController> shown = visible()->weak_from_this();
            back();
            settle();
            // Nothing it handed out holds it: its answer has nobody to reach.
            EXPECT_TRUE(shown.expired()) << "the form backed out of is still held";
            // Another form's login, answered at once: by phone, unless the
            // phone login's answers are the ones held.
            const bool byPhone = form.start != nullptr;
            if (then.left != 0) {
                if (loginNav->topViewController() != chooser.get())
                    back();
                settle();
                if (byPhone)
                    phoneLogin(peers::ServiceWorld::kNewAccountPhone);
                else
                    makerLoginAs(std::to_string(then.left));
                // On to the tab bar, or for a user without a name, to the
                // profile completion.
                ASSERT_TRUE(settleUntil([&] { return me() && me()->ID == then.left; }));
                settle();
            }
            const size_t toasts = toastCount();
            const int homes = shell->tabBarShown;
            loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
            const size_t asked = peer.requests().size();
            peer.release("", form.heldPath);
            ASSERT_TRUE(settleUntil([] { return platform::httpRequestsInFlight() == 0; }));
            drain();
            settle();

            EXPECT_EQ(peer.requests().size(), asked) << "after the answer: " << peer.requests().back().path;
            EXPECT_EQ(toastCount(), toasts) << lastToast();
            EXPECT_EQ(shell->tabBarShown, homes);
            EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
            EXPECT_EQ(me() ? me()->ID : 0, then.left);
            ASSERT_TRUE(platform::DiskWriter::shared().flush());
            EXPECT_EQ(savedLoginUser(), then.left);
            std::optional<std::string> account;
            if (then.left != 0)
                account = byPhone ? peers::ServiceWorld::kNewAccountPhone : std::to_string(then.left);
            EXPECT_EQ(platform::CredentialStore::standard().get("UDID"), account);
            if (then.left == 0) {
                EXPECT_EQ(dynamic_cast<XXPersonInfoCtrl*>(visible()), nullptr) << "the registration's profile completion";
            }

            // The chooser at the root again, nobody logged in.
            NSObjectXX::logout();
            VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
            if (loginNav->presentedViewController())
                loginNav->dismissViewController(false);
            loginNav->popToRootViewController(false);
            window().setRootViewController(loginNav);
            shell->tabBarShown = 0;
            settle();
        }
    }
}
