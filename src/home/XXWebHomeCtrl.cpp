/*
 * Shows two site pages in a sideways paging scroll view and turns room links tapped in them into a
 * native room login. viewDidLoad only prepares; the first viewWillAppear calls build, and later
 * ones reload both pages if the logged-in user differs from _lastUid. A room link passes from
 * webViewShouldStartLoadWithRequest through the web API's reply into m_roomInfo, which loginroom
 * reads to log in and present the room. This object is the scroll delegate of the pager and of
 * both pages, so the scroll callbacks serve all three and must tell them apart where it matters.
 */
#include "home/XXWebHomeCtrl.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/UIViewControllerNavBar.h"
#include "foundation/UIViewWQExtention.h"
#include "foundation/VMLocationManager.h"
#include "foundation/VMWebClientManager.h"
#include "home/HomeOpeners.h"
#include "home/XXSearchCtrl.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "room_service/RoomClientEntry.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <chrono>
#include <cmath>

namespace {

// The offset a drag began at and whether the bars are hidden: shared by every
// web-page home, as the bars are.
double gDragStartY = 0;
bool gBarsHidden = false;

// 0 stands for nobody logged in; the callers compare with it to decide whether to ask for a login.
int64_t loggedInId()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return user ? user->ID : 0;
}

// "scheme://host[:port]" of an absolute address, lower-cased; "" for none.
std::string originOf(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return "";
    // The search starts behind "://", so the scheme's own slashes do not count as the start of the
    // path. With no path, query or fragment the result is npos and substr keeps the whole string.
    const auto end = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    for (auto& c : origin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

platform::MainLoop& loop() { return platform::MainLoop::main(); }

} // namespace

XXWebHomeCtrl::~XXWebHomeCtrl()
{
    // Work queued on the main loop for this object must not run once it is gone.
    loop().cancelPrevious(this);
    // The web views hold this object as a bare pointer and are shared, so one still held elsewhere
    // must stop calling it. Both are null if the screen never appeared.
    if (_webView)
        _webView->setDelegate(nullptr);
    if (_focusWebView)
        _focusWebView->setDelegate(nullptr);
}

std::string XXWebHomeCtrl::homePageURL(int64_t uid)
{
    // The path is appended without a slash, so appHost() has to end in one.
    return ServerURL::appHost() + "frontend/web/index.php?r=site/index&uid=" + std::to_string(uid);
}

std::string XXWebHomeCtrl::focusPageURL(int64_t uid)
{
    return ServerURL::appHost() + "frontend/web/index.php?r=site/follow&uid=" + std::to_string(uid);
}

// The room login hands the user's id and password to the server the link
// names: only the site's own links may name one.
bool XXWebHomeCtrl::isRoomLink(const std::string& url)
{
    const std::string site = originOf(ServerURL::appHost());
    // Without the empty check, a site address and a link that both lack a scheme would compare
    // equal as "". Scheme, host and port are compared whole, so a longer host that merely begins
    // like the site's is refused.
    return !site.empty() && originOf(url) == site && url.find("data=") != std::string::npos;
}

void XXWebHomeCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    _isFirst = true;
    lastX = 0;
    ui::UIApplication::sharedApplication().setStatusBarStyle(1);
    // The user's city goes to the web API, which hands it to the services
    // that ask where he is; without a fix it stays as it was.
    VMLocationManager::shareLocationManager().startUpdatingLocationWithSuccess(
        [](const platform::Location&, const std::optional<platform::Placemark>& place) {
            if (place)
                VMWebClientManager::defaultWebClient().setLocationCity(place->locality);
        },
        [](const platform::Region&, const std::string&) {});
}

void XXWebHomeCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    // build loads both pages itself, so the user check below is not needed on the first pass.
    if (_isFirst) {
        build();
        return;
    }
    // Compared once for both pages: loadURL already updates _lastUid, so a second check before
    // loadFocusURL would find no change.
    if (loggedInId() != _lastUid) {
        loadURL();
        loadFocusURL();
    }
}

