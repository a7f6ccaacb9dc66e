// Profile completion as a new user meets it after the phone login or the
// registration: the nick name's checks in UTF-16 units, the illegal-word
// refusal, the sex chooser over the window (its dimmed area, its buttons and
// its bounce), the avatar picked from the library and uploaded at once, a
// failed upload that still lets the profile be saved, a submit that waits for
// the upload in flight, and a birthday that is never made up.
#include "LoginFixture.h"

#include "platform/Percent.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIRender.h"
#include "user_center/login/XXPersonInfoCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"
#include "user_center/login/XXRegisterCtrl.h"
#include "user_center/login/XXSelectSexTypeView.h"

#include <unistd.h>

#include <filesystem>

using namespace user_center_test;

namespace {

class ProfileCompletion : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        library = std::filesystem::temp_directory_path() / ("velmora-profile-library-" + std::to_string(getpid()));
        std::filesystem::create_directories(library);
        std::filesystem::copy_file(std::filesystem::path(VELMORA_FIXTURES_DIR) / "ui" / "Default_Image_big.png",
                                   library / "portrait.png", std::filesystem::copy_options::overwrite_existing);
        platform::UserDefaults::standard().set("PhotoLibraryFolder", library.string());
    }
    void TearDown() override
    {
        platform::UserDefaults::standard().removeObjectForKey("PhotoLibraryFolder");
        std::filesystem::remove_all(library);
        LoginTest::TearDown();
    }
    // A phone login of the demo world's account without a nick name.
    XXPersonInfoCtrl& afterPhoneLogin()
    {
        tap(find("UIButton", "手机号登录/注册"));
        auto* phone = dynamic_cast<XXPhoneLoginCtrl*>(top());
        EXPECT_NE(phone, nullptr);
        phone->userTextField().setText(peers::ServiceWorld::kNewAccountPhone);
        phone->passTextField().setText("Fresh-pass-1");
        tap(find("UIButton", "title=\"登录\""));
        return arrived();
    }
    // A registration: the new user's reply holds no birthday.
    XXPersonInfoCtrl& afterRegistration()
    {
        tap(find("UIButton", "手机号登录/注册"));
        tap(find("UIButton", "title=\"注册\""));
        auto* reg = dynamic_cast<XXRegisterCtrl*>(top());
        EXPECT_NE(reg, nullptr);
        reg->userTextField().setText("13900000001");
        reg->vCodeTextField().setText("123456");
        reg->passTextField().setText("Fresh-pass-1");
        tap(find("UIButton", "title=\"注册\" background="));
        return arrived();
    }
    XXPersonInfoCtrl& arrived()
    {
        EXPECT_TRUE(pump([&] { return dynamic_cast<XXPersonInfoCtrl*>(top()) != nullptr; }));
        settle();
        services.peer.clearRequests();
        ui::ToastCenter::defaultCenter().reset();
        return *dynamic_cast<XXPersonInfoCtrl*>(top());
    }
    void submit() { tap(find("UIButton", "下一步")); }
    XXSelectSexTypeView* sexChooser() { return dynamic_cast<XXSelectSexTypeView*>(find("XXSelectSexTypeView")); }
    // Taps the sex field (the button lying over it) and lets the card bounce in.
    XXSelectSexTypeView& openSexChooser(XXPersonInfoCtrl& screen)
    {
        ui::UIEvents::tap(window(), screen.sexTextField().convertPointTo(ui::Point{screen.sexTextField().bounds().midX(), screen.sexTextField().bounds().midY()}, nullptr));
        advance(600);
        auto* chooser = sexChooser();
        EXPECT_NE(chooser, nullptr);
        return *chooser;
    }
    // The photo sheet's library button, then the library's first picture.
    void pickFromLibrary(XXPersonInfoCtrl& screen)
    {
        tap(&screen.headView());
        tap(find("UIButton", "从相册选择"));
        auto* picker = dynamic_cast<ui::UIImagePickerController*>(presented(screen));
        ASSERT_NE(picker, nullptr);
        ui::UIView* first = picker->view().viewWithTag(1);
        ASSERT_NE(first, nullptr);
        ui::UIEvents::tapView(*first);
        settle();
    }
    static ui::UIViewController* presented(ui::UIViewController& from)
    {
        for (ui::UIViewController* at = &from; at; at = at->parentViewController())
            if (at->presentedViewController())
                return at->presentedViewController();
        return nullptr;
    }

    std::filesystem::path library;
};

} // namespace

