/*
 * Runs three room lists side by side in a paging scroll view: two tables and a grid, each with its
 * own refresh control, page counter, busy mark and entries in m_pages. A pull or load-more sets
 * the counter and calls loadPage; the reply goes to handleReply, which replaces or extends the
 * entries, reloads the list and ends the refresh. Taps on the tab header and swipes both change
 * _homeIndex and start a page's first load. Selecting an entry logs in to its room and presents
 * the room screen. Delayed work is posted under keys so that it can be replaced or cancelled.
 */
#include "home/XXHomeCtrl.h"

#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/WebPageOpener.h"
#include "foundation/UIScrollViewWQExtension.h"
#include "foundation/UIViewControllerNavBar.h"
#include "foundation/VMWebClientManager.h"
#include "home/CCPagedScrollView.h"
#include "home/HomeOpeners.h"
#include "home/MesTabView.h"
#include "home/XXHomeHomeCell.h"
#include "home/XXHomeLiveCell.h"
#include "home/XXSearchCtrl.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/WebImage.h"
#include "room_service/RoomClientEntry.h"
#include "web_api/ReplyReading.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kRefreshHome = "REFRESH_HOME";
constexpr const char* kGridCell = "UICollectionViewCell";
// These keys tell apart the delayed calls of one owner. The first three are posted with a page's
// refresh control as owner, so cancelling one page's call leaves the other pages alone; the first
// load is posted with the screen itself as owner.
constexpr const char* kWatchdogKey = "watchdog";
constexpr const char* kBusyResetKey = "busyReset";
constexpr const char* kEndKey = "endRefreshing";
constexpr const char* kFirstLoadKey = "firstLoad";

// Rounded to whole milliseconds: 0.25 becomes 250.
std::chrono::milliseconds seconds(double s) { return std::chrono::milliseconds(std::llround(s * 1000)); }

platform::MainLoop& loop() { return platform::MainLoop::main(); }

// A number or a numeric text as an integer; anything else 0.
int64_t integerValue(const nlohmann::json& dictionary, const char* key)
{
    // A number out of range (1e300) is as good as missing.
    return ReplyReading::integer(ReplyReading::member(dictionary, key));
}

int64_t loggedInId()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return user ? user->ID : 0;
}

// The pictures of the pull-down animation, loaded once and shared.
const std::vector<ui::UIImagePtr>& refreshFrames()
{
    // Runs once, on the first call. A picture that cannot be found is skipped, so the animation
    // may have fewer than nine frames but holds no null.
    static const std::vector<ui::UIImagePtr> frames = [] {
        std::vector<ui::UIImagePtr> images;
        for (int n = 1; n <= 9; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "refresh%02d", n);
            if (auto image = ui::UIImage::imageNamed(name))
                images.push_back(image);
        }
        return images;
    }();
    return frames;
}

// The height that keeps the picture's proportions at the given width: a picture of 750 x 400 at
// width 375 gives 200. A missing picture or one without width gives 0, which also avoids dividing
// by zero.
double scaledHeight(const char* picture, double width)
{
    auto image = ui::UIImage::imageNamed(picture);
    if (!image || image->size().width <= 0)
        return 0;
    return width / image->size().width * image->size().height;
}

} // namespace

// What each page's pull-to-refresh control asks and reports, answered for
// that page.
struct XXHomeCtrl::PageRefresh : ui::RefreshControlDelegate {
    // Holds the screen by reference, so a control must not call it after the screen is gone; the
    // destructor detaches the controls for that reason.
    PageRefresh(XXHomeCtrl& home, int page) : home(home), page(page) {}
    void beginPullDownRefreshing() override { home.beginPullDown(page); }
    void beginLoadMoreRefreshing() override { home.beginLoadMore(page); }
    bool isLoadMoreRefreshed() override
    {
        const auto& entries = home.m_pages[page].entries;
        // The grid shows three entries to a row and needs 15 of them, five full rows; the tables
        // need 2. Entries that were not loaded yet answer false.
        const size_t from = page == kNew ? 15 : 2;
        return entries && entries->size() >= from;
    }
    ui::PullDownRefreshViewType pullDownRefreshViewType() override { return ui::PullDownRefreshViewType::Custom; }
    std::shared_ptr<ui::UIView> customPullDownRefreshView() override { return home.makePullDownView(); }
    void customPullDownRefreshViewWillStartRefreshing(ui::UIView& view) override
    {
        if (auto* picture = animatedPicture(view); picture && !picture->isAnimating())
            picture->startAnimating();
    }
    void customPullDownRefreshViewDidEndRefreshing(ui::UIView& view) override
    {
        if (auto* picture = animatedPicture(view))
            picture->stopAnimating();
    }
    std::string loadMoreRefreshedText() override { return ""; }
    double preloadDistance() override { return kPreloadDistance; }
    // No automatic load-more while a request is running; one otherwise, counted by the control
    // until endRefreshing resets it.
    int autoLoadMoreRefreshedCount() override { return home.m_pages[page].busy ? 0 : 1; }

