// One list screen with two uses, pushed from a me page: the users the
// logged-in user follows (the default, "关注") or his fans (iType 2, "粉丝").
// Rows are always rebuilt from the user cache, never edited in place; the
// details of the users come 50 ids at a time, the next 50 when the user
// scrolls to the end. A row's button unfollows after a bottom sheet; a tap
// on a row opens the user card. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "app_kit/lists/XXSearchCell.h"
#include "app_kit/lists/un_focus_delegate.h"
#include "model/VMUserItem.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "web_api/NSObjectXX.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class XXFocusCtrl : public BSViewController,
                    public ui::UITableViewDataSource,
                    public ui::UITableViewDelegate,
                    public ui::RefreshControlDelegate,
                    public un_focus_delegate {
public:
    static constexpr double kRowHeight = 57.5;
    static constexpr size_t kPageSize = 50;
    static constexpr int32_t kFansType = 2;
    static constexpr const char* kNoFansText = "您的粉丝空空如也!快去加满";
    static constexpr double kSheetSlide = 0.3;

    XXFocusCtrl() = default;
    ~XXFocusCtrl() override;
    std::string className() const override { return "XXFocusCtrl"; }

    // The fans' ids as the opener has them; makes this the fans list.
    void setFansList(const std::vector<int64_t>& ids);
    int32_t iType() const { return _iType; }
    void setIType(int32_t type) { _iType = type; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // User details for the ids of one page.
    void loadDataWithIds(const std::vector<int64_t>& ids);

    // Table.
    size_t numberOfRows(ui::UITableView&, size_t) override { return _dataArray.size(); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::UITableView&, ui::IndexPath path) override;

    // Refresh control: a pull-down ends at once; a load-more loads the next page.
    void beginPullDownRefreshing() override;
    void beginLoadMoreRefreshing() override;
    int autoLoadMoreRefreshedCount() override { return 1; }
    // Offered while ids remain past the pages loaded: a short list ends
    // with its last row, no "加载更多" under it.
    bool isLoadMoreRefreshed() override;

    void onNoFocusWithUser(const std::shared_ptr<VMUserItem>& user) override;
    void doComplain(ui::UIButton& sender);
    void doDismiss(ui::UIButton& sender);

    // For the tests' reading.
    const std::shared_ptr<ui::UITableView>& tableView() const { return _tableView; }
    const std::vector<std::shared_ptr<VMUserItem>>& rows() const { return _dataArray; }
    int32_t page() const { return _page; }
    ui::RefreshControl& refreshControl() { return *_refreshControl; }
    NSObjectXX& webApi() { return m_webApi; }

private:
    bool isFans() const { return _iType == kFansType; }
    // The ids the list pages through: the fans given, or the users followed.
    std::vector<int64_t> listIds() const;
    std::vector<int64_t> firstPage(const std::vector<int64_t>& ids) const;
    // The rows as the cache now gives them: every fan (placeholders for those
    // not stored) or every followed user.
    void rebuildFromCache();
    void showNoFans();
    void reloadRows();
    void refreshRows();
    void endIndicators();

    std::shared_ptr<ui::UITableView> _tableView;
    std::vector<std::shared_ptr<VMUserItem>> _dataArray;
    std::optional<std::vector<int64_t>> _fansList;
    std::shared_ptr<VMUserItem> _user;
    std::unique_ptr<ui::RefreshControl> _refreshControl;
    int32_t _page = 1;
    int32_t _iType = 0;
    NSObjectXX m_webApi;
};
