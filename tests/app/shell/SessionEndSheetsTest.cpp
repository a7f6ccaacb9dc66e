// What a tab's root screen laid on the window (a confirmation sheet, a user
// card) goes when the session ends, though the root itself outlives the end
// for as long as something still holds it (a block, an animation): the next
// user never meets the last one's sheet or card.
#include "LoggedInShellTest.h"

#include "app_kit/alerts/XXAlertCenter.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIControl.h"

using namespace ui;

namespace {

class SessionEndSheets : public LoggedInShellTest {
protected:
    SessionEndSheets() : LoggedInShellTest("velmora-session-end-sheets-") {}

    void relaunch()
    {
        UIApplication::sharedApplication().reset();
        delegate.reset();
        UIAlertView::visibleAlerts().clear();
        loop().advance(std::chrono::milliseconds(10000));
        peer.serve(peers::serviceRoutes(world));
        ASSERT_NO_FATAL_FAILURE(launchLoggedIn());
        settle(1000);
    }
    UINavigationController* tabStack(size_t tab)
    {
        return dynamic_cast<UINavigationController*>(delegate->tabbar->viewControllers().at(tab).get());
    }
    UIView* shownTitle(const std::string& title)
    {
        return firstShownWhere(*delegate->window, [&](UIView& view) {
            auto* button = dynamic_cast<UIButton*>(&view);
            auto* label = dynamic_cast<UILabel*>(&view);
            return (button && button->currentTitle() == title) || (label && label->text() == title);
        });
    }
    VMDirectUserInfoView* shownCard() { return firstShown<VMDirectUserInfoView>(*delegate->window); }

    // The avatar of 我 opens the photo sheet (拍照, 相册) for the page.
    void photoSheetOnMe()
    {
        delegate->tabbar->setSelectedIndex(2);
        settle(1000);
        auto* page = dynamic_cast<XXNewPersionCtrl*>(tabStack(2)->topViewController());
        ASSERT_TRUE(page);
        UIEvents::tapView(*page->headImageView());
        settle();
        ASSERT_TRUE(shownTitle("拍照")) << dumpTree(*delegate->window);
    }
    // The card of a user, opened for the home tab's root.
    void cardOnHome()
    {
        delegate->tabbar->setSelectedIndex(0);
        settle(1000);
        auto user = std::make_shared<VMUserItem>();
        user->ID = 2002;
        VMDirectUserInfoOpener::open({tabStack(0)->viewControllers().front().get(), false, false, {}, user});
        settle(1500);
        ASSERT_TRUE(shownCard()) << dumpTree(*delegate->window);
    }
    void forcedLogOut()
    {
        peer.route("POST", "/userinfo/getuserinfo.html",
                   peers::HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
        NSObjectXX sender;
        bool answered = false;
        sender.GetUserInfo(2002, [&](bool, std::shared_ptr<VMUserItem>, const std::string&) { answered = true; });
        ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(60)));
        settle();
        peer.serve(peers::serviceRoutes(world));
        for (auto& alert : std::vector(UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        settle();
    }
    // 设置 pushed on 我, then its 退出登录 pressed. A sheet the root laid on
    // the window meanwhile covers the button: it is pressed as a switch
    // control would, not through the finger's hit-testing.
    void settingsLogOut(const std::function<void()>& whileOnSettings)
    {
        delegate->tabbar->setSelectedIndex(2);
        settle(1000);
        auto* page = dynamic_cast<XXNewPersionCtrl*>(tabStack(2)->topViewController());
        ASSERT_TRUE(page);
        auto* list = page->tableView().get();
        const size_t section = list->dataSource()->numberOfSections(*list) - 1;
        const IndexPath last{section, list->numberOfRows(section) - 1};
        list->scrollToRow(last, false);
        settle();
        auto cell = list->cellForRow(last);
        ASSERT_TRUE(cell);
        UIEvents::tapView(*cell);
        settle();
        auto* settings = dynamic_cast<XXSettingCtrl*>(tabStack(2)->topViewController());
        ASSERT_TRUE(settings);
        auto* button = dynamic_cast<UIButton*>(firstShownWhere(settings->view(), [](UIView& v) {
            auto* b = dynamic_cast<UIButton*>(&v);
            return b && b->currentTitle() == "退出登录";
        }));
        ASSERT_TRUE(button);
        whileOnSettings();
        button->sendActionsForControlEvents(ControlEventTouchUpInside);
        settle();
    }
};

TEST_F(SessionEndSheets, WhatATabsRootLaidOnTheWindowGoesWithTheSession)
{
    struct Row {
        const char* why;
        size_t tab;
        std::function<void()> openAndEnd;
        const char* leftOver;  // the text the sheet shows, or null for a card
    } rows[] = {
        {"the photo sheet of 我, forced log-out", 2,
         [this] {
             ASSERT_NO_FATAL_FAILURE(photoSheetOnMe());
             ASSERT_NO_FATAL_FAILURE(forcedLogOut());
         },
         "拍照"},
        // The root's sheet came up while its user was on 设置.
        {"an unfollow sheet of 我, settings' log-out", 2,
         [this] {
             ASSERT_NO_FATAL_FAILURE(settingsLogOut([this] {
                 XXAlertCenter::zovuFocusAlertWithTarget({}, {}, tabStack(2)->viewControllers().front().get());
                 settle();
                 ASSERT_TRUE(shownTitle("取消关注"));
             }));
         },
         "取消关注"},
        {"a user card of 主页, forced log-out", 0,
         [this] {
             ASSERT_NO_FATAL_FAILURE(cardOnHome());
             ASSERT_NO_FATAL_FAILURE(forcedLogOut());
         },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_NO_FATAL_FAILURE(relaunch());
        // What still holds the root past the end.
        const std::shared_ptr<UIViewController> holder = tabStack(row.tab)->viewControllers().front();
        ASSERT_NO_FATAL_FAILURE(row.openAndEnd());
        auto* loginNav = dynamic_cast<UINavigationController*>(delegate->window->rootViewController().get());
        ASSERT_TRUE(loginNav && dynamic_cast<XXLoginCtrl*>(loginNav->topViewController())) << "the login gate is the root";
        if (row.leftOver)
            EXPECT_FALSE(shownTitle(row.leftOver)) << dumpTree(*delegate->window);
        else
            EXPECT_FALSE(shownCard()) << dumpTree(*delegate->window);
        // A finger in the middle meets the login gate, not a mask left over.
        UIView* hit = delegate->window->hitTest(
            Point{delegate->window->bounds().midX(), delegate->window->bounds().midY()});
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->isDescendantOf(&loginNav->view()))
            << "the tap met " << hit->className();
    }
}

} // namespace