    static ui::UIImageView* animatedPicture(ui::UIView& view)
    {
        // makePullDownView puts the animated picture inside a background view, so the first
        // subview is the one to animate. A view without subviews is tried itself, and anything
        // that is not an image view answers null.
        ui::UIView* target = view.subviews().empty() ? &view : view.subviews().front().get();
        return dynamic_cast<ui::UIImageView*>(target);
    }

    XXHomeCtrl& home;
    int page;
};

XXHomeCtrl::XXHomeCtrl() { setTitle("首页"); }

XXHomeCtrl::~XXHomeCtrl()
{
    // Everything that could still call back is cut here: the notifications, the delayed calls of
    // the screen and of each control, and the raw delegate pointers held by the controls and the
    // tab header. The header may be held by others, so it can outlive this screen.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    loop().cancelPrevious(this);
    // The controls are null if the view was not loaded, hence the check.
    for (auto& page : m_pages) {
        loop().cancelPrevious(page.refresh.get());
        if (page.refresh)
            page.refresh->setDelegate(nullptr);
    }
    if (_tabView)
        _tabView->setDelegate(nullptr);
}

void XXHomeCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    lastX = 0;
    _homeIndex = 0;
    NavBar::setRightButtonWithImage(*this, ui::UIImage::imageNamed("searchIcon"), ui::UIImage::imageNamed("searchIcon"),
                                    [this] { doSearch(); });
    navigationItem().title = "首页";
    // Comes before the line below is added, so that the line lies over the lists.
    setupMainView();
    auto line = ui::make<ui::UIView>(ui::Rect(0, 0, ui::mainScreenBounds().width(), 0.5));
    line->setBackgroundColor(ui::rgb(126, 67, 149));
    view().addSubview(line);
    view().setBackgroundColor(ui::rgb(244, 244, 244));
}

void XXHomeCtrl::setupMainView()
{
    const double width = view().bounds().width();
    const double pageHeight = ui::mainScreenBounds().height() - kTabBarHeight - kNavigationHeight;
    _backScrollView = ui::make<ui::UIScrollView>(ui::Rect(0, 0, width, pageHeight));
    // Three widths side by side: with paging on, the horizontal offset divided by the width is the
    // page index, which the scroll methods rely on.
    _backScrollView->setContentSize(ui::Size{3 * width, pageHeight});
    _backScrollView->setPagingEnabled(true);
    _backScrollView->setBounces(false);
    _backScrollView->setShowsHorizontalScrollIndicator(false);
    _backScrollView->setShowsVerticalScrollIndicator(false);
    _backScrollView->setDelegate(static_cast<ui::UITableViewDelegate*>(this));
    view().addSubview(_backScrollView);

    for (int page : {kHot, kFocus}) {
        auto table = ui::make<ui::UITableView>(ui::Rect(page * width, 0, width, pageHeight));
        table->setTableDelegate(this);
        table->setDataSource(this);
        table->setSeparatorStyle(0);
        table->setBackgroundColor(ui::clearColor());
        table->setShowsVerticalScrollIndicator(false);
        setupPage(page, table, page * width);
        // The banner header is looked up through m_pages, so the table has to be registered by
        // setupPage first. Banners that arrived before the view was loaded are shown here.
        if (page == kHot)
            makeHeaderView();
    }
    const double screenWidth = ui::mainScreenBounds().width();
    ui::UICollectionViewFlowLayout layout;
    // The height is the sum of what cellForItemAtIndexPath draws: 3 points of gap, a picture as
    // high as a third of the screen's width, and a strip of 26.
    layout.itemSize = ui::Size{screenWidth / 3, screenWidth / 3 + 29};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    auto grid = ui::make<ui::UICollectionView>(ui::Rect(2 * width, 0, screenWidth, pageHeight), layout);
    grid->setBackgroundColor(ui::clearColor());
    grid->registerClass(kGridCell);
    grid->setCollectionDelegate(this);
    grid->setDataSource(this);
    grid->setAlwaysBounceVertical(true);
    grid->setShowsVerticalScrollIndicator(false);
    setupPage(kNew, grid, 2 * width);

    // The size passed here does not matter, as the header takes its own fixed size.
    _tabView = ui::make<MesTabView>(ui::Rect(0, 0, 0, 0), this);
    // The kit's bar leaves a title view where it is put: centred as a phone's
    // bar would centre it.
    _tabView->setFrame(ui::Rect((ui::mainScreenBounds().width() - MesTabView::kWidth) / 2,
                                (kNavigationHeight - 20 - MesTabView::kHeight) / 2, MesTabView::kWidth,
                                MesTabView::kHeight));
    _homeIndex = 0;
    lastX = 0;
    for (int page : {kHot, kFocus}) {
        m_pages[page].refresh->setLoadMoreButtonHidden(true);
        m_pages[page].busy = false;
    }
    // Cleared before the first load rather than after it, so that load counts
    // as in flight like every other.
    m_pages[kHot].refresh->startPullDownRefreshing();
    // Gives the titles their first colours; until this call the header sets none.
    _tabView->moveBottom(0);
    navigationItem().titleView = _tabView;
}

