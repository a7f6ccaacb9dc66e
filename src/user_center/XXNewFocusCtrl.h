// The logged-in user's own relations on two pages under a tab header: the
// users he follows and the rooms he has collected. A row's button unfollows
// a user or removes a collected room after a bottom sheet; a user row opens
// the user card; a room row enters the room as the home tab does, with only
// the room dictionary and its type. Loads once, when its view loads; no
// pull-to-refresh and no paging. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "app_kit/lists/XXSearchCell.h"
#include "app_kit/lists/un_focus_delegate.h"
#include "foundation/VMWebClientDelegate.h"
#include "model/VMRoomWebClientDelegate.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableView.h"
#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

class XXNewFocusCtrl : public BSViewController,
                       public ui::UITableViewDataSource,
                       public ui::UITableViewDelegate,
                       public un_focus_delegate,
                       public VMRoomWebClientDelegate,
                       public VMWebClientDelegate {
public:
    static constexpr double kRowHeight = 57.5;
    static constexpr double kTabHeight = 42;
    static constexpr double kPagerGap = 12;
    static constexpr double kSheetSlide = 0.3;
    static constexpr double kHideLoadingDelay = 3.0;
    static constexpr const char* kNoRoomsText = "您还没有收藏房间";

    XXNewFocusCtrl() = default;
    ~XXNewFocusCtrl() override;
    std::string className() const override { return "XXNewFocusCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<ui::UIView>& tabView();
    std::shared_ptr<ui::UITableView> tableViewWithIndex(int index);
    void makeData();
    void doChange(ui::UIButton& button);
    void loginroom();
    // The room client tells a lost connection to the web core's delegate, not
    // to its own: a room entry makes this screen that delegate too, until the
    // room screen takes it as it appears. Hides the indicator and takes the
    // presented room away.
    void OnConnetAbortTip() override;

    // Pager.
    void scrollViewDidScroll(ui::UIScrollView& scroll) override;
    void scrollViewDidEndDecelerating(ui::UIScrollView& scroll) override;

    // Tables.
    size_t numberOfRows(ui::UITableView& table, size_t) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::UITableView& table, ui::IndexPath path) override;

    void onNoFocusWithUser(const std::shared_ptr<VMUserItem>& user) override;
    void onNoFollowHome(const std::shared_ptr<XXHomeObj>& room) override;
    void doComplain(ui::UIButton& sender);
    void doFollowHome(ui::UIButton& sender);
    void doDismiss(ui::UIButton& sender);

    // For the tests' reading.
    const std::vector<std::shared_ptr<ui::UIButton>>& tabButtons() const { return _tabTextArray; }
    const std::shared_ptr<ui::UIView>& tabLine() const { return _tabLine; }
    const std::shared_ptr<ui::UIScrollView>& mainScroll() const { return _mainScroll; }
    const std::shared_ptr<ui::UITableView>& focusTable() const { return _focusTable; }
    const std::shared_ptr<ui::UITableView>& homeTable() const { return _homeTable; }
    const std::vector<std::shared_ptr<VMUserItem>>& focusArray() const { return _focusArray; }
    const std::vector<std::shared_ptr<XXHomeObj>>& homeArray() const { return _homeArray; }
    NSObjectXX& webApi() { return m_webApi; }

private:
    void reloadFocus();
    void setTabCount(size_t index, size_t count);
    void placeUnderline();

    std::shared_ptr<ui::UIView> _tabView;
    std::vector<std::shared_ptr<ui::UIButton>> _tabTextArray;
    std::shared_ptr<ui::UIView> _tabLine;
    std::shared_ptr<ui::UIScrollView> _mainScroll;
    std::shared_ptr<ui::UITableView> _focusTable;
    std::shared_ptr<ui::UITableView> _homeTable;
    std::vector<std::shared_ptr<VMUserItem>> _focusArray;
    std::vector<std::shared_ptr<XXHomeObj>> _homeArray;
    std::shared_ptr<VMUserItem> _user;
    std::shared_ptr<XXHomeObj> _obj;
    nlohmann::json roomInfo = nlohmann::json::object();
    std::shared_ptr<ui::UIViewController> _nav;
    NSObjectXX m_webApi;
};
