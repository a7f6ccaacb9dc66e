// The user center's screen tests: the widgets' fixture (virtual clock, a
// 375 x 667 key window) with the app's own pictures, a navigation controller
// of the app's kind as the window's root, the demo world's services on a
// loopback peer and a recording user card opener.
#pragma once

#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "app_kit/UserCardOpener.h"
#include "app_kit/widgets/WidgetFixture.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "support/LoopbackServices.h"
#include "user_center/UserCenterOpeners.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace user_center_test {

// The profile editor's route: names, signatures and pictures are saved there.
inline constexpr const char* kEditInfo = "/userinfo/editinfo.html";
// Where a new avatar picture is uploaded.
inline constexpr const char* kAvatar = "/userinfo/upload/avatar.html";

// The visible button with this title, the deepest if several, or null.
inline ui::UIButton* buttonTitled(ui::UIView& view, const std::string& title)
{
    ui::UIButton* found = nullptr;
    for (auto& sub : view.subviews())
        if (auto* inner = buttonTitled(*sub, title))
            found = inner;
    if (auto* button = dynamic_cast<ui::UIButton*>(&view); button && !view.isHidden() && button->currentTitle() == title)
        found = button;
    return found;
}

// A colour as "r,g,b" on the 0-255 scale, so checks print what they compare.
inline std::string rgbText(ui::Color c)
{
    const auto v = [](double x) { return std::to_string(static_cast<int>(x * 255 + 0.5)); };
    return v(c.red) + "," + v(c.green) + "," + v(c.blue);
}

class UserCenterTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
        ui::UIImage::setBundle(&bundle);
        services.start();
        UserCardOpener::setOpener([this](const UserCardOpener::Card& card) { cards.push_back(card); });
        home = ui::make<BSViewController>();
        home->setTitle("我");
        nav = ui::make<BSNavigationController>(home);
        window().setRootViewController(nav);
        advance(10);
    }
    void TearDown() override
    {
        UserCardOpener::setOpener({});
        services.stop();
        WidgetTest::TearDown();
    }
    // Pushes and lets the slide finish.
    void push(const std::shared_ptr<ui::UIViewController>& screen)
    {
        nav->pushViewController(screen, true);
        settle();
    }
    void pop()
    {
        nav->popViewController(true);
        settle();
    }
    // Runs the transitions and what the main loop has queued.
    void settle() { advance(500); }
    // Runs the main loop (real time, generously bounded) until pred holds.
    static bool pump(const std::function<bool()>& pred)
    {
        return loop().runUntil(pred, std::chrono::seconds(30));
    }
    // Lets the loopback answers that are on their way land, for checks that
    // something did not happen.
    static void drain() { loop().runUntil([] { return false; }, std::chrono::milliseconds(300)); }

    test_support::LoopbackServices services;
    std::vector<UserCardOpener::Card> cards;
    std::shared_ptr<BSViewController> home;
    std::shared_ptr<BSNavigationController> nav;
};

} // namespace user_center_test