// Registers one list with its page and builds what lies behind it. Needs _backScrollView to exist,
// and x to be the page's left edge.
void XXHomeCtrl::setupPage(int page, const std::shared_ptr<ui::UIScrollView>& list, double x)
{
    auto& state = m_pages[page];
    state.list = list;
    _backScrollView->addSubview(list);
    state.cover = ui::make<ui::UIView>(list->frame());
    state.cover->setBackgroundColor(view().backgroundColor());
    _backScrollView->addSubview(state.cover);
    // Each call sends its view to the very back, so the order counts: the cover goes first and the
    // picture after it, which leaves picture, cover and list from back to front.
    _backScrollView->sendSubviewToBack(state.cover.get());
    const double width = view().bounds().width();
    state.coverPicture = ui::make<ui::UIImageView>(
        ui::Rect(x, 0, width, scaledHeight("loading_bg_02.jpg", ui::mainScreenBounds().width())));
    state.coverPicture->setImage(ui::UIImage::imageNamed("loading_bg_02.jpg"));
    _backScrollView->addSubview(state.coverPicture);
    _backScrollView->sendSubviewToBack(state.coverPicture.get());
    // Made before the control, which is given only a raw pointer to it; the page keeps both.
    state.refreshDelegate = std::make_unique<PageRefresh>(*this, page);
    state.refresh = std::make_unique<ui::RefreshControl>(list, state.refreshDelegate.get());
}

std::shared_ptr<ui::UIView> XXHomeCtrl::makePullDownView()
{
    const double width = ui::mainScreenBounds().width();
    // Also read by scrollViewDidScroll to place the picture behind the list, so it has to be the
    // height of the view built here.
    _space = scaledHeight("refreshbg.jpg", width);
    // Placed directly above the list's content, out of sight until the list is pulled down.
    auto holder = ui::make<ui::UIImageView>(ui::Rect(0, -_space, width, _space));
    auto first = ui::UIImage::imageNamed("refresh01");
    // The picture is drawn at half its stated size and centred; if it is missing the size is 0.
    const ui::Size size = first ? ui::Size{first->size().width / 2, first->size().height / 2} : ui::Size{0, 0};
    auto picture = ui::make<ui::UIImageView>(ui::Rect(0, 0, size.width, size.height));
    picture->setImage(first);
    picture->setCenter(ui::Point{width / 2, _space / 2});
    picture->setAnimationImages(refreshFrames());
    picture->setAnimationDuration(1.0);
    holder->addSubview(picture);
    return holder;
}

// --- Appearing ----------------------------------------------------------------------

void XXHomeCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    ui::UIApplication::sharedApplication().setStatusBarStyle(1);
    loadBannersIfMissing();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Removed first so that appearing twice without disappearing between does not register the
    // screen twice and reload twice for one notification.
    center.removeObserver(this, kRefreshHome);
    center.addObserver(kRefreshHome, this, [this](const platform::Notification&) { forceRefresh(); });
    refreshUser();
}

void XXHomeCtrl::refreshUser()
{
    const int64_t id = loggedInId();
    if (id <= 0)
        return;
    // A reply copies into the user it was asked for only: by the time it
    // comes, another account may have logged in.
    m_calls.GetUserInfo(id, bind([this, id](bool success, std::shared_ptr<VMUserItem> user, const std::string&) {
        // Before the checks, so the loading sign goes away after a failed or outdated reply too.
        HUD::hideLoading(*this);
        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        if (!success || !user || !me || me->ID != id)
            return;
        // Copied field by field into the existing object, so that everyone holding the current
        // user sees the new values.
        me->setPhoneNum(user->storedPhoneNum());
        me->setName(user->name());
        me->bAuth = user->bAuth;
        me->sexType = user->sexType;
        me->setUserIntro(user->userIntro());
        me->birthDay = user->birthDay;
        me->birthMonth = user->birthMonth;
        me->birthYear = user->birthYear;
    }));
    m_calls.getUserLevelCallBack(id, bind([id](bool success, const nlohmann::json& data) {
        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        if (!success || !data.is_object() || !me || me->ID != id)
            return;
        // integerValue answers 0 for a field that is missing or unreadable, so such a field resets
        // the stored one to 0.
        me->acceptGiftBase = static_cast<int32_t>(integerValue(data, "incomebase"));
        me->acceptGiftExp = integerValue(data, "income");
        me->acceptGiftLevel = static_cast<int32_t>(integerValue(data, "incomelevle"));
        me->givenGiftBase = static_cast<int32_t>(integerValue(data, "consumebase"));
        me->givenGiftExp = integerValue(data, "consume");
        me->givenGiftLevel = static_cast<int32_t>(integerValue(data, "consumelevle"));
    }));
    // The followed list refreshes the follow cache by itself.
    m_calls.getFollowList(id, {});
    m_calls.getFanList(id, {});
}

void XXHomeCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    // Runs on each appearance: a visitor without a login is asked to log in every time the screen
    // is shown, not only the first time.
    if (const int64_t id = loggedInId(); id != 0)
        m_calls.getFollowList(id, {});
    else
        doLogin();
}

void XXHomeCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // The screen reacts to the notification only while it is shown; viewWillAppear registers it
    // again.
    platform::NotificationCenter::defaultCenter().removeObserver(this, kRefreshHome);
}

void XXHomeCtrl::doSearch()
{
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXSearchCtrl>(), true);
}

// --- Loading ------------------------------------------------------------------------

void XXHomeCtrl::forceRefresh()
{
    // Only the first page is reloaded by the notification; while another page is shown it is
    // ignored.
    if (_homeIndex != kHot)
        return;
    armWatchdog(kHot);
    // Set back to 1 before loading, since loadPage asks for whatever page the counter names and
    // treats 1 as a fresh start.
    m_pages[kHot].counter = 1;
    loadData();
}

void XXHomeCtrl::armWatchdog(int page)
{
    // Only this page's watchdog is replaced: another page's busy reset runs
    // out on its own, so that page does not stay busy until its next reply.
    ui::RefreshControl* control = m_pages[page].refresh.get();
    loop().cancelPrevious(control, kWatchdogKey);
    loop().postDelayed(
        seconds(kWatchdogDelay),
        m_pageScope.bind([this, page] {
            // Ends only the animations. The busy mark stays, so a late reply is still taken, and a
            // new pull-down still gets through because loadPage refuses only later pages.
            m_pages[page].refresh->endLoadMoreRefreshing();
            m_pages[page].refresh->endPullDownRefreshing();
        }),
        control, kWatchdogKey);
}

// A control reports for its own list, which is the page shown whenever the
// user can pull it; its page, not the shown one, is what loads.
void XXHomeCtrl::beginPullDown(int page)
{
    armWatchdog(page);
    // Starts the list over; page 1 is sent even while an earlier request is running.
    m_pages[page].counter = 1;
    loadPage(page);
}

void XXHomeCtrl::beginLoadMore(int page)
{
    armWatchdog(page);
    // Moved on before the request is made; loadPage takes the step back if it refuses, and
    // handleReply if the request fails.
    m_pages[page].counter += 1;
    loadPage(page);
}

void XXHomeCtrl::loadData() { loadPage(_homeIndex); }

// The banners are asked for until one answer has brought some.
void XXHomeCtrl::loadBannersIfMissing()
{
    // Called on each appearance and before each page load, so a failed or empty answer is made up
    // for by the next of these.
    if (!_bannerArray || _bannerArray->empty()) {
        m_calls.getBannerList(bind([this](bool success, const nlohmann::json& data) {
            if (!success)
                return;
            // Stored whatever its shape; makeHeaderView checks that it is an array.
            _bannerArray = data;
            makeHeaderView();
        }));
    }
}

// Asks for the page number in the counter. A later page is refused while a request is running, but
// page 1 passes, since a pull-down replaces the list anyway.
void XXHomeCtrl::loadPage(int page)
{
    loadBannersIfMissing();
    auto& state = m_pages[page];
    // With page 2 on its way, a load-more raises the counter to 3 and is refused here; the counter
    // returns to 2, and the animations the control has already started are ended.
    if (state.busy && state.counter >= 2) {
        // The refused page is not skipped: the next load-more asks for it again.
        state.counter -= 1;
        state.refresh->endLoadMoreRefreshing();
        state.refresh->endPullDownRefreshing();
        state.refresh->resetLoadMoreRefreshedCount();
        return;
    }
    state.busy = true;
    // Copied because the counter may have moved on by the time the reply comes.
    const int asked = state.counter;
    // Counts the pull-downs so that replies can be matched to them. If page 2 was asked under
    // count 4 and a pull-down raises it to 5, the reply to page 2 still carries 4 and handleReply
    // drops it.
    if (asked == 1)
        state.pullDowns += 1;
    auto reply = bind([this, page, asked, pullDowns = state.pullDowns](bool success, std::vector<std::shared_ptr<XXHomeObj>> list,
                                                                   const std::string& message) {
        handleReply(page, asked, pullDowns, success, std::move(list), message);
    });
    switch (page) {
    case kHot:
        m_calls.getHomeListWithPage(state.counter, reply);
        break;
    case kFocus:
        m_calls.getFocusListWithPage(state.counter, reply);
        break;
    default:
        m_calls.getHomeNewListWithPage(state.counter, reply);
        break;
    }
}

