// Every text field on the login road as a finger meets it: each field of
// each screen, tapped in turn through the event driver, takes the keyboard
// and what is typed next lands in it, whatever background tap handler the
// screen has.
#include "LoginFixture.h"

#include "platform/NotificationCenter.h"
#include "user_center/login/XXMoraLoginCtrl.h"
#include "user_center/login/XXPersonInfoCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"
#include "user_center/login/XXRegisterCtrl.h"

#include <functional>
#include <vector>

using namespace user_center_test;

namespace {

class LoginFields : public LoginTest {
protected:
    // The visible text fields under the view that a user may type into, in
    // view order (the profile's sex field is a chooser's label).
    static void fieldsIn(ui::UIView& view, std::vector<ui::UITextField*>& out)
    {
        if (view.isHidden() || !view.isUserInteractionEnabled())
            return;
        if (auto* field = dynamic_cast<ui::UITextField*>(&view))
            out.push_back(field);
        for (const auto& child : view.subviews())
            fieldsIn(*child, out);
    }
    ui::UIViewController* shown()
    {
        if (auto* presented = dynamic_cast<ui::UINavigationController*>(loginNav->presentedViewController()))
            return presented->topViewController();
        return top();
    }
};

} // namespace

TEST_F(LoginFields, EachFieldOfEachScreenTakesATapAndWhatIsTyped)
{
    struct Screen {
        const char* name;
        const char* className;
        std::function<void()> reach;
        size_t fields;
    };
    const Screen screens[] = {
        {"phone login", "XXPhoneLoginCtrl", [&] { tap(find("UIButton", "手机号登录/注册")); }, 2},
        {"registration", "XXRegisterCtrl",
         [&] {
             tap(find("UIButton", "手机号登录/注册"));
             tap(find("UIButton", "title=\"注册\""));
         },
         3},
        {"password reset", "XXRegisterCtrl",
         [&] {
             tap(find("UIButton", "手机号登录/注册"));
             tap(find("UIButton", "忘记密码?"));
         },
         3},
        {"maker login", "XXMoraLoginCtrl",
         [&] {
             platform::OutsideSdk::shared().setRemoteString("IS_MORA_WITH_MORA", "1");
             platform::NotificationCenter::defaultCenter().post("IS_SHENHE");
             settle();
             tap(chooser->view().viewWithTag(XXLoginCtrl::kRowTagBase + 3));
         },
         2},
        {"profile completion", "XXPersonInfoCtrl",
         [&] {
             loginNav->pushViewController(ui::make<XXPersonInfoCtrl>(), true);
             settle();
         },
         1},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        screen.reach();
        ui::UIViewController* at = shown();
        ASSERT_NE(at, nullptr);
        ASSERT_EQ(at->className(), screen.className);
        std::vector<ui::UITextField*> fields;
        fieldsIn(at->view(), fields);
        ASSERT_EQ(fields.size(), screen.fields);
        // Backwards, so that no field has the keyboard already from the screen's own start.
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            ui::UITextField& field = **it;
            SCOPED_TRACE(field.placeholder());
            field.setText("");
            ui::UIEvents::tapView(field);
            settle();
            EXPECT_TRUE(field.isFirstResponder()) << "the tapped field has the keyboard";
            EXPECT_TRUE(ui::UIEvents::typeText("8"));
            EXPECT_EQ(field.text(), "8") << "what is typed lands in the tapped field";
        }
        if (loginNav->presentedViewController()) {
            loginNav->dismissViewController(false);
            settle();
        }
        loginNav->popToRootViewController(false);
        settle();
    }
}
