// The one screen of the process that shows a web page inside the app: the
// home banners, the terms, the level, ranking and exchange pages, the
// withdrawal rules. An opener sets a title ("" takes the page's own) and an
// address and pushes it; it loads on coming on screen and blanks itself on
// leaving, so no opener ever sees the page before. Only absolute http and
// https addresses load; a "showuserinfo://<id>" link opens that user's card
// instead. The screen is never on two navigation stacks at once: open()
// takes it off the one it is on first. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "platform/ui/UIWebView.h"

#include <memory>
#include <optional>
#include <string>

class VMCommonWebViewCtrl : public BSViewController, public ui::UIWebViewDelegate {
public:
    static constexpr const char* kUserCardScheme = "showuserinfo://";

    // The shared screen, made on the first call and kept until exit.
    static const std::shared_ptr<VMCommonWebViewCtrl>& instance();
    // instance(), SetTitleAndURL() and a push, animated, onto from's
    // navigation controller (off any other stack first).
    static void open(ui::UIViewController& from, const std::string& title, const std::string& url);

    std::string className() const override { return "VMCommonWebViewCtrl"; }

    // Loads nothing now: the page loads the next time the screen comes on screen.
    void SetTitleAndURL(const std::string& title, const std::string& url);
    const std::string& strTitle() const { return m_strTitle; }
    const std::string& strURL() const { return m_strURL; }
    // Made at the first appearance.
    const std::shared_ptr<ui::UIWebView>& webView1() const { return m_webView1; }
    void loadURL1();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    bool webViewShouldStartLoadWithRequest(ui::UIWebView&, const std::string& url,
                                           ui::UIWebViewNavigationType) override;
    void webViewDidStartLoad(ui::UIWebView&) override {}
    void webViewDidFinishLoad(ui::UIWebView&) override;
    void webViewDidFailLoadWithError(ui::UIWebView&, const std::string& error) override;

    // The user id of a "showuserinfo://" address: every occurrence of the
    // prefix taken out, the leading decimal digits read; 0 when there are none.
    static int64_t userIdOfLink(const std::string& url);
    // Whether the text is an absolute http or https address with a host.
    static bool isWebAddress(const std::string& url);

private:
    void applyBarLook();
    void restoreBarLook();
    void showEmptyState(bool shown);

    std::string m_strTitle;
    std::string m_strURL;
    std::shared_ptr<ui::UIWebView> m_webView1;
    // The bar as the stack showed it before this page took it over: what
    // leaving gives back, whatever look the stack had.
    struct BarLook {
        ui::UIImagePtr background;
        std::optional<ui::Color> tint;
        bool lineHidden = false;
    };
    std::optional<BarLook> m_stackBarLook;
};
