// The shell started with a saved login against the demo world: the me tab
// shows the account's name, id, levels and counts from the loopback replies,
// as a picture a person can read.
#include "app/shell/AppDelegate.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/AppReachability.h"
#include "app/shell/LCTabBarViewControllerD.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"
#include "platform/OutsideSdk.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"
#include "app/shell/LCTabBarViewControllerD.h"
#include "app_kit/BSNavigationController.h"
#include "payment/VMDirectRechargeCtrl.h"
#include "platform/NotificationCenter.h"
#include "user_center/XXNewPersionCtrl.h"
#include "user_center/login/XXLoginCtrl.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <gtest/gtest.h>

#include "LoggedInShellTest.h"

#include <filesystem>
#include <unistd.h>

using namespace ui;

namespace {

class MeTab : public LoggedInShellTest {
protected:
    MeTab() : LoggedInShellTest("velmora-metab-") {}
    // A finger drags the list up until it moves no further. Reaching the end
    // asks for the next page, and the list has an end only once that answer
    // is in, however late it comes: a turning spinner in the list is a page
    // still on its way.
    void scrollToEnd(UIScrollView& list)
    {
        const Rect at = list.convertRectTo(list.bounds(), delegate->window.get());
        auto loadingMore = [&] {
            return firstShownWhere(list, [](UIView& v) {
                auto* spinner = dynamic_cast<UIActivityIndicatorView*>(&v);
                return spinner && spinner->isAnimating();
            }) != nullptr;
        };
        for (int i = 0; i < 40; ++i) {
            const double before = list.contentOffset().y;
            const double length = list.contentSize().height;
            UIEvents::pan(*delegate->window, Point{at.midX(), at.minY() + at.height() * 0.8},
                          Point{at.midX(), at.minY() + at.height() * 0.2}, 10);
            loop().advance(std::chrono::milliseconds(1000));
            ASSERT_TRUE(loop().runUntil([&] { return !loadingMore(); }, std::chrono::seconds(30)))
                << "the next page never came";
            loop().advance(std::chrono::milliseconds(100));
            if (list.contentOffset().y == before && list.contentSize().height == length)
                break;
        }
    }

};

// The page asks for the profile, levels and lists when it hears that it
// appears: selecting its tab is what tells it.
TEST_F(MeTab, SavedLoginShowsTheAccountOnTheMeTab)
{
    ASSERT_NO_FATAL_FAILURE(launchLoggedIn());
    delegate->tabbar->setSelectedIndex(2);
    loop().advance(std::chrono::milliseconds(500));

    XXNewPersionCtrl* page = nullptr;
    ASSERT_TRUE(loop().runUntil([&] {
        loop().advance(std::chrono::milliseconds(50));
        if (!page)
            page = dynamic_cast<XXNewPersionCtrl*>(delegate->window->topViewController());
        auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        return page && page->fansLabel()->text() == "4" && page->focusLabel()->text() == "1"
            && page->idLabel()->text() == "澄屿号:1001" && page->introLabel()->text() == "Here to watch" && user
            && user->acceptGiftLevel > 0 && user->givenGiftLevel > 0;
    }, std::chrono::seconds(60)));
    EXPECT_EQ(page->nameLabel()->text(), "Sandbox user");
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->acceptGiftLevel, 2);
    EXPECT_EQ(me->givenGiftLevel, 1);
    // The avatar's picture from the image host, then the picture.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(500));
    loop().advance(std::chrono::milliseconds(500));
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(renderPng(*delegate->window, dir / "me-tab.png"));
}