void XXWebHomeCtrl::build()
{
    const ui::Rect bounds = view().bounds();
    backScrollView = ui::make<ui::UIScrollView>(bounds);
    // Two page widths: at 375 wide the content is 750, with the home page at x 0 and the followed
    // page at x 375.
    backScrollView->setContentSize(ui::Size{2 * bounds.width(), bounds.height()});
    backScrollView->setPagingEnabled(true);
    backScrollView->setDelegate(this);
    view().addSubview(backScrollView);

    _webView = ui::make<ui::UIWebView>(ui::Rect(0, 0, bounds.width(), bounds.height()));
    _webView->setBackgroundColor(ui::whiteColor());
    _webView->setDelegate(this);
    _webView->scrollView().setDelegate(this);
    backScrollView->addSubview(_webView);
    // Comes after _webView is made, since loadURL without a view only records the user.
    loadURL();

    NavBar::setLeftButtonWithImage(*this, ui::UIImage::imageNamed("searchIcon"), ui::UIImage::imageNamed("searchIcon"),
                                   [this] { doSearch(); });

    _focusWebView = ui::make<ui::UIWebView>(ui::Rect(bounds.width(), 0, bounds.width(), bounds.height()));
    _focusWebView->setDelegate(this);
    _focusWebView->setBackgroundColor(ui::whiteColor());
    backScrollView->addSubview(_focusWebView);
    loadFocusURL();
    _focusWebView->scrollView().setDelegate(this);

    navSC = ui::make<ui::UISegmentedControl>(std::vector<std::string>{"首页", "关注"});
    navSC->setSelectedSegmentIndex(0);
    navSC->sizeToFit();
    const ui::Rect sc = navSC->frame();
    // Centred across the screen and in a bar 44 high: a control 28 high gets y = (44 - 28) / 2 =
    // 8.
    navSC->setFrame(ui::Rect((ui::mainScreenBounds().width() - sc.width()) / 2, (44 - sc.height()) / 2, sc.width(),
                             sc.height()));
    navSC->addTarget(
        this,
        [this](ui::UIControl&) {
            const double x = navSC->selectedSegmentIndex() * view().bounds().width();
            // Segment 1 at 375 wide moves the pager to x 375. The block captures x by reference,
            // so it relies on animate running it before returning.
            ui::UIView::animate(kSegmentAnimation, [&] { backScrollView->setContentOffset(ui::Point{x, 0}); });
        },
        ui::ControlEventValueChanged);
    navigationItem().titleView = navSC;
    _isFirst = false;
}

void XXWebHomeCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (loggedInId() == 0)
        doLogin();
}

void XXWebHomeCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    auto& client = RoomClientEntry::current();
    // The delegate is given up only while it is still this screen; if another object, such as the
    // room screen, has claimed it by now, it is left alone.
    if (client.delegate().get() == static_cast<VMRoomWebClientDelegate*>(this))
        client.setDelegate({});
    // Scrolling a page may have hidden both bars, so they are brought back for the screen that
    // follows.
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    makeTabBarHidden(false);
}

void XXWebHomeCtrl::loadURL()
{
    // Recorded and then used for the address, so _lastUid names the user the page was asked for.
    _lastUid = loggedInId();
    if (_webView)
        _webView->loadRequest(homePageURL(_lastUid));
}

void XXWebHomeCtrl::loadFocusURL()
{
    _lastUid = loggedInId();
    if (_focusWebView)
        _focusWebView->loadRequest(focusPageURL(_lastUid));
}

void XXWebHomeCtrl::doSearch()
{
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXSearchCtrl>(), true);
}

void XXWebHomeCtrl::OnConnetAbortTip()
{
    HUD::hideLoading(*this);
    // _nav is weak, so a room screen that has already gone is simply skipped.
    if (auto nav = _nav.lock())
        nav->dismissViewController(true);
}

void XXWebHomeCtrl::addTipView(const std::string& text) { HUD::zovuToast(*this, text); }

// --- Links and pages ----------------------------------------------------------------

bool XXWebHomeCtrl::webViewShouldStartLoadWithRequest(ui::UIWebView&, const std::string& url,
                                                      ui::UIWebViewNavigationType)
{
    if (!isRoomLink(url))
        return true;
    // Entering a room needs a logged-in user. The link is refused and not remembered, so it has to
    // be tapped again after the login.
    if (loggedInId() == 0) {
        doLogin();
        return false;
    }
    NSObjectXX::liveZovuLoginRoom(url, bind([this](bool found, const nlohmann::json& room) {
        // A reply that is not a JSON object counts as a failure too. m_roomInfo is set before
        // loginroom, which takes no argument and reads it from there.
        if (found && room.is_object()) {
            m_roomInfo = room;
            loginroom();
        } else {
            HUD::hideLoading(*this);
            HUD::zovuToast(*this, "进房失败");
        }
    }));
    return true;
}

