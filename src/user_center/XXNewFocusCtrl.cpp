/*
 * Puts two tables side by side in a paged scroll view, followed users on the left and collected
 * rooms on the right, under two tabs that carry the counts. A tap on a tab scrolls the pager; the
 * pager in turn moves the underline and, once it comes to rest, the selected tab. User rows come
 * from the shared cache and room rows from a web reply, and the shared table callbacks tell the
 * two apart by the table's address. Tapping a room sends its login, claims the client delegates
 * and leaves the presentation to the next pass of the main loop.
 */
#include "user_center/XXNewFocusCtrl.h"
#include "user_center/LoggedInUser.h"

#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "foundation/UIScrollViewWQExtension.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/XXUserCacheManager.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIKitBase.h"
#include "platform/ui/UINavigationController.h"
#include "room_service/RoomClientEntry.h"
#include "user_center/FollowedUserRows.h"
#include "user_center/SheetActions.h"
#include "user_center/SheetDismissal.h"
#include "user_center/UserCenterOpeners.h"
#include "web_api/ReplyReading.h"

#include <algorithm>
#include <chrono>

namespace {

using logged_in_user::myId;

int64_t integerOf(const nlohmann::json& dict, const char* key)
{
    // A number out of range (1e300) is as good as missing.
    return ReplyReading::integer(ReplyReading::member(dict, key));
}

const ui::Color kAccent = ui::rgb(216, 61, 255);
const ui::Color kPageGrey = ui::rgb(244, 244, 244);

} // namespace

XXNewFocusCtrl::~XXNewFocusCtrl() = default;

void XXNewFocusCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("关注");
    view().setBackgroundColor(kPageGrey);
    const double W = view().bounds().width();
    view().addSubview(tabView());
    const double top = kTabHeight + kPagerGap;
    const double height = view().bounds().height() - top;
    _mainScroll = ui::make<ui::UIScrollView>(ui::Rect(0, top, W, height));
    // Two screens wide, so that with paging each table fills one page, at offsets 0 and W.
    _mainScroll->setContentSize(ui::Size{2 * W, height});
    _mainScroll->setPagingEnabled(true);
    _mainScroll->setShowsHorizontalScrollIndicator(false);
    _mainScroll->setShowsVerticalScrollIndicator(false);
    _mainScroll->setBounces(false);
    _mainScroll->setBackgroundColor(kPageGrey);
    _mainScroll->setDelegate(this);
    view().addSubview(_mainScroll);
    // _mainScroll must exist by now, because tableViewWithIndex takes the table height from it;
    // both tables must in turn exist before makeData, which reloads them.
    _focusTable = tableViewWithIndex(0);
    _homeTable = tableViewWithIndex(1);
    _mainScroll->addSubview(_focusTable);
    _mainScroll->addSubview(_homeTable);
    makeData();
}

void XXNewFocusCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

// Built on the first call and returned as it is afterwards, so _tabTextArray gets its two buttons
// once. Their order is the index the other methods use: 0 for users, 1 for rooms.
const std::shared_ptr<ui::UIView>& XXNewFocusCtrl::tabView()
{
    if (_tabView)
        return _tabView;
    const double W = view().bounds().width();
    _tabView = ui::make<ui::UIView>(ui::Rect(0, 0, W, kTabHeight));
    _tabView->setBackgroundColor(ui::whiteColor());
    for (int i = 0; i < 2; ++i) {
        // On a view 400 wide the buttons start at 0 and 200, each 200 wide.
        auto button = ui::make<ui::UIButton>(ui::Rect(i * W / 2, 0, W / 2, kTabHeight));
        button->setTitle(i == 0 ? "用户(0)" : "房间(0)", ui::ControlStateNormal);
        button->setTitleColor(ui::rgb(153, 153, 153), ui::ControlStateNormal);
        button->setTitleColor(kAccent, ui::ControlStateSelected);
        button->titleLabel().setFont(platform::Font::systemFont(16));
        button->setSelected(i == 0);
        button->addTarget(this, action([this](ui::UIControl& sender) { doChange(static_cast<ui::UIButton&>(sender)); }),
                          ui::ControlEventTouchUpInside);
        _tabTextArray.push_back(button);
        _tabView->addSubview(button);
    }
    _tabLine = ui::make<ui::UIView>(ui::Rect(0, kTabHeight - 1, W / 2, 1));
    _tabLine->setBackgroundColor(kAccent);
    _tabView->addSubview(_tabLine);
    auto bottomLine = ui::make<ui::UIView>(ui::Rect(0, kTabHeight - 0.5, W, 0.5));
    bottomLine->setBackgroundColor(ui::rgb(229, 229, 229));
    _tabView->addSubview(bottomLine);
    return _tabView;
}

