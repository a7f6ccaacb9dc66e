/*
 * Draws users from the shared cache first and redraws them as web replies arrive; the callbacks
 * for user details check only the success flag and read the rows back from the cache. The kind of
 * list, and the fans' ids if the opener has them, must be set before viewDidLoad, which picks the
 * title and the first request from them. Scrolling to the end advances _page and asks for the next
 * slice of ids. Unfollowing passes through a bottom sheet, with _user holding the choice in
 * between.
 */
#include "user_center/XXFocusCtrl.h"
#include "user_center/LoggedInUser.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/UIScrollViewWQExtension.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/FollowedUserRows.h"
#include "user_center/SheetDismissal.h"
#include "user_center/UserCenterOpeners.h"

#include <algorithm>
#include <cstdlib>

namespace {

using logged_in_user::myId;

// Takes ids sent as integers or as decimal strings, keeping order and duplicates: [7, "12", null]
// gives 7 and 12. Anything but an array gives an empty list, and text without a leading number
// becomes 0.
std::vector<int64_t> idsOf(const nlohmann::json& list)
{
    std::vector<int64_t> ids;
    if (!list.is_array())
        return ids;
    for (const auto& entry : list) {
        if (entry.is_number_integer())
            ids.push_back(entry.get<int64_t>());
        else if (entry.is_string())
            ids.push_back(std::strtoll(entry.get<std::string>().c_str(), nullptr, 10));
    }
    return ids;
}

} // namespace

XXFocusCtrl::~XXFocusCtrl() = default;

// An empty list still counts as given, because the optional then holds a value, and viewDidLoad
// will not ask the web for the ids.
void XXFocusCtrl::setFansList(const std::vector<int64_t>& ids)
{
    _fansList = ids;
    _iType = kFansType;
}

std::vector<int64_t> XXFocusCtrl::firstPage(const std::vector<int64_t>& ids) const
{
    return std::vector<int64_t>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), kPageSize)));
}

// Reads the whole list, not just the slices asked for so far, so the rows do not depend on _page.
void XXFocusCtrl::rebuildFromCache()
{
    auto& cache = XXUserCacheManager::instance();
    _dataArray = isFans() ? cache.getUsersList(_fansList.value_or(std::vector<int64_t>{})) : cache.fucosUsers();
}

void XXFocusCtrl::refreshRows()
{
    rebuildFromCache();
    reloadRows();
}

void XXFocusCtrl::reloadRows()
{
    _tableView->reloadData();
    // The load-more footer sits under the last row, wherever the rows now end.
    _refreshControl->scrollViewDidScroll(*_tableView);
}

void XXFocusCtrl::showNoFans() { WQExtension::zovuNoFocusResult(*_tableView, true, kNoFansText, "nofollow"); }

void XXFocusCtrl::endIndicators()
{
    _refreshControl->endLoadMoreRefreshing();
    _refreshControl->endPullDownRefreshing();
}

void XXFocusCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    _tableView = ui::make<ui::UITableView>(view().bounds());
    _tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    _tableView->setSeparatorStyle(0);
    _tableView->setShowsVerticalScrollIndicator(false);
    _tableView->setShowsHorizontalScrollIndicator(false);
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    _tableView->setRowHeight(kRowHeight);
    view().addSubview(_tableView);
    // Has to exist before the branches below, since reloadRows dereferences it.
    _refreshControl = std::make_unique<ui::RefreshControl>(_tableView, this);
    setTitle(isFans() ? "粉丝" : "关注");

    auto& cache = XXUserCacheManager::instance();
    if (isFans() && _fansList) {
        // The opener's list: its first page at once, every fan once the details came.
        const auto ids = firstPage(*_fansList);
        _dataArray = cache.getUsersList(ids);
        m_webApi.GetMutiUserInfo(ids, bind([this](bool success, const nlohmann::json&) {
            if (success) {
                WQExtension::zovuNoFocusResult(*_tableView, false, "");
                rebuildFromCache();
                reloadRows();
            } else if (_dataArray.empty()) {
                // Only an empty table gets the notice; rows already drawn from the cache stay
                // after a failed request.
                showNoFans();
            }
        }));
        reloadRows();
    } else if (isFans()) {
        m_webApi.getFanList(myId(), bind([this](bool success, const nlohmann::json& list) {
            if (!success || !list.is_array()) {
                showNoFans();
                return;
            }
            // Keeping the ids is what lets listIds and isLoadMoreRefreshed page through a list the
            // opener did not supply.
            _fansList = idsOf(list);
            const auto ids = firstPage(*_fansList);
            _dataArray = XXUserCacheManager::instance().getUsersList(ids);
            m_webApi.GetMutiUserInfo(ids, bind([this, ids](bool success, const nlohmann::json&) {
                if (!success)
                    return;
                WQExtension::zovuNoFocusResult(*_tableView, false, "");
                _dataArray = XXUserCacheManager::instance().getUsersList(ids);
                reloadRows();
            }));
            reloadRows();
        }));
    } else {
        _dataArray = cache.fucosUsers();
        reloadRows();
        FollowedUserRows::askFollowList(*this, m_webApi, *_tableView, kPageSize, &XXFocusCtrl::refreshRows);
    }
}

void XXFocusCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    // Each appearance counts from the first page again, so the next load-more asks for the ids at
    // 50 to 99.
    _page = 1;
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void XXFocusCtrl::beginPullDownRefreshing() { _refreshControl->endPullDownRefreshing(); }

std::vector<int64_t> XXFocusCtrl::listIds() const
{
    return isFans() ? _fansList.value_or(std::vector<int64_t>{}) : XXUserCacheManager::instance().focusIDs();
}

// With 120 ids the test holds on page 1 (50 < 120) and page 2 (100 < 120) and fails on page 3 (150
// < 120).
bool XXFocusCtrl::isLoadMoreRefreshed()
{
    return !_dataArray.empty() && static_cast<size_t>(_page) * kPageSize < listIds().size();
}

void XXFocusCtrl::beginLoadMoreRefreshing()
{
    if (_refreshControl->isPullDownRefreshing())
        return;
    // The page moves on before the request; the early return below and a failed reply each move it
    // back, so the same slice is asked for next time. For 120 ids, page 3 runs from 100 up to 120.
    ++_page;
    const std::vector<int64_t> ids = listIds();
    const size_t start = static_cast<size_t>(_page - 1) * kPageSize;
    if (start >= ids.size()) {
        endIndicators();
        --_page;
        _refreshControl->resetLoadMoreRefreshedCount();
        return;
    }
    const size_t end = std::min(ids.size(), start + kPageSize);
    loadDataWithIds(std::vector<int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(end)));
}

// Expects the caller to have advanced _page already, as a failure takes one off.
void XXFocusCtrl::loadDataWithIds(const std::vector<int64_t>& ids)
{
    setTitle(isFans() ? "粉丝" : "关注");
    // Only the page's own ids: the earlier pages' details are in the store.
    m_webApi.GetMutiUserInfo(ids, bind([this](bool success, const nlohmann::json&) {
        endIndicators();
        if (success) {
            rebuildFromCache();
        } else {
            --_page;
            if (isFans())
                showNoFans();
        }
        reloadRows();
        _refreshControl->resetLoadMoreRefreshedCount();
    }));
}

std::shared_ptr<ui::UITableViewCell> XXFocusCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    auto cell = FollowedUserRows::cell(*this, table, kRowHeight);
    if (path.row < _dataArray.size())
        cell->makeDataWithUser(_dataArray[path.row]);
    return cell;
}

void XXFocusCtrl::didSelectRow(ui::UITableView&, ui::IndexPath path)
{
    if (path.row < _dataArray.size())
        FollowedUserRows::openCard(*this, m_webApi, _dataArray[path.row], &XXFocusCtrl::refreshRows);
}

void XXFocusCtrl::onNoFocusWithUser(const std::shared_ptr<VMUserItem>& user)
{
    // The sheet's buttons hand over only themselves, so the user is kept here for doComplain.
    _user = user;
    FollowedUserRows::askBeforeUnfollow(*this, &XXFocusCtrl::doComplain, &XXFocusCtrl::doDismiss);
}

// Unfollows the user kept by onNoFocusWithUser and closes the sheet as soon as that call returns;
// refreshRows goes along as the way to redraw the list.
void XXFocusCtrl::doComplain(ui::UIButton& sender)
{
    FollowedUserRows::unfollow(*this, m_webApi, _user, &XXFocusCtrl::refreshRows);
    doDismiss(sender);
}

void XXFocusCtrl::doDismiss(ui::UIButton& sender) { SheetDismissal::slideAway(sender, kSheetSlide); }