void XXWebHomeCtrl::loginroom()
{
    VMTempData::instance().isMine = false;
    HomeOpeners::Room room;
    room.roomIPInfo = m_roomInfo;
    room.webHomeCtrl = this;
    // Presented on the next pass, so the room screen's claim on the room
    // client's delegate, made as it appears, comes after this screen's.
    loop().post(bind([this, room] {
        // The lambda holds its own copy of room, as the local is gone by the time the loop runs
        // it. The result is kept for OnConnetAbortTip to dismiss.
        _nav = HomeOpeners::openRoom(*this, room);
    }));
    auto& client = RoomClientEntry::current();
    const bool sent = client.liveZovuUserLoginRoom(m_roomInfo);
    // The cast shares ownership with the existing shared_ptr; a new one made from this would
    // delete the object twice.
    client.setDelegate(std::static_pointer_cast<XXWebHomeCtrl>(shared_from_this()));
    // A connection lost before the room screen takes the web core's delegate
    // as it appears reaches this screen, which takes the room away again.
    VMWebClientManager::defaultWebClient().setDelegate(
        std::shared_ptr<VMWebClientDelegate>(shared_from_this(), static_cast<VMWebClientDelegate*>(this)));
    if (!sent) {
        HUD::hideLoading(*this);
        HUD::zovuToast(*this, "网络异常");
    }
    // Hides the HUD after 3.0 * 1000 = 3000 ms whatever became of the login, so it cannot stay up
    // when no answer comes. llround supplies the whole number that milliseconds takes.
    loop().postDelayed(std::chrono::milliseconds(std::llround(kHideLoadingDelay * 1000)),
                       m_hudScope.bind([this] { HUD::hideLoading(*this); }));
}

void XXWebHomeCtrl::webViewDidFinishLoad(ui::UIWebView& webView)
{
    // Switches off the no-result state an earlier failed load may have set on this same scroll
    // view.
    WQExtention::zovuNoResult(webView.scrollView(), false, {});
}

void XXWebHomeCtrl::webViewDidFailLoadWithError(ui::UIWebView& webView, const std::string&)
{
    const std::string href = _webView ? _webView->stringByEvaluatingJavaScriptFromString("document.location.href") : "";
    const bool onSite = href.find("frontend/web/index.php") != std::string::npos;
    WQExtention::zovuNoResult(webView.scrollView(), !onSite, action([this](ui::UIGestureRecognizer&) {
        loadURL();
    }));
}

// --- Bars and pages -----------------------------------------------------------------

void XXWebHomeCtrl::scrollViewWillBeginDragging(ui::UIScrollView& scrollView) { gDragStartY = scrollView.contentOffset().y; }

void XXWebHomeCtrl::scrollViewDidScroll(ui::UIScrollView& scrollView)
{
    auto* nav = navigationController();
    const double y = scrollView.contentOffset().y;
    // Offsets are measured against where the drag began: starting at 100, reaching 120 hides the
    // bars and coming back to 100 shows them. gBarsHidden lets each change run once per crossing
    // instead of on every scroll event.
    if (y > gDragStartY && !gBarsHidden) {
        if (nav)
            nav->setNavigationBarHidden(true, true);
        makeTabBarHidden(true);
        // The pages grow into the room the tab bar leaves: a view 600 high gives pages of 649.
        setPageHeights(view().bounds().height() + kTabBarHeight);
        gBarsHidden = true;
    } else if (y <= gDragStartY && gBarsHidden) {
        if (nav)
            nav->setNavigationBarHidden(false, true);
        makeTabBarHidden(false);
        setPageHeights(view().bounds().height());
        gBarsHidden = false;
    }
}

void XXWebHomeCtrl::setPageHeights(double height)
{
    // Only the height changes, so the followed page keeps its x beside the home page. Views not
    // built yet are skipped.
    for (ui::UIView* v : {static_cast<ui::UIView*>(backScrollView.get()), static_cast<ui::UIView*>(_webView.get()),
                          static_cast<ui::UIView*>(_focusWebView.get())}) {
        if (!v)
            continue;
        ui::Rect f = v->frame();
        v->setFrame(ui::Rect(f.x(), f.y(), f.width(), height));
    }
}

void XXWebHomeCtrl::makeTabBarHidden(bool hidden)
{
    auto* tabs = tabBarController();
    if (!tabs || tabs->view().subviews().size() < 2)
        return;
    ui::UITabBar& bar = tabs->tabBar();
    const double screenHeight = ui::mainScreenBounds().height();
    ui::UIView::animate(kBarsAnimation, [&] {
        ui::Rect f = bar.frame();
        // Both positions come from the screen height and not from the bar's current place, so
        // repeated calls do not add up. On a screen 667 high a bar of 49 sits at 618 when shown
        // and at 682, just below the edge, when hidden.
        bar.setFrame(ui::Rect(f.x(), hidden ? screenHeight + 15 : screenHeight - f.height(), f.width(), f.height()));
    });
}

void XXWebHomeCtrl::scrollViewDidEndDecelerating(ui::UIScrollView& scrollView)
{
    // The web pages' own scrolling ends here too, but only the pager's position says which segment
    // is showing.
    if (&scrollView != backScrollView.get())
        return;
    const double x = scrollView.contentOffset().x;
    if (x == lastX)
        return;
    // Rounding to the nearest page absorbs small offset errors: 374.6 / 375 still gives segment 1.
    navSC->setSelectedSegmentIndex(static_cast<int>(std::lround(x / view().bounds().width())));
    lastX = static_cast<float>(x);
}
