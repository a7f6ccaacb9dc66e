#pragma once
// A logged-in shell whose session ends as a user meets it (the service's
// forced log-out or the settings' 退出登录) before the next account logs in:
// what the session cases share.
#include "LoggedInShellTest.h"

#include "platform/ui/UIControl.h"

#include <chrono>
#include <functional>
#include <string>

class SessionShellTest : public LoggedInShellTest {
protected:
    using LoggedInShellTest::LoggedInShellTest;

    // A new launch with the saved login of the first account, against routes.
    void relaunch(const peers::HttpPeerRouteTable& routes)
    {
        ui::UIApplication::sharedApplication().reset();
        delegate.reset();
        ui::UIAlertView::visibleAlerts().clear();
        loop().advance(std::chrono::milliseconds(10000));
        peer.serve(routes);
        ASSERT_NO_FATAL_FAILURE(launchLoggedIn());
    }
    ui::UINavigationController* tabStack(size_t tab)
    {
        return dynamic_cast<ui::UINavigationController*>(delegate->tabbar->viewControllers().at(tab).get());
    }
    static ui::UIView* shownTitle(ui::UIView& root, const std::string& title)
    {
        return firstShownWhere(root, [&](ui::UIView& view) {
            auto* button = dynamic_cast<ui::UIButton*>(&view);
            auto* label = dynamic_cast<ui::UILabel*>(&view);
            return (button && button->currentTitle() == title) || (label && label->text() == title);
        });
    }
    ui::UIView* shownTitle(const std::string& title) { return shownTitle(*delegate->window, title); }
    VMDirectUserInfoView* shownCard() { return firstShown<VMDirectUserInfoView>(*delegate->window); }

    // The service ends the login at the next reply, as when the account logs
    // in elsewhere; the alert's button is pressed and routes serve again. A
    // screen's own request may meet the "logged out" first: its log-out is
    // the one waited for, and the sender's answer is then heard by no one.
    void forcedLogOut(const peers::HttpPeerRouteTable& routes)
    {
        peer.route("POST", "/userinfo/getuserinfo.html",
                   peers::HttpPeerReply::text(R"({"code":-100,"msg":"elsewhere"})", "application/json"));
        NSObjectXX sender;
        bool answered = false;
        sender.GetUserInfo(2002,
            platform::sessionFree([&](bool, std::shared_ptr<VMUserItem>, const std::string&) { answered = true; }));
        ASSERT_TRUE(loop().runUntil([&] { return answered || !ui::UIAlertView::visibleAlerts().empty(); },
                                    std::chrono::seconds(60)))
            << "the service's \"logged out\" ended nothing";
        settle();
        peer.serve(routes);
        for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        settle();
    }

    // 设置, pushed on 我 from its last row.
    XXSettingCtrl* openSettings()
    {
        delegate->tabbar->setSelectedIndex(2);
        settle(1000);
        auto* page = dynamic_cast<XXNewPersionCtrl*>(tabStack(2)->topViewController());
        if (!page)
            return nullptr;
        auto* list = page->tableView().get();
        const size_t section = list->dataSource()->numberOfSections(*list) - 1;
        const ui::IndexPath last{section, list->numberOfRows(section) - 1};
        list->scrollToRow(last, false);
        settle();
        auto cell = list->cellForRow(last);
        if (!cell)
            return nullptr;
        ui::UIEvents::tapView(*cell);
        settle();
        return dynamic_cast<XXSettingCtrl*>(tabStack(2)->topViewController());
    }
    // 设置's 退出登录, tapped. With whileOnSettings, what it does on 设置 may
    // lay a sheet over the button: the button is then pressed as a switch
    // control would, not through the finger's hit-testing.
    void settingsLogOut(const std::function<void()>& whileOnSettings = {})
    {
        auto* settings = openSettings();
        ASSERT_TRUE(settings);
        auto* table = firstShown<ui::UITableView>(settings->view());
        ASSERT_TRUE(table);
        table->scrollToRow({table->dataSource()->numberOfSections(*table) - 1, 0}, false);
        settle();
        auto* button = dynamic_cast<ui::UIButton*>(firstShownWhere(settings->view(), [](ui::UIView& v) {
            auto* b = dynamic_cast<ui::UIButton*>(&v);
            return b && b->currentTitle() == "退出登录";
        }));
        ASSERT_TRUE(button) << dumpTree(settings->view());
        if (whileOnSettings) {
            ASSERT_NO_FATAL_FAILURE(whileOnSettings());
            button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        } else {
            ui::UIEvents::tapView(*button);
        }
        settle();
    }

    // The next account logs in, and the shell shows the tab bar again as the
    // login screens have it do.
    void logInNext()
    {
        NSObjectXX sender;
        bool answered = false;
        sender.loginWithPhone(peers::ServiceWorld::kNewAccountPhone, "sandbox-password",
            platform::sessionFree([&](int64_t, const std::string&) { answered = true; }));
        ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(60)));
        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        ASSERT_TRUE(me);
        ASSERT_EQ(me->ID, peers::ServiceWorld::kNewAccountId);
        VMAppShellLink::shared()->showTabBarAsRoot();
        settle();
    }
    bool loginGateIsRoot()
    {
        auto* nav = dynamic_cast<ui::UINavigationController*>(delegate->window->rootViewController().get());
        return nav && dynamic_cast<XXLoginCtrl*>(nav->topViewController());
    }

    // The search screen over 主页, with its rows for the text.
    XXSearchCtrl* searchFor(const std::string& text)
    {
        delegate->tabbar->setSelectedIndex(0);
        settle(1000);
        auto* homeScreen = dynamic_cast<XXHomeCtrl*>(tabStack(0)->topViewController());
        if (!homeScreen || !homeScreen->navigationItem().rightBarButtonItem)
            return nullptr;
        ui::UIEvents::tapView(*homeScreen->navigationItem().rightBarButtonItem->customView());
        settle();
        auto* search = dynamic_cast<XXSearchCtrl*>(tabStack(0)->topViewController());
        if (!search)
            return nullptr;
        ui::UIEvents::typeText(text);
        loop().runUntil([&] {
            loop().advance(std::chrono::milliseconds(50));
            return search->tableView()->numberOfRows(0) > 0;
        }, std::chrono::seconds(20));
        return search;
    }
    // A tap on the search's first row opens its card.
    VMDirectUserInfoView* openCardFromSearch(XXSearchCtrl& search)
    {
        auto cell = search.tableView()->cellForRow({0, 0});
        if (!cell)
            return nullptr;
        ui::UIEvents::tapView(*cell);
        settle(1500);
        return shownCard();
    }
};