// Takes a success for any page, a failure of the first page or a failure of a later one, and in
// each case reloads the list and ends the refresh. Entries that are set but empty mean the page
// has been answered; unset entries make changeView and settlePage start a load.
void XXHomeCtrl::handleReply(int page, int asked, int pullDowns, bool success,
                             std::vector<std::shared_ptr<XXHomeObj>> list, const std::string& message)
{
    auto& state = m_pages[page];
    // A later page that comes after a newer pull-down belongs to the list
    // that pull-down replaced; the pull-down's own reply ends the refresh.
    if (pullDowns != state.pullDowns)
        return;
    ui::RefreshControl* control = state.refresh.get();
    if (success) {
        showEmptyState(page, false);
        // Freed together with the delayed reset, which could otherwise clear the mark of a later
        // request.
        state.busy = false;
        loop().cancelPrevious(control, kBusyResetKey);
        // Page 1 replaces the list. A later page is added to it, unless there is nothing yet to
        // add to.
        if (asked == 1 || !state.entries)
            state.entries = std::move(list);
        else
            mergeEntries(*state.entries, std::move(list));
    } else if (asked < 2) {
        state.busy = false;
        loop().cancelPrevious(control, kBusyResetKey);
        // On the followed page any first-page failure empties the list and shows the empty
        // picture, whatever the message says.
        if (page == kFocus) {
            showEmptyState(page, true);
            state.entries.emplace();
        } else {
            // A failure without a message is taken as an empty result and clears the list. One
            // with a message keeps the entries already shown.
            if (message.empty()) {
                showEmptyState(page, true);
                state.entries.emplace();
            }
            // Nothing held and a message given: the page counts as answered and empty, so the
            // empty picture is shown here as well.
            if (!state.entries || state.entries->empty()) {
                state.entries.emplace();
                showEmptyState(page, true);
            }
        }
    } else {
        // After a failed later page the busy mark stays on for kBusyPenalty seconds, so load-more
        // cannot repeat the request at once. A pull-down is not held back, and its reply cancels
        // this reset.
        loop().cancelPrevious(control, kBusyResetKey);
        loop().postDelayed(seconds(kBusyPenalty), m_pageScope.bind([this, page] { m_pages[page].busy = false; }),
                           control, kBusyResetKey);
        // The failed page is asked again by the next load-more.
        state.counter = asked - 1;
    }
    // The page's list is a table or a grid, and each has its own reload.
    if (auto* table = dynamic_cast<ui::UITableView*>(state.list.get()))
        table->reloadData();
    else if (auto* grid = dynamic_cast<ui::UICollectionView*>(state.list.get()))
        grid->reloadData();
    // A list of fewer than two entries offers no load-more button.
    control->setLoadMoreButtonHidden(!state.entries || state.entries->size() < 2);
    if (page == kNew) {
        // The grid's refresh ends after a short delay; an end still waiting from an earlier reply
        // is replaced, so only the latest one runs.
        loop().cancelPrevious(control, kEndKey);
        loop().postDelayed(seconds(kNewPageEndDelay), m_pageScope.bind([this, page] { endRefreshing(page); }), control,
                           kEndKey);
    } else {
        endRefreshing(page);
    }
}

void XXHomeCtrl::mergeEntries(std::vector<std::shared_ptr<XXHomeObj>>& held,
                              std::vector<std::shared_ptr<XXHomeObj>> received)
{
    // Adds only entries that equal none already held, in the order received. A known entry keeps
    // its old object and place. As the held list grows during the loop, doubles within the
    // received list are dropped too: A, B held and B, C, C received gives A, B, C.
    for (auto& entry : received) {
        const bool known = std::any_of(held.begin(), held.end(), [&](const auto& h) { return h->isEqual(*entry); });
        if (!known)
            held.push_back(std::move(entry));
    }
}

// Ends both kinds of refresh, as it is not recorded which one started the load, and resets the
// count so that the control may load more by itself again.
void XXHomeCtrl::endRefreshing(int page)
{
    auto& control = *m_pages[page].refresh;
    control.endLoadMoreRefreshing();
    control.endPullDownRefreshing();
    control.resetLoadMoreRefreshedCount();
}

void XXHomeCtrl::showEmptyState(int page, bool shown)
{
    WQExtension::zovuNoFocusResult(*m_pages[page].list, shown, "", page == kFocus ? "noFocusIcon" : "home_no_data");
}

// --- Banner header ------------------------------------------------------------------