// Each tab's list scrolled to its end leaves its last row above the tab bar,
// where a finger reaches it, on the small phone as on the larger one.
TEST_F(MeTab, EveryTabsLastRowIsReachableAboveTheTabBar)
{
    struct Row {
        const char* why;
        Rect screen;
        size_t tab;
        const char* opens;  // the screen the last row opens, when checked
        const char* picture;
    } rows[] = {
        // The me page's last row is 设置: settings, log-out and more lie behind it.
        {"me page, 320 x 568", Rect(0, 0, 320, 568), 2, "XXSettingCtrl", "tab-end-me-320.png"},
        {"me page, 375 x 667", Rect(0, 0, 375, 667), 2, "XXSettingCtrl", "tab-end-me-375.png"},
        // The home tab's hot list: its last room row.
        {"home tab, 320 x 568", Rect(0, 0, 320, 568), 0, nullptr, "tab-end-home-320.png"},
        {"home tab, 375 x 667", Rect(0, 0, 375, 667), 0, nullptr, "tab-end-home-375.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        setMainScreenBounds(row.screen);
        ASSERT_NO_FATAL_FAILURE(launchLoggedIn());
        delegate->tabbar->setSelectedIndex(row.tab);
        settle(2000);
        auto* nav = dynamic_cast<UINavigationController*>(delegate->tabbar->selectedViewController());
        ASSERT_TRUE(nav);
        UIViewController* screen = nav->topViewController();
        ASSERT_TRUE(screen);
        auto* list = firstShown<UITableView>(screen->view());
        ASSERT_TRUE(list);
        auto sections = [&] { return list->dataSource() ? list->dataSource()->numberOfSections(*list) : 0; };
        ASSERT_TRUE(loop().runUntil([&] {
            loop().advance(std::chrono::milliseconds(50));
            return sections() > 0 && list->numberOfRows(sections() - 1) > 0;
        }, std::chrono::seconds(20)));
        ASSERT_NO_FATAL_FAILURE(scrollToEnd(*list));
        const size_t section = sections() - 1;
        const IndexPath last{section, list->numberOfRows(section) - 1};
        auto cell = list->cellForRow(last);
        ASSERT_TRUE(cell) << "the last row is not even laid out";
        const Rect inWindow = cell->convertRectTo(cell->bounds(), delegate->window.get());
        const double barTop = row.screen.height() - UITabBar::kHeight;
        EXPECT_LE(inWindow.maxY(), barTop) << "the last row ends under the tab bar";
        const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
        std::filesystem::create_directories(dir);
        renderPng(*delegate->window, dir / row.picture);
        // A finger on the row's middle meets the row, not the bar.
        UIView* hit = delegate->window->hitTest(Point{inWindow.midX(), inWindow.midY()});
        bool inCell = false;
        for (UIView* v = hit; v; v = v->superview())
            inCell = inCell || v == cell.get();
        EXPECT_TRUE(inCell) << "a tap there meets " << (hit ? hit->className() : "nothing");
        if (row.opens) {
            UIEvents::tap(*delegate->window, Point{inWindow.midX(), inWindow.midY()});
            settle();
            ASSERT_TRUE(nav->topViewController());
            EXPECT_EQ(nav->topViewController()->className(), row.opens);
        }
        UIApplication::sharedApplication().reset();
        delegate.reset();
        loop().advance(std::chrono::milliseconds(10000));
    }
}

// The pay-way sheet belongs to the recharge screen: a forced log-out takes it
// with the screen, so the login gate takes the user's taps; and a sheet whose
// screen has gone closes at a tap on its rows instead of staying over the app.
TEST_F(MeTab, ThePayWaySheetGoesWithItsScreen)
{
    ASSERT_NO_FATAL_FAILURE(launchLoggedIn());
    delegate->tabbar->setSelectedIndex(2);
    settle(2000);
    // The released app's state, whatever the launch read: other ways to pay are offered.
    platform::UserDefaults::standard().set("IS_SHENHE", false);
    platform::UserDefaults::standard().set("LIMITCITY", "");
    auto* nav = dynamic_cast<UINavigationController*>(delegate->tabbar->selectedViewController());
    ASSERT_TRUE(nav);
    auto* page = dynamic_cast<XXNewPersionCtrl*>(nav->topViewController());
    ASSERT_TRUE(page);
    auto* list = firstShown<UITableView>(page->view());
    ASSERT_TRUE(list);
    // 充值 is the second row of the first section.
    auto rechargeRow = list->cellForRow({0, 1});
    ASSERT_TRUE(rechargeRow);
    UIEvents::tapView(*rechargeRow);
    settle();
    auto recharge = std::dynamic_pointer_cast<VMDirectRechargeCtrl>(nav->topViewController()->shared_from_this());
    ASSERT_TRUE(recharge);
    UIWindow& window = *delegate->window;
    auto findTitle = [](UIView& root, const std::string& title) {
        return firstShownWhere(root, [&](UIView& v) {
            auto* button = dynamic_cast<UIButton*>(&v);
            auto* label = dynamic_cast<UILabel*>(&v);
            return (button && button->currentTitle() == title) || (label && label->text() == title);
        });
    };
    settle(2000);
    UIView* other = findTitle(recharge->view(), "其他充值方式");
    ASSERT_TRUE(other) << dumpTree(recharge->view());
    UIEvents::tapView(*other);
    settle();
    ASSERT_TRUE(findTitle(window, "支付宝支付")) << "the sheet is up\n" << dumpTree(window);

    // The service ends the login: the sheet goes with its screen.
    peer.route("POST", "/userinfo/getuserinfo.html",
               peers::HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
    NSObjectXX sender;
    bool answered = false;
    sender.GetUserInfo(
        2002, platform::sessionFree([&](bool, std::shared_ptr<VMUserItem>, const std::string&) { answered = true; }));
    ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(5)));
    settle();
    for (auto& alert : std::vector(UIAlertView::visibleAlerts()))
        alert->dismissWithClickedButtonIndex(0, false);
    settle();
    auto* loginNav = dynamic_cast<BSNavigationController*>(window.rootViewController().get());
    ASSERT_TRUE(loginNav);
    auto* gate = dynamic_cast<XXLoginCtrl*>(loginNav->topViewController());
    ASSERT_TRUE(gate);
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app-snapshots";
    std::filesystem::create_directories(dir);
    renderPng(window, dir / "forced-logout-after-pay-sheet.png");
    EXPECT_FALSE(findTitle(window, "支付宝支付")) << "the sheet stayed over the login gate\n" << dumpTree(window);
    // A tap in the middle of the screen meets the login gate, not a mask.
    UIView* hit = window.hitTest(Point{window.bounds().midX(), window.bounds().midY()});
    bool onGate = false;
    for (UIView* v = hit; v; v = v->superview())
        onGate = onGate || v == &gate->view();
    EXPECT_TRUE(onGate) << "a tap meets " << (hit ? hit->className() : "nothing");
}

} // namespace
