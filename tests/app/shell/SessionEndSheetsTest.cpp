// What a tab's root screen laid on the window (a confirmation sheet, a user
// card) goes when the session ends, though the root itself outlives the end
// for as long as something still holds it (a block, an animation): the next
// user never meets the last one's sheet or card.
#include "SessionShellTest.h"

#include "app_kit/alerts/XXAlertCenter.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "model/VMUserItem.h"

using namespace ui;

namespace {

class SessionEndSheets : public SessionShellTest {
protected:
    SessionEndSheets() : SessionShellTest("velmora-session-end-sheets-") {}

    void relaunch()
    {
        ASSERT_NO_FATAL_FAILURE(SessionShellTest::relaunch(peers::serviceRoutes(world)));
        settle(1000);
    }
    void forcedLogOut() { ASSERT_NO_FATAL_FAILURE(SessionShellTest::forcedLogOut(peers::serviceRoutes(world))); }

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
