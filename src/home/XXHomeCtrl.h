// The home tab, first tab of the shell: three pages side by side in one
// horizontally paged scroll view, the hot rooms under the banner carousel,
// the rooms of the followed anchors and a grid of new anchors, switched by
// the tab header in the navigation bar. Each page pages its list from the web
// API with pull-down and load-more; a tap on an entry enters that room
// through the room opener the home library declares. Each appearance also
// refreshes the logged-in user's profile, levels and follows. Made once by
// the shell; main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "home/MesTabDelegate.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UITableView.h"
#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class MesTabView;
class XXHomeObj;

class XXHomeCtrl : public BSViewController,
                   public VMRoomWebClientDelegate,
                   public MesTabDelegate,
                   public ui::UITableViewDataSource,
                   public ui::UITableViewDelegate,
                   public ui::UICollectionViewDataSource,
                   public ui::UICollectionViewDelegate {
public:
    enum Page { kHot = 0, kFocus = 1, kNew = 2 };
    static constexpr int kPageCount = 3;

    // Delayed work of the pages, in seconds.
    static constexpr double kWatchdogDelay = 40.0;
    static constexpr double kBusyPenalty = 90.0;
    static constexpr double kNewPageEndDelay = 0.1;
    static constexpr double kNewPageFirstLoadDelay = 0.2;
    static constexpr double kSwitchDuration = 0.2;
    static constexpr double kHideLoadingDelay = 3.0;
    // Layout: the tab bar and the navigation bar take these from the height.
    static constexpr double kTabBarHeight = 48;
    static constexpr double kNavigationHeight = 64;
    static constexpr double kPreloadDistance = 20;
    static constexpr int64_t kGridTagBadge = 10010;
    static constexpr int64_t kGridTagPicture = 10011;
    static constexpr int64_t kGridTagIcon = 10012;
    static constexpr int64_t kGridTagPlace = 10013;
    static constexpr int64_t kGridTagStrip = 10014;

    XXHomeCtrl();
    ~XXHomeCtrl() override;
    std::string className() const override { return "XXHomeCtrl"; }
    bool isKindOfClass(std::string_view name) const override { return name == "XXHomeCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void loadData();
    void forceRefresh();
    void makeHeaderView();
    void changeView(int64_t index) override;
    void doSearch();
    // Opens the entry's room; roomInfo holds its room dictionary.
    void loginroom(const std::shared_ptr<XXHomeObj>& entry);

    // A load-more page joins the list: each received entry not already held
    // (the same anchor) is appended, in the received order.
    static void mergeEntries(std::vector<std::shared_ptr<XXHomeObj>>& held,
                             std::vector<std::shared_ptr<XXHomeObj>> received);

    int homeIndex() const { return _homeIndex; }
    const nlohmann::json& roomInfo() const { return m_roomInfo; }
    // The page's entries; nullopt until its first reply.
    const std::optional<std::vector<std::shared_ptr<XXHomeObj>>>& entries(int page) const
    {
        return m_pages[page].entries;
    }
    int pageCounter(int page) const { return m_pages[page].counter; }
    bool isBusy(int page) const { return m_pages[page].busy; }
    ui::UIScrollView* listView(int page) const { return m_pages[page].list.get(); }
    ui::RefreshControl* refreshControl(int page) const { return m_pages[page].refresh.get(); }
    ui::UIScrollView* backScrollView() const { return _backScrollView.get(); }
    MesTabView* tabView() const { return _tabView.get(); }

    // Table and grid.
    size_t numberOfRows(ui::UITableView& table, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView& table, ui::IndexPath path) override;
    void didSelectRow(ui::UITableView& table, ui::IndexPath path) override;
    size_t numberOfItemsInSection(ui::UICollectionView& grid, size_t section) override;
    std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView& grid,
                                                                     ui::IndexPath path) override;
    void didSelectItemAtIndexPath(ui::UICollectionView& grid, ui::IndexPath path) override;
    void scrollViewDidScroll(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::UIScrollView& scrollView) override;

private:
    struct PageRefresh;
    struct PageState {
        std::shared_ptr<ui::UIScrollView> list;
        std::optional<std::vector<std::shared_ptr<XXHomeObj>>> entries;
        int counter = 1;
        // Page-one requests sent so far: a reply carries the count at its
        // request, and one asked before the latest pull-down is dropped.
        int pullDowns = 0;
        bool busy = false;
        std::unique_ptr<PageRefresh> refreshDelegate;
        std::unique_ptr<ui::RefreshControl> refresh;
        std::shared_ptr<ui::UIView> cover;
        std::shared_ptr<ui::UIImageView> coverPicture;
    };

    void setupMainView();
    void setupPage(int page, const std::shared_ptr<ui::UIScrollView>& list, double x);
    void beginPullDown(int page);
    void beginLoadMore(int page);
    void loadPage(int page);
    void loadBannersIfMissing();
    void armWatchdog(int page);
    // asked: the page the request asked; pullDowns: the page's count when it went out.
    void handleReply(int page, int asked, int pullDowns, bool success, std::vector<std::shared_ptr<XXHomeObj>> list,
                     const std::string& message);
    void endRefreshing(int page);
    void showEmptyState(int page, bool shown);
    int pageOfList(const ui::UIScrollView& list) const;
    void enterEntry(int page, size_t index);
    void settlePage(int index);
    void refreshUser();
    std::shared_ptr<ui::UIView> makePullDownView();

    std::array<PageState, kPageCount> m_pages;
    std::optional<nlohmann::json> _bannerArray;
    int _homeIndex = 0;
    double lastX = 0;
    double _space = 0;
    std::shared_ptr<ui::UIScrollView> _backScrollView;
    std::shared_ptr<MesTabView> _tabView;
    nlohmann::json m_roomInfo = nlohmann::json::object();
    NSObjectXX m_calls;
    // Last, so it goes first. The pages' own state (busy, refreshing, the
    // loading HUD) outlives a log-out, as the tab does: their watchdogs end
    // with the screen only, not with the session (bind() would strand a page
    // busy or refreshing for the next user).
    platform::CallbackScope m_pageScope{platform::CallbackScope::outlivesSessions};
};