// The index is the page number, so table 1 starts one screen width to the right of table 0.
std::shared_ptr<ui::UITableView> XXNewFocusCtrl::tableViewWithIndex(int index)
{
    const double W = view().bounds().width();
    const double height = _mainScroll ? _mainScroll->bounds().height() : view().bounds().height();
    auto table = ui::make<ui::UITableView>(ui::Rect(index * W, 0, W, height));
    table->setDataSource(this);
    table->setTableDelegate(this);
    table->setRowHeight(kRowHeight);
    table->setShowsVerticalScrollIndicator(false);
    table->setShowsHorizontalScrollIndicator(false);
    return table;
}

// The index must be 0 or 1 and tabView must have run before, as the button is fetched without a
// range check.
void XXNewFocusCtrl::setTabCount(size_t index, size_t count)
{
    _tabTextArray[index]->setTitle((index == 0 ? "用户(" : "房间(") + std::to_string(count) + ")",
                                   ui::ControlStateNormal);
}

// Replaces the whole array from the cache, so that rows and tab count agree again. The follow
// request, the user card and the unfollow call all receive this method.
void XXNewFocusCtrl::reloadFocus()
{
    _focusArray = XXUserCacheManager::instance().fucosUsers();
    _focusTable->reloadData();
    setTabCount(0, _focusArray.size());
}

// Draws the cached follows without waiting, then starts one request for each table. The counts set
// at the end stand until a reply changes them.
void XXNewFocusCtrl::makeData()
{
    _focusArray = XXUserCacheManager::instance().fucosUsers();
    _focusTable->reloadData();
    FollowedUserRows::askFollowList(*this, m_webApi, *_focusTable, FollowedUserRows::kEveryFollowed,
                                    &XXNewFocusCtrl::reloadFocus);
    m_webApi.getCoolectRooms(1, bind([this](bool success, std::vector<std::shared_ptr<XXHomeObj>> rooms,
                                            const std::string&) {
        if (!success)
            return;
        _homeArray = std::move(rooms);
        // An empty reply skips the reload and the count: the notice is shown, and the tab keeps
        // the count it has.
        if (_homeArray.empty()) {
            WQExtension::zovuNoFocusResult(*_homeTable, true, kNoRoomsText, "nofollow");
            return;
        }
        _homeTable->reloadData();
        setTabCount(1, _homeArray.size());
    }));
    setTabCount(0, _focusArray.size());
    setTabCount(1, _homeArray.size());
}

// Scales the pager's offset down to the line's own width: with a view 400 wide and a line of 200,
// an offset of 100 puts the line at 50, and the second page at 400 puts it at 200.
void XXNewFocusCtrl::placeUnderline()
{
    const double W = view().bounds().width();
    auto frame = _tabLine->frame();
    frame.origin.x = _mainScroll->contentOffset().x / W * frame.width();
    _tabLine->setFrame(frame);
}

void XXNewFocusCtrl::doChange(ui::UIButton& button)
{
    // The sender is matched by address, and its place in the array gives the page to scroll to. A
    // button that is not one of the tabs changes nothing.
    const auto it = std::find_if(_tabTextArray.begin(), _tabTextArray.end(),
                                 [&](const auto& b) { return b.get() == &button; });
    if (it == _tabTextArray.end())
        return;
    const auto index = static_cast<size_t>(it - _tabTextArray.begin());
    for (size_t i = 0; i < _tabTextArray.size(); ++i)
        _tabTextArray[i]->setSelected(i == index);
    auto frame = _tabLine->frame();
    frame.origin.x = static_cast<double>(index) * frame.width();
    _tabLine->setFrame(frame);
    _mainScroll->setContentOffset(ui::Point{static_cast<double>(index) * view().bounds().width(), 0}, true);
}

void XXNewFocusCtrl::scrollViewDidScroll(ui::UIScrollView& scroll)
{
    // Only the pager counts here: placeUnderline reads the pager's offset, so the scrolling of a
    // table has nothing to add.
    if (&scroll == _mainScroll.get())
        placeUnderline();
}

void XXNewFocusCtrl::scrollViewDidEndDecelerating(ui::UIScrollView& scroll)
{
    if (&scroll != _mainScroll.get())
        return;
    placeUnderline();
    // The selection is settled from the resting offset: 400 on a view 400 wide gives 1 and selects
    // the rooms, anything less selects the users.
    const bool second = _mainScroll->contentOffset().x / view().bounds().width() >= 1;
    _tabTextArray[0]->setSelected(!second);
    _tabTextArray[1]->setSelected(second);
}

size_t XXNewFocusCtrl::numberOfRows(ui::UITableView& table, size_t)
{
    // Every table other than _homeTable is answered as the user table.
    return &table == _homeTable.get() ? _homeArray.size() : _focusArray.size();
}

std::shared_ptr<ui::UITableViewCell> XXNewFocusCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    // The cell is made before the range check, so a row past the end of its array still gets a
    // cell, just without data.
    auto cell = FollowedUserRows::cell(*this, table, kRowHeight);
    if (&table == _homeTable.get()) {
        if (path.row < _homeArray.size())
            cell->makeDataWithHomeObj(_homeArray[path.row]);
    } else if (path.row < _focusArray.size()) {
        cell->makeDataWithUser(_focusArray[path.row]);
    }
    return cell;
}