void XXHomeCtrl::makeHeaderView()
{
    // The banner answer can come before the view is loaded; the list is null then, and
    // setupMainView calls this again once the table exists.
    auto* table = dynamic_cast<ui::UITableView*>(m_pages[kHot].list.get());
    if (!table)
        return;
    if (!_bannerArray || !_bannerArray->is_array() || _bannerArray->empty()) {
        // Without banners the header is removed, so no blank strip stays above the rows.
        table->setTableHeaderView(nullptr);
        return;
    }
    const double width = view().bounds().width();
    // A strip with the proportions 75 to 24: on a screen 375 wide it is 120 high.
    const ui::Rect frame(0, 0, width, ui::mainScreenBounds().width() / 75 * 24);
    auto header = ui::make<ui::UIView>(frame);
    header->setBackgroundColor(ui::whiteColor());
    auto carousel = ui::make<CCPagedScrollView>(frame, 5.0, true);
    std::vector<CCPagedScrollViewItem> items;
    for (const auto& banner : *_bannerArray) {
        CCPagedScrollViewItem item;
        item.itemImageUrl = banner.is_object() ? banner.value("url", std::string()) : std::string();
        // The id travels with the item as its tag, and the tap handler finds the banner again by
        // it.
        item.itemTag = integerValue(banner, "id");
        items.push_back(std::move(item));
    }
    carousel->setItems(items);
    carousel->setTapActionBlock(action([this](const CCPagedScrollViewItem& item) {
        if (!_bannerArray)
            return;
        // The first banner with the tapped id decides. If it has no href, or one that is not a
        // text, the opener gets an empty address.
        for (const auto& banner : *_bannerArray) {
            if (integerValue(banner, "id") != item.itemTag)
                continue;
            const auto href = banner.find("href");
            WebPageOpener::open(*this, "", href != banner.end() && href->is_string() ? href->get<std::string>() : "");
            return;
        }
    }));
    header->addSubview(carousel);
    table->setTableHeaderView(header);
}

// --- Lists --------------------------------------------------------------------------

int XXHomeCtrl::pageOfList(const ui::UIScrollView& list) const
{
    // Lists are told apart by address; a list that is not one of the pages answers -1, which the
    // callers check for.
    for (int page = 0; page < kPageCount; ++page)
        if (m_pages[page].list.get() == &list)
            return page;
    return -1;
}

size_t XXHomeCtrl::numberOfRows(ui::UITableView& table, size_t)
{
    const int page = pageOfList(table);
    return page >= 0 && m_pages[page].entries ? m_pages[page].entries->size() : 0;
}

double XXHomeCtrl::heightForRow(ui::UITableView& table, ui::IndexPath path)
{
    const int page = pageOfList(table);
    const double width = ui::mainScreenBounds().width();
    // The same range check as in cellForRow, for a path that no longer fits the entries.
    if (page < 0 || !m_pages[page].entries || path.row >= m_pages[page].entries->size())
        return 0;
    const auto& entry = (*m_pages[page].entries)[path.row];
    // Has to choose by the same stype test as cellForRow, or a row would get the height of the
    // other kind of cell.
    return integerValue(entry->roomJson, "stype") != 0 ? XXHomeLiveCell::rowHeight(width)
                                                        : XXHomeHomeCell::rowHeight(width);
}

std::shared_ptr<ui::UITableViewCell> XXHomeCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    const int page = pageOfList(table);
    if (page < 0 || !m_pages[page].entries || path.row >= m_pages[page].entries->size())
        return ui::make<ui::UITableViewCell>();
    const auto& entry = (*m_pages[page].entries)[path.row];
    if (integerValue(entry->roomJson, "stype") != 0) {
        // A fresh cell is made when none can be reused or the reused one is of another class.
        auto cell = std::dynamic_pointer_cast<XXHomeLiveCell>(table.dequeueReusableCell(XXHomeLiveCell::kReuseIdentifier));
        if (!cell)
            cell = ui::make<XXHomeLiveCell>();
        cell->setData(entry);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<XXHomeHomeCell>(table.dequeueReusableCell(XXHomeHomeCell::kReuseIdentifier));
    if (!cell)
        cell = ui::make<XXHomeHomeCell>();
    cell->setData(entry);
    return cell;
}

void XXHomeCtrl::didSelectRow(ui::UITableView& table, ui::IndexPath path)
{
    enterEntry(pageOfList(table), path.row);
}

size_t XXHomeCtrl::numberOfItemsInSection(ui::UICollectionView&, size_t)
{
    return m_pages[kNew].entries ? m_pages[kNew].entries->size() : 0;
}