TEST_F(ProfileCompletion, TheNickNameIsCheckedInUtf16UnitsAndForIllegalWords)
{
    auto& screen = afterPhoneLogin();
    EXPECT_EQ(screen.navigationItem().title, "个人资料");
    EXPECT_EQ(screen.sexTextField().text(), "男");
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/profile_completion.png");
    struct Row {
        std::string name;
        const char* toast;
    };
    const Row rows[] = {
        {"", "昵称不能为空！"},
        {"一二三四五六七八九十一", "昵称长度为10字符"},          // 11 units
        {"\xF0\x9F\x98\x80" "123456789", "昵称长度为10字符"},   // one outside the basic plane counts 2: 11
        {"abcdefghijk", "昵称长度为10字符"},
        {"我 爱 赌 博", "用户昵称中存在非法字符，请重新输入！"},  // the check ignores the blanks
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui::ToastCenter::defaultCenter().reset();
        screen.nameTextField().setText("");
        type(screen.nameTextField(), row.name);
        submit();
        drain();
        EXPECT_EQ(lastToast(), row.toast);
        EXPECT_TRUE(sentTo(kEditInfo).empty());
        EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    }

    // Ten units, the picture outside the basic plane among them, pass; an
    // untouched sex is male; the known birthday is kept.
    const std::string intro = me()->storedUserIntro();
    const std::string name = "\xF0\x9F\x98\x80" "星星123456";  // 2 + 2 + 6 = 10 units
    screen.nameTextField().setText("");
    type(screen.nameTextField(), name);
    submit();
    ASSERT_TRUE(pump([&] { return atHome(); }));
    const auto sent = sentTo(kEditInfo);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("user_sex"), "0");
    EXPECT_EQ(sent[0].param("user_birth").rfind("1990-", 0), 0u) << sent[0].param("user_birth");
    EXPECT_EQ(sent[0].param("user_id"), std::to_string(peers::ServiceWorld::kNewAccountId));
    EXPECT_EQ(platform::percentUnescape(sent[0].param("user_intro")), intro) << "the stored signature goes as it is";
    ASSERT_TRUE(me());
    EXPECT_EQ(me()->name(), name);
    EXPECT_EQ(window().rootViewController(), shell->tabs);
}

TEST_F(ProfileCompletion, TheSexChooserDimsTheWindowAndWritesOnlyAChoice)
{
    auto& screen = afterRegistration();
    auto& chooser = openSexChooser(screen);
    EXPECT_EQ(chooser.frame(), ui::mainScreenBounds());
    EXPECT_EQ(chooser.superview(), &window()) << "the chooser lies over the window";
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/sex_chooser.png");

    // The dimmed area beside the card: gone, the sex as it was.
    ui::UIEvents::tap(window(), ui::Point{20, 40});
    advance(300);
    EXPECT_EQ(sexChooser(), nullptr);
    EXPECT_EQ(screen.sexTextField().text(), "男");

    auto& again = openSexChooser(screen);
    tap(again.viewWithTag(XXSelectSexTypeView::kFemaleTag));
    advance(300);
    EXPECT_EQ(sexChooser(), nullptr);
    EXPECT_EQ(screen.sexTextField().text(), "女");
    auto& third = openSexChooser(screen);
    tap(third.viewWithTag(XXSelectSexTypeView::kMaleTag));
    advance(300);
    EXPECT_EQ(screen.sexTextField().text(), "男");
    openSexChooser(screen);
    tap(sexChooser()->viewWithTag(XXSelectSexTypeView::kFemaleTag));
    advance(300);

    // A registered user has no birthday: "0" goes, nothing is made up.
    type(screen.nameTextField(), "新来的");
    submit();
    ASSERT_TRUE(pump([&] { return atHome(); }));
    const auto sent = sentTo(kEditInfo);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("user_sex"), "1");
    EXPECT_EQ(sent[0].param("user_birth"), "0");
    ASSERT_TRUE(me());
    EXPECT_EQ(me()->sexType, 1);
}

TEST_F(ProfileCompletion, APickedPictureIsUploadedAtOnceAndShownOnceAccepted)
{
    auto& screen = afterPhoneLogin();
    const auto before = screen.headView().image();
    pickFromLibrary(screen);
    ASSERT_TRUE(pump([&] { return screen.headView().image() != before; }));
    ASSERT_EQ(sentTo(kAvatar).size(), 1u);
    EXPECT_EQ(presented(screen), nullptr) << "the picker is gone";
    EXPECT_EQ(toastCount(), 0u);
}

