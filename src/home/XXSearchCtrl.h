// The user search the home tab's search button pushes: a search box in the
// navigation bar and the users found under it, ten a page. Every change of
// the text searches at once (there is no search button); only the reply to
// the latest text decides the list, replies to texts typed before it are
// dropped. A row follows or unfollows its user; a tap on it opens the user
// card over the whole window. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "app_kit/lists/XXSearchCell.h"
#include "model/VMUserItem.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "web_api/NSObjectXX.h"

#include <memory>
#include <vector>

class XXSearchCtrl : public BSViewController,
                     public ui::UITableViewDataSource,
                     public ui::UITableViewDelegate,
                     public ui::RefreshControlDelegate {
public:
    static constexpr double kRowHeight = 57.5;
    static constexpr double kTableTop = 12;
    static constexpr const char* kEmptyText = "没有找到您搜索的信息";
    static constexpr const char* kPlaceholder = "请输入ID/用户名";

    XXSearchCtrl() = default;
    ~XXSearchCtrl() override;
    std::string className() const override { return "XXSearchCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The field's editing-changed event.
    void textFieldEditChanged();
    // The clear control's tap: empties the field, sends nothing.
    void clearTextFiled();
    void doQuit();

    // Table.
    size_t numberOfRows(ui::UITableView&, size_t) override { return dataList.size(); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::UITableView&, ui::IndexPath path) override;

    // Refresh control.
    void beginPullDownRefreshing() override;
    void beginLoadMoreRefreshing() override;
    bool isLoadMoreRefreshed() override { return !dataList.empty(); }

    const std::shared_ptr<ui::UITableView>& tableView() const { return _tableView; }
    const std::shared_ptr<ui::UITextField>& textField() const { return _textField; }
    const std::shared_ptr<ui::UILabel>& blank() const { return blankLabel; }
    int32_t page() const { return _page; }
    NSObjectXX& webApi() { return m_webApi; }

private:
    void searchFirstPage();
    // Ends both refresh states and lets load-more start afresh.
    void endRefreshing();
    void showClearControl();

    std::shared_ptr<ui::UITableView> _tableView;
    std::shared_ptr<ui::UITextField> _textField;
    std::shared_ptr<ui::UIView> _clearView;
    std::vector<std::shared_ptr<VMUserItem>> dataList;
    std::shared_ptr<ui::UILabel> blankLabel;
    std::unique_ptr<ui::RefreshControl> _refreshControl;
    int32_t _page = 1;
    // Bumped by every first-page search: a reply of an older one is dropped.
    uint64_t m_searchGeneration = 0;
    NSObjectXX m_webApi;
};
