#include "user_center/VMCommonWebViewCtrl.h"

#include "app_kit/UserCardOpener.h"
#include "foundation/UIImageWQExtention.h"
#include "foundation/UIViewWQExtention.h"
#include "model/VMUserItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UINavigationController.h"

#include <algorithm>
#include <cctype>

namespace {

const ui::Color kExchangeBar = ui::rgb(216, 61, 255);
constexpr double kStatusBarHeight = 20;

bool startsWithIgnoringCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A picture made from a bundle picture scaled to the bar's size.
ui::UIImagePtr barPicture(const char* name, double width, double height, bool aboutCentre)
{
    const ui::UIImagePtr picture = ui::UIImage::imageNamed(name);
    if (!picture)
        return nullptr;
    auto scaled = ui::UIImage::withBitmap(WQExtention::scaledToSize(picture->bitmap(), width, height), name);
    return aboutCentre ? scaled->stretchable(int(width / 2), int(height / 2)) : scaled->stretchable(int(width), int(height));
}

} // namespace

const std::shared_ptr<VMCommonWebViewCtrl>& VMCommonWebViewCtrl::instance()
{
    // Never destroyed: at exit its views would reach the kit's registries,
    // which are function-local statics themselves and may already be gone.
    static const auto* shared = new std::shared_ptr<VMCommonWebViewCtrl>(ui::make<VMCommonWebViewCtrl>());
    return *shared;
}

void VMCommonWebViewCtrl::open(ui::UIViewController& from, const std::string& title, const std::string& url)
{
    auto* nav = from.navigationController();
    if (!nav) {
        VLOG_WARN("web page: no navigation controller to push onto");
        return;
    }
    const auto& screen = instance();
    screen->SetTitleAndURL(title, url);
    // A screen is on one stack only: pushing it while another holds it would
    // leave that stack with a screen it no longer shows.
    if (auto* other = screen->navigationController()) {
        // Leaving that stack as a pop would: its bar gets its own look back.
        if (other->topViewController() == screen.get()) {
            screen->beginAppearance(false, false);
            screen->endAppearance(false, false);
        }
        auto stack = other->viewControllers();
        std::erase_if(stack, [&](const auto& c) { return c == screen; });
        other->setViewControllers(std::move(stack), false);
    }
    nav->pushViewController(screen, true);
}

void VMCommonWebViewCtrl::SetTitleAndURL(const std::string& title, const std::string& url)
{
    m_strTitle = title;
    m_strURL = url;
}

bool VMCommonWebViewCtrl::isWebAddress(const std::string& url)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!startsWithIgnoringCase(url, scheme))
            continue;
        const std::string rest = url.substr(scheme.size());
        const auto hostEnd = rest.find_first_of("/?#");
        const std::string host = rest.substr(0, hostEnd);
        if (host.empty())
            return false;
        // Blanks and control characters never belong in an address.
        return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    }
    return false;
}

int64_t VMCommonWebViewCtrl::userIdOfLink(const std::string& url)
{
    std::string rest = url;
    const std::string prefix = kUserCardScheme;
    for (auto at = rest.find(prefix); at != std::string::npos; at = rest.find(prefix))
        rest.erase(at, prefix.size());
    int64_t id = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            break;
        // An id too long for 64 bits names nobody.
        if (id > (INT64_MAX - (c - '0')) / 10)
            return 0;
        id = id * 10 + (c - '0');
    }
    return id;
}

void VMCommonWebViewCtrl::loadURL1()
{
    if (!m_webView1)
        return;
    // A stored text that is no web address has nothing to show.
    if (!isWebAddress(m_strURL)) {
        VLOG_INFO("web page: not a web address, nothing loaded");
        showEmptyState(true);
        return;
    }
    m_webView1->loadRequest(m_strURL);
}

void VMCommonWebViewCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    navigationItem().title = m_strTitle;
    auto& appearance = ui::UINavigationBar::appearance();
    appearance.titleColor = ui::whiteColor();
    appearance.titleFont = platform::Font::systemFont(18);
    if (!m_webView1) {
        m_webView1 = ui::make<ui::UIWebView>(view().bounds());
        m_webView1->setBackgroundColor(ui::whiteColor());
        m_webView1->scrollView().setShowsVerticalScrollIndicator(false);
        m_webView1->scrollView().setShowsHorizontalScrollIndicator(false);
        m_webView1->setDelegate(this);
        view().addSubview(m_webView1);
        using A = ui::NSLayoutAttribute;
        for (A edge : {A::Top, A::Left, A::Right, A::Bottom})
            view().addConstraint(ui::NSLayoutConstraint::constraintWithItem(
                m_webView1, edge, ui::NSLayoutRelation::Equal, viewPtr(), edge, 1, 0));
    }
    applyBarLook();
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->updateNavigationBar();
    }
}

