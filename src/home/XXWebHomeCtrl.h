// A home screen made of the site's own pages instead of native lists: the
// site's home page and its followed page side by side in two web views,
// switched by a two-segment control in the navigation bar; a room link in a
// page enters that room. No tab makes it (the shell's first tab is
// XXHomeCtrl). The bars hide while a page is scrolled further down. Main
// thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "foundation/VMWebClientDelegate.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UIWebView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

class XXWebHomeCtrl : public BSViewController,
                      public VMRoomWebClientDelegate,
                      public VMWebClientDelegate,
                      public ui::UIWebViewDelegate,
                      public ui::UIScrollViewDelegate {
public:
    static constexpr double kBarsAnimation = 0.5;
    static constexpr double kSegmentAnimation = 0.5;
    static constexpr double kHideLoadingDelay = 3.0;
    static constexpr double kTabBarHeight = 49;

    XXWebHomeCtrl() = default;
    ~XXWebHomeCtrl() override;
    std::string className() const override { return "XXWebHomeCtrl"; }
    bool isKindOfClass(std::string_view name) const override { return name == "XXWebHomeCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The two pages' addresses for the logged-in user (uid 0 when nobody is).
    static std::string homePageURL(int64_t uid);
    static std::string focusPageURL(int64_t uid);
    // Whether the link is a room link: on the site's own host, carrying "data=".
    static bool isRoomLink(const std::string& url);

    void loadURL();
    void loadFocusURL();
    void loginroom();
    void doSearch();
    void OnConnetAbortTip() override;
    void addTipView(const std::string& text);
    void makeTabBarHidden(bool hidden);

    bool webViewShouldStartLoadWithRequest(ui::UIWebView& webView, const std::string& url,
                                           ui::UIWebViewNavigationType type) override;
    void webViewDidStartLoad(ui::UIWebView&) override {}
    void webViewDidFinishLoad(ui::UIWebView& webView) override;
    void webViewDidFailLoadWithError(ui::UIWebView& webView, const std::string& error) override;

    void scrollViewWillBeginDragging(ui::UIScrollView& scrollView) override;
    void scrollViewDidScroll(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::UIScrollView&, bool) override {}

    ui::UIWebView* webView() const { return _webView.get(); }
    ui::UIWebView* focusWebView() const { return _focusWebView.get(); }
    ui::UISegmentedControl* segmentedControl() const { return navSC.get(); }
    ui::UIScrollView* pageScrollView() const { return backScrollView.get(); }
    const nlohmann::json& roomInfo() const { return m_roomInfo; }
    int64_t lastUid() const { return _lastUid; }

private:
    void build();
    void setPageHeights(double height);

    bool _isFirst = true;
    std::shared_ptr<ui::UIWebView> _webView;
    std::shared_ptr<ui::UIWebView> _focusWebView;
    nlohmann::json m_roomInfo = nlohmann::json::object();
    int64_t _lastUid = 0;
    std::weak_ptr<ui::UIViewController> _nav;
    std::shared_ptr<ui::UIScrollView> backScrollView;
    std::shared_ptr<ui::UISegmentedControl> navSC;
    float lastX = 0;
    // Last, so it goes first. The loading HUD this screen shows is hidden
    // after a log-out too, as the tab stays: bound here, not through the
    // session-bound bind().
    platform::CallbackScope m_hudScope{platform::CallbackScope::outlivesSessions};
};