TEST_F(ProfileCompletion, AFailedUploadToastsKeepsThePictureAndStillLetsTheProfileBeSaved)
{
    auto& screen = afterPhoneLogin();
    const auto before = screen.headView().image();
    services.peer.fail("POST", kAvatar, peers::HttpPeerFailure::ServerError);
    pickFromLibrary(screen);
    ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
    EXPECT_EQ(lastToast(), "网络连接失败，请检查网络设置");
    EXPECT_EQ(screen.headView().image(), before);

    type(screen.nameTextField(), "没有头像");
    submit();
    ASSERT_TRUE(pump([&] { return atHome(); }));
    EXPECT_EQ(sentTo(kEditInfo).size(), 1u);
}

TEST_F(ProfileCompletion, ASubmitDuringTheUploadWaitsForItsAnswer)
{
    auto& screen = afterPhoneLogin();
    services.peer.hold("POST", kAvatar);
    pickFromLibrary(screen);
    ASSERT_TRUE(services.peer.waitForRequests(1, std::chrono::seconds(30)));
    type(screen.nameTextField(), "等一等");
    submit();
    drain();
    EXPECT_TRUE(sentTo(kEditInfo).empty()) << "the save waits for the upload";
    EXPECT_TRUE(ui::ProgressHUD::shared().isVisible());
    services.peer.release("POST", kAvatar);
    ASSERT_TRUE(pump([&] { return atHome(); }));
    // The upload's answer came first, so the saved user keeps its new photo number.
    std::vector<std::string> order;
    for (const auto& r : services.peer.requests())
        if (r.path == kAvatar || r.path == kEditInfo)
            order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{kAvatar, kEditInfo}));
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
}

TEST_F(ProfileCompletion, ARefusedSaveToastsAndKeepsTheFields)
{
    auto& screen = afterPhoneLogin();
    services.peer.route("POST", kEditInfo, peers::jsonReply({{"code", 0}, {"msg", "昵称已被占用"}}));
    type(screen.nameTextField(), "重名的人");
    submit();
    ASSERT_TRUE(pump([&] { return toastCount() > 0; }));
    EXPECT_EQ(lastToast(), "昵称已被占用");
    EXPECT_EQ(screen.nameTextField().text(), "重名的人");
    EXPECT_EQ(top(), &screen);
    EXPECT_FALSE(atHome());
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
}

// The chooser on its own.
class SexChooser : public LoginTest {};

TEST_F(SexChooser, ItCoversTheScreenBouncesInAndWithoutABlockIgnoresItsButtons)
{
    auto chooser = ui::make<XXSelectSexTypeView>(ui::Rect(10, 10, 50, 50));
    EXPECT_EQ(chooser->frame(), ui::mainScreenBounds()) << "the given frame has no effect";
    auto* male = chooser->viewWithTag(XXSelectSexTypeView::kMaleTag);
    auto* female = chooser->viewWithTag(XXSelectSexTypeView::kFemaleTag);
    ASSERT_NE(male, nullptr);
    ASSERT_NE(female, nullptr);
    EXPECT_DOUBLE_EQ(female->frame().x(), male->frame().width() + 56);
    EXPECT_DOUBLE_EQ(chooser->contentView().frame().width(), XXSelectSexTypeView::kCardWidth);
    EXPECT_DOUBLE_EQ(chooser->contentView().center().x, 375 / 2.0);

    chooser->zovu();
    window().addSubview(chooser);
    const double mid = 667 / 2.0;
    // The card's own place runs a step ahead of what is drawn: the middle,
    // five points below it, the middle again.
    EXPECT_DOUBLE_EQ(chooser->contentView().center().y, mid);
    advance(200);
    EXPECT_DOUBLE_EQ(chooser->contentView().center().y, mid + 5);
    advance(200);
    EXPECT_DOUBLE_EQ(chooser->contentView().center().y, mid);
    advance(200);

    tap(male);
    EXPECT_EQ(chooser->superview(), &window()) << "no block: the button does nothing";
    // The card's free area dismisses like the mask.
    ui::UIEvents::tap(window(), chooser->contentView().convertPointTo(ui::Point{10, 200}, nullptr));
    advance(300);
    EXPECT_EQ(chooser->superview(), nullptr);
}
