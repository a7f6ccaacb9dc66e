// The anchor's identity check as he meets it: the pre-live panel opens it
// while the switch asks for it, the code button refuses a bad number and
// then holds for 60 s, the code must have six digits, and a passed check
// marks him checked, keeps only a masked number and closes the popup.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectReadyView.h"
#include "live_room/XXPersonAuthView.h"
#include "platform/OutsideSdk.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

using live_room_test::RoomScreen;

namespace {

class IdentityCheck : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        XXPersonAuthView::setClock([this] { return clock; });
        platform::UserDefaults::standard().removeObjectForKey(XXPersonAuthView::kCodeTimeKey);
        platform::OutsideSdk::shared().setRemoteString("ISAUTH", "YES");
        openAnchor();
        advance(1000);
        ASSERT_TRUE(room->readyView());
        ASSERT_NE(ui::UIEvents::tapView(*room->readyView()->startButton()), nullptr);
        advance(400); // the card has slid in
        popup = findPopup();
        ASSERT_TRUE(popup);
    }
    void TearDown() override
    {
        popup.reset();
        XXPersonAuthView::setClock({});
        platform::OutsideSdk::shared().reset();
        auto& defaults = platform::UserDefaults::standard();
        defaults.removeObjectForKey(XXPersonAuthView::kCodeTimeKey);
        defaults.removeObjectForKey("MOBILE_PHONE_5001");
        me->bAuth = false;
        RoomScreen::TearDown();
    }
    std::shared_ptr<XXPersonAuthView> findPopup()
    {
        for (const auto& view : window->subviews())
            if (auto found = std::dynamic_pointer_cast<XXPersonAuthView>(view))
                return found;
        return nullptr;
    }
    void type(ui::UITextField& field, const std::string& text)
    {
        field.setText("");
        ASSERT_EQ(ui::UIEvents::tapView(field), &field);
        ASSERT_TRUE(ui::UIEvents::typeText(text));
        advance(500); // the card rises with the keyboard
    }
    std::string codeTitle() const { return popup->vcodeButton()->currentTitle(); }
    // The wall clock and the loop's clock step together.
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i) {
            clock += 1;
            advance(1000);
        }
    }
    void tap(ui::UIButton& button) { ASSERT_EQ(ui::UIEvents::tapView(button), &button); }

    double clock = 1'700'000'000.5;
    std::shared_ptr<XXPersonAuthView> popup;
};

} // namespace

TEST_F(IdentityCheck, ABadNumberIsRefusedAndTheButtonStaysReady)
{
    EXPECT_EQ(services->count("liveZovuApplyRoom 我开播啦 难道在土星?"), 0) << "the panel stays ready";
    window->layoutIfNeeded();
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-identity.png"));
    type(*popup->phoneText(), "2380000000");
    tap(*popup->vcodeButton());
    EXPECT_TRUE(toasted("请输入正确手机号"));
    EXPECT_TRUE(popup->vcodeButton()->isEnabled());
    EXPECT_EQ(codeTitle(), XXPersonAuthView::kCodeTitle);
    EXPECT_EQ(services->count("getPhoneCaptcha 2380000000 5 5001"), 0);
}

TEST_F(IdentityCheck, ARequestedCodeHoldsTheButtonForAMinute)
{
    struct Row {
        const char* why;
        double fraction;
        const char* first;
    };
    // The stored time loses its fraction, so a request off a whole second shows 59.
    int requests = 0;
    for (const Row row : {Row{"half past a second", 0.5, "59秒"}, Row{"on a whole second", 0.0, "60秒"}}) {
        SCOPED_TRACE(row.why);
        clock = 1'700'000'000 + row.fraction;
        type(*popup->phoneText(), "13800000000");
        tap(*popup->vcodeButton());
        EXPECT_EQ(services->count("getPhoneCaptcha 13800000000 5 5001"), ++requests);
        EXPECT_EQ(codeTitle(), row.first);
        EXPECT_FALSE(popup->vcodeButton()->isEnabled());
        services->captchaAnswer(0, "发送太频繁");
        EXPECT_TRUE(toasted("发送太频繁"));
        seconds(1);
        EXPECT_EQ(codeTitle(), row.fraction > 0 ? "58秒" : "59秒");
        seconds(59);
        EXPECT_EQ(codeTitle(), XXPersonAuthView::kCodeTitle);
        EXPECT_TRUE(popup->vcodeButton()->isEnabled());
        const ui::Color border = popup->vcodeButton()->borderColor();
        const ui::Color purple = ui::rgb(216, 61, 255);
        EXPECT_TRUE(border.red == purple.red && border.green == purple.green && border.blue == purple.blue) << "the purple border";
        ui::ToastCenter::defaultCenter().reset();
    }
}

TEST_F(IdentityCheck, TheCodeMustHaveSixDigitsAndAPassedCheckClosesThePopup)
{
    type(*popup->phoneText(), "13800000000");
    // Six characters, whatever their width in bytes: five full-width digits
    // are too few.
    for (const char* code : {"12345", "1234567", "１２３４５"}) {
        SCOPED_TRACE(code);
        ui::ToastCenter::defaultCenter().reset();
        type(*popup->vcodeText(), code);
        tap(*popup->sureButton());
        EXPECT_TRUE(toasted("请输入正确验证码"));
    }
    EXPECT_FALSE(services->authAnswer);
    // Six full-width digits are six characters: the check goes to the server.
    ui::ToastCenter::defaultCenter().reset();
    type(*popup->vcodeText(), "１２３４５６");
    tap(*popup->sureButton());
    EXPECT_FALSE(toasted("请输入正确验证码"));
    EXPECT_EQ(services->count("liveZovuOwnerAuth 13800000000 １２３４５６"), 1);
    ASSERT_TRUE(services->authAnswer);
    services->authAnswer(false, "验证码错误");
    services->authAnswer = {};

    type(*popup->vcodeText(), "123456");
    tap(*popup->sureButton());
    EXPECT_EQ(services->count("liveZovuOwnerAuth 13800000000 123456"), 1);
    // Refused: the popup stays with its input.
    ui::ToastCenter::defaultCenter().reset();
    services->authAnswer(false, "验证码错误");
    EXPECT_TRUE(toasted("验证码错误"));
    EXPECT_FALSE(me->bAuth);
    EXPECT_NE(popup->superview(), nullptr);

    tap(*popup->sureButton());
    ui::ToastCenter::defaultCenter().reset();
    services->authAnswer(true, nlohmann::json::object());
    EXPECT_TRUE(toasted("认证成功"));
    EXPECT_TRUE(me->bAuth);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("MOBILE_PHONE_5001"), "138****0000");
    EXPECT_EQ(services->count("GetUserInfo"), 1) << "the profile is read again";
    advance(400);
    EXPECT_EQ(popup->superview(), nullptr);

    // The panel's next start goes straight on.
    ASSERT_NE(ui::UIEvents::tapView(*room->readyView()->startButton()), nullptr);
    EXPECT_EQ(services->count("liveZovuApplyRoom 我开播啦 难道在土星?"), 1);
}

TEST_F(IdentityCheck, ATapOnTheDimmedAreaClosesThePopupAndOneOnTheCardDoesNot)
{
    const ui::Rect card = popup->theView()->frame();
    ui::UIEvents::tap(*window, ui::Point{card.x() + 5, card.maxY() - 5});
    advance(400);
    EXPECT_NE(popup->superview(), nullptr);
    ui::UIEvents::tap(*window, ui::Point{5, 5});
    advance(400);
    EXPECT_EQ(popup->superview(), nullptr);
}