std::shared_ptr<ui::UICollectionViewCell> XXHomeCtrl::cellForItemAtIndexPath(ui::UICollectionView& grid,
                                                                              ui::IndexPath path)
{
    auto cell = grid.dequeueReusableCell(kGridCell, path);
    if (!cell || !m_pages[kNew].entries || path.row >= m_pages[kNew].entries->size())
        return cell;
    auto& content = cell->contentView();
    // A reused cell still holds the pieces of its former entry, so they are removed by tag before
    // new ones are added. Every piece added below needs a tag in this range; one outside it would
    // pile up with each reuse. The inner loop removes doubles of a tag as well.
    for (int64_t tag = kGridTagBadge; tag <= kGridTagStrip; ++tag)
        while (ui::UIView* old = content.viewWithTag(tag))
            old->removeFromSuperview();
    const auto& entry = (*m_pages[kNew].entries)[path.row];
    const double third = ui::mainScreenBounds().width() / 3;
    const size_t column = path.row % 3;

    // Leaves 3 points between neighbours and none at the screen's edges. With cells 125 wide the
    // pictures span 0 to 122 in the first column, 0 to 125 in the second and 3 to 125 in the
    // third.
    const double pictureX = column == 2 ? 3 : 0;
    const double pictureWidth = column == 1 ? third : third - 3;
    auto picture = ui::make<ui::UIImageView>(ui::Rect(pictureX, 3, pictureWidth, third));
    picture->setTag(kGridTagPicture);
    picture->setContentMode(ui::ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    auto placeholder = ui::UIImage::imageNamed("Default_Image");
    // The picture may be removed on reuse while it still loads; a weak pointer keeps the callback
    // from holding it alive.
    std::weak_ptr<ui::UIImageView> weakPicture = picture;
    WebImage::setImageWithURL(
        picture, entry->user() ? entry->user()->bigHeadUrl() : std::string(), placeholder,
        [weakPicture, placeholder](ui::UIImagePtr image) {
            if (auto shown = weakPicture.lock(); shown && !image)
                shown->setImage(placeholder);
        },
        WebImage::RetryFailed);
    content.addSubview(picture);
    const ui::Rect p = picture->frame();

    // Placed 3 points in from the picture's top and right edges: on a picture 122 wide, x is 122 -
    // 3 - 37 = 82.
    auto badge = ui::make<ui::UILabel>(ui::Rect(p.x() + p.width() - 3 - 37, p.y() + 3, 37, 17.5));
    badge->setTag(kGridTagBadge);
    badge->setText("直播");
    badge->setTextAlignment(platform::TextAlignment::Center);
    badge->setTextColor(ui::whiteColor());
    badge->setFont(platform::Font::systemFont(11));
    badge->setBackgroundColor(ui::rgb(0, 0, 0, 0.5));
    badge->setCornerRadius(17.5 / 2);
    badge->setClipsToBounds(true);
    content.addSubview(badge);

    auto strip = ui::make<ui::UIView>(ui::Rect(p.x(), p.y() + p.height(), p.width(), 26));
    strip->setTag(kGridTagStrip);
    strip->setBackgroundColor(ui::whiteColor());
    content.addSubview(strip);

    auto iconImage = ui::UIImage::imageNamed("index_location");
    // A missing icon counts as size 0, which moves the text left to x 10 instead of failing.
    const ui::Size iconSize = iconImage ? iconImage->size() : ui::Size{0, 0};
    auto icon = ui::make<ui::UIImageView>(
        ui::Rect(6, p.y() + p.height() + (26 - iconSize.height) / 2, iconSize.width, iconSize.height));
    icon->setTag(kGridTagIcon);
    icon->setImage(iconImage);
    content.addSubview(icon);

    const double placeX = icon->frame().x() + iconSize.width + 4;
    auto place = ui::make<ui::UILabel>(ui::Rect(placeX, 0, p.width() - placeX - 2, 13));
    place->setTag(kGridTagPlace);
    // The label is made at y 0 and then centred on the icon's height, which is the middle of the
    // strip.
    place->setCenter(ui::Point{place->center().x, icon->center().y});
    place->setText(entry->pos);
    place->setFont(platform::Font::systemFont(12));
    place->setTextColor(ui::rgb(102, 102, 102));
    place->setBackgroundColor(ui::clearColor());
    content.addSubview(place);
    return cell;
}

void XXHomeCtrl::didSelectItemAtIndexPath(ui::UICollectionView&, ui::IndexPath path)
{
    enterEntry(kNew, path.row);
}

// --- Entering a room ----------------------------------------------------------------

void XXHomeCtrl::enterEntry(int page, size_t index)
{
    // Login comes before everything else: a tap by a visitor only opens the login, and the entry
    // has to be tapped again.
    if (loggedInId() == 0) {
        doLogin();
        return;
    }
    // Covers the -1 of an unknown list and an index beyond the entries.
    if (page < 0 || !m_pages[page].entries || index >= m_pages[page].entries->size())
        return;
    // A copy of the shared pointer, so the entry stays alive even if a reply replaces the list
    // meanwhile.
    const auto entry = (*m_pages[page].entries)[index];
    // An entry without room addresses cannot be joined, and the tap does nothing.
    if (!entry->ip.is_array() || entry->ip.empty())
        return;
    // Has to be set before loginroom, which reads the room dictionary from this field and not from
    // the entry.
    m_roomInfo = entry->roomJson;
    loginroom(entry);
}

void XXHomeCtrl::loginroom(const std::shared_ptr<XXHomeObj>& entry)
{
    const auto kind = static_cast<int32_t>(integerValue(m_roomInfo, "stype"));
    // Shared state is set before the room screen is presented: a non-zero stype marks a broadcast,
    // and isMine false marks the user as a viewer.
    VMTempData::instance().iRoomType = kind != 0;
    VMTempData::instance().isMine = false;
    HomeOpeners::Room room;
    room.roomIPInfo = m_roomInfo;
    room.yeUserItem = entry->user();
    room.type = kind;
    room.pullUrl = entry->pullUrl;
    room.webHomeCtrl = this;
    // The room screen takes the room client's delegate as it appears, which
    // the kit runs inside the presentation: presenting on the next pass lets
    // that come after this screen's own claim below, so the room screen hears
    // the login result.
    loop().post(bind([this, room] {
        HomeOpeners::openRoom(*this, room);
    }));
    auto& client = RoomClientEntry::current();
    const bool sent = client.liveZovuUserLoginRoom(m_roomInfo);
    // Needs the screen to be owned by a shared pointer, since shared_from_this is used.
    client.setDelegate(std::static_pointer_cast<XXHomeCtrl>(shared_from_this()));
    if (!sent) {
        HUD::hideLoading(*this);
        HUD::zovuToast(*this, "网络异常");
    }
    // Hides the loading sign after a fixed time even if no login result comes.
    loop().postDelayed(seconds(kHideLoadingDelay), m_pageScope.bind([this] { HUD::hideLoading(*this); }));
}

// --- Switching pages ----------------------------------------------------------------

void XXHomeCtrl::changeView(int64_t index)
{
    // Called by the tab header on a tap; an index outside the three pages is ignored.
    if (index < 0 || index >= kPageCount)
        return;
    const double width = view().bounds().width();
    ui::UIView::animate(kSwitchDuration, [&] { _backScrollView->setContentOffset(ui::Point{width * index, 0}, false); });
    // Recorded here so that scrollViewDidEndDecelerating, finding the same offset, does not settle
    // the page a second time.
    lastX = index * width;
    _homeIndex = static_cast<int>(index);
    auto& state = m_pages[index];
    // A page that has been answered is shown as it is, even if it is empty; only a pull-down
    // reloads it.
    if (state.entries)
        return;
    if (index == kNew) {
        // The grid's first load waits a little; tapping its tab again during the wait replaces the
        // waiting call, so it starts once.
        loop().cancelPrevious(this, kFirstLoadKey);
        loop().postDelayed(seconds(kNewPageFirstLoadDelay),
                           m_pageScope.bind([this] { m_pages[kNew].refresh->startPullDownRefreshing(); }), this,
                           kFirstLoadKey);
    } else {
        state.refresh->startPullDownRefreshing();
    }
}

void XXHomeCtrl::scrollViewDidScroll(ui::UIScrollView& scrollView)
{
    const double width = view().bounds().width();
    // The paging view and the lists report here alike and are told apart by address: the first
    // moves the underline, the others move what lies behind them.
    if (&scrollView == _backScrollView.get()) {
        if (width <= 0)
            return;
        const double x = scrollView.contentOffset().x;
        _tabView->moveBottom(x / width);
        // The whole part again, as in the header: at 1.9 pages the index is still 1. The clamp
        // keeps it valid as an index into m_pages.
        _homeIndex = std::clamp(static_cast<int>(x / width), 0, kPageCount - 1);
        // The first page is started again whenever it comes into view with nothing to show, even
        // after an empty answer; the other pages load by themselves only while their entries are
        // unset.
        if (_homeIndex == kHot && (!m_pages[kHot].entries || m_pages[kHot].entries->empty()))
            m_pages[kHot].refresh->startPullDownRefreshing();
        return;
    }
    const int page = pageOfList(scrollView);
    if (page < 0)
        return;
    // The cover keeps to the list's content and uncovers the picture behind
    // it as the list is pulled; the picture slides down and then stays.
    auto& state = m_pages[page];
    const double y = scrollView.contentOffset().y;
    ui::Rect cover = state.cover->frame();
    state.cover->setFrame(ui::Rect(cover.x(), -y, cover.width(), cover.height()));
    ui::Rect picture = state.coverPicture->frame();
    // With _space 100: a pull of 40 gives y -40, so the cover moves to 40 and the picture to -60.
    // At a pull of 100 or more the picture rests at 0. Scrolled up by 30, the cover is at -30 and
    // the picture at -130.
    const double pictureY = y > -_space ? std::min(-y - _space, 0.0) : 0.0;
    state.coverPicture->setFrame(ui::Rect(picture.x(), pictureY, picture.width(), picture.height()));
}

void XXHomeCtrl::scrollViewDidEndDecelerating(ui::UIScrollView& scrollView)
{
    if (&scrollView != _backScrollView.get())
        return;
    const double x = scrollView.contentOffset().x;
    // The pager came to rest where it was last settled, so there is nothing to change.
    if (x == lastX)
        return;
    // Rounded to the nearest page, unlike the whole part used while scrolling: an offset of 374.6
    // at width 375 settles on page 1, where truncating would give 0.
    settlePage(static_cast<int>(std::lround(x / view().bounds().width())));
    lastX = x;
}

void XXHomeCtrl::settlePage(int index)
{
    index = std::clamp(index, 0, kPageCount - 1);
    _homeIndex = index;
    _tabView->moveBottom(index);
    // The first page is left out because scrollViewDidScroll already starts it when it is empty.
    if (index != kHot && !m_pages[index].entries)
        m_pages[index].refresh->startPullDownRefreshing();
}