void XXNewFocusCtrl::didSelectRow(ui::UITableView& table, ui::IndexPath path)
{
    if (&table == _homeTable.get()) {
        if (path.row >= _homeArray.size())
            return;
        const auto& entry = _homeArray[path.row];
        // A room without servers cannot be entered.
        if (entry->ip.is_array() && !entry->ip.empty()) {
            // Stored first, because loginroom takes no parameter and reads the room from this
            // member.
            roomInfo = entry->roomJson;
            loginroom();
        }
        return;
    }
    if (path.row < _focusArray.size())
        FollowedUserRows::openCard(*this, m_webApi, _focusArray[path.row], &XXNewFocusCtrl::reloadFocus);
}

void XXNewFocusCtrl::loginroom()
{
    const auto kind = static_cast<int32_t>(integerOf(roomInfo, "stype"));
    // Only zero or non-zero is kept here, so a stype of 3 is stored like 1, while room.type below
    // carries the number itself.
    VMTempData::instance().iRoomType = kind != 0;
    VMTempData::instance().isMine = false;
    // The posted task takes its own copy, since it runs after this local is gone. Until it has
    // run, _nav is not set by this login.
    UserCenterOpeners::Room room;
    room.roomIPInfo = roomInfo;
    room.type = kind;
    // The room screen takes the room client's delegate as it appears, inside
    // the presentation: presenting on the next pass lets that come after this
    // screen's own claim below, so the room screen hears the login result.
    platform::MainLoop::main().post(bind([this, room] { _nav = UserCenterOpeners::openRoom(*this, room); }));
    auto& client = RoomClientEntry::current();
    const bool sent = client.liveZovuUserLoginRoom(roomInfo);
    // This shared_ptr constructor shares ownership with the screen while pointing at its delegate
    // base, so no second owner count arises. The screen must itself be held by a shared_ptr for
    // shared_from_this to work.
    client.setDelegate(std::shared_ptr<VMRoomWebClientDelegate>(shared_from_this(),
                                                                static_cast<VMRoomWebClientDelegate*>(this)));
    VMWebClientManager::defaultWebClient().setDelegate(
        std::shared_ptr<VMWebClientDelegate>(shared_from_this(), static_cast<VMWebClientDelegate*>(this)));
    if (!sent) {
        HUD::hideLoading(*this);
        HUD::zovuToast(*this, "网络异常");
    }
    // Takes the loading indicator down after the delay even if no login result has come. The
    // factor turns seconds into milliseconds: 2.5 would give 2500.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(static_cast<int64_t>(kHideLoadingDelay * 1000)),
                                           bind([this] { HUD::hideLoading(*this); }));
}

void XXNewFocusCtrl::OnConnetAbortTip()
{
    HUD::hideLoading(*this);
    // An abort can arrive before the posted task has presented the room screen, and then there is
    // nothing to dismiss.
    if (_nav)
        _nav->dismissViewController(true);
}

void XXNewFocusCtrl::onNoFocusWithUser(const std::shared_ptr<VMUserItem>& user)
{
    _user = user;
    FollowedUserRows::askBeforeUnfollow(*this, &XXNewFocusCtrl::doComplain, &XXNewFocusCtrl::doDismiss);
}

void XXNewFocusCtrl::onNoFollowHome(const std::shared_ptr<XXHomeObj>& room)
{
    // Kept for doFollowHome, which receives only the tapped button and could not tell which room
    // was meant.
    _obj = room;
    XXAlertCenter::zovuFollowHomeAlertWithTarget(SheetActions::action(*this, &XXNewFocusCtrl::doFollowHome),
                                                 SheetActions::action(*this, &XXNewFocusCtrl::doDismiss), this);
}

void XXNewFocusCtrl::doComplain(ui::UIButton& sender)
{
    FollowedUserRows::unfollow(*this, m_webApi, _user, &XXNewFocusCtrl::reloadFocus);
    doDismiss(sender);
}

void XXNewFocusCtrl::doFollowHome(ui::UIButton& sender)
{
    if (_obj) {
        // That room goes, not the anchor's other rooms.
        const auto obj = _obj;
        // Matching by ID as well as by pointer also removes a different object that stands for the
        // same room.
        std::erase_if(_homeArray, [&](const auto& entry) { return entry == obj || entry->ID == obj->ID; });
        _homeTable->reloadData();
        // The row is already gone from the table at this point; its removal does not wait for the
        // reply.
        m_webApi.collectRoom(integerOf(obj->roomJson, "roomid"), {});
    }
    // The sheet closes and the count is rewritten even when no room was kept.
    doDismiss(sender);
    setTabCount(1, _homeArray.size());
}

void XXNewFocusCtrl::doDismiss(ui::UIButton& sender) { SheetDismissal::slideAway(sender, kSheetSlide); }