void VMCommonWebViewCtrl::applyBarLook()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    auto& bar = nav->navigationBar();
    ui::UIView* line = bar.viewWithTag(ui::stringTag("lineTag"));
    if (!m_stackBarLook)
        m_stackBarLook = BarLook{bar.backgroundImage(), bar.barTintColor(), line && line->isHidden()};
    const double width = ui::mainScreenBounds().width();
    // The bar's picture also covers the status bar above it: a picture that
    // does not stretch is made in the height the bar draws.
    const double height = bar.bounds().height() + kStatusBarHeight;
    if (m_strTitle == "辉晶贡献榜") {
        bar.setBackgroundImage(barPicture("gongxian_top", width, height, false));
        if (line)
            line->setHidden(true);
        m_webView1->scrollView().setBounces(false);
    } else if (m_strTitle == "兑换") {
        bar.setBarTintColor(kExchangeBar);
        auto plain = ui::UIImage::withBitmap(WQExtention::imageWithColor(kExchangeBar, width, height), "exchange_bar");
        bar.setBackgroundImage(plain->stretchable(int(width), int(height)));
        if (line)
            line->setHidden(true);
        m_webView1->scrollView().setBounces(false);
    } else {
        bar.setBackgroundImage(barPicture("nav_bg", width, height, true));
        if (line)
            line->setHidden(false);
    }
}

void VMCommonWebViewCtrl::restoreBarLook()
{
    auto* nav = navigationController();
    if (!nav || !m_stackBarLook)
        return;
    auto& bar = nav->navigationBar();
    bar.setBackgroundImage(m_stackBarLook->background);
    bar.setBarTintColor(m_stackBarLook->tint);
    if (ui::UIView* line = bar.viewWithTag(ui::stringTag("lineTag")))
        line->setHidden(m_stackBarLook->lineHidden);
    m_stackBarLook.reset();
}

void VMCommonWebViewCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    loadURL1();
}

void VMCommonWebViewCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    restoreBarLook();
}

void VMCommonWebViewCtrl::viewDidDisappear(bool animated)
{
    BSViewController::viewDidDisappear(animated);
    if (m_webView1)
        m_webView1->loadHTMLString("");
}

void VMCommonWebViewCtrl::showEmptyState(bool shown)
{
    WQExtention::zovuNoResult(m_webView1->scrollView(), shown, action([this](ui::UIGestureRecognizer&) {
        static_cast<VMCommonWebViewCtrl&>(*this).loadURL1();
    }));
}

void VMCommonWebViewCtrl::webViewDidFinishLoad(ui::UIWebView& webView)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("WebKitCacheModelPreferenceKey", int64_t(0));
    defaults.set("WebKitDiskImageCacheEnabled", false);
    defaults.set("WebKitOfflineWebApplicationCacheEnabled", false);
    defaults.synchronize();
    // The blank page of a screen that left has nothing to take away.
    if (webView.location() == "about:blank")
        return;
    showEmptyState(false);
    if (m_strTitle.empty()) {
        m_strTitle = webView.stringByEvaluatingJavaScriptFromString("document.title");
        navigationItem().title = m_strTitle;
        if (auto* nav = navigationController())
            nav->updateNavigationBar();
    }
}

void VMCommonWebViewCtrl::webViewDidFailLoadWithError(ui::UIWebView& webView, const std::string& error)
{
    VLOG_INFO("web page: load failed: %s", error.c_str());
    const std::string location = webView.stringByEvaluatingJavaScriptFromString("document.location.href");
    showEmptyState(location.find("about:blank") != std::string::npos);
}

bool VMCommonWebViewCtrl::webViewShouldStartLoadWithRequest(ui::UIWebView&, const std::string& url,
                                                            ui::UIWebViewNavigationType)
{
    if (startsWithIgnoringCase(url, kUserCardScheme)) {
        const int64_t id = userIdOfLink(url);
        if (id == 0)
            return false;
        auto user = XXUserCacheManager::instance().getLocalUserID(id);
        if (!user) {
            user = std::make_shared<VMUserItem>();
            user->ID = id;
        }
        UserCardOpener::open({this, false, false, std::move(user), {}});
        return false;
    }
    if (!isWebAddress(url)) {
        VLOG_INFO("web page: refused a link that is not http or https");
        return false;
    }
    return true;
}
