// The withdrawal history: the anchor's orders with amount, time and review
// state, fetched again whenever the screen appears or is pulled down; an
// empty history shows a notice. A tap opens the order's status screen.
// Pushed by the withdrawal home. Main thread only.
#pragma once

#include "app_kit/BSViewController.h"
#include "payment/VMDirectOrderItem.h"

#include "platform/ui/RefreshControl.h"
#include "platform/ui/UITableView.h"
#include "web_api/NSObjectXX.h"

#include <memory>
#include <string>
#include <vector>

class VMDirectWithdrawalsListCtrl : public BSViewController,
                                    public ui::UITableViewDataSource,
                                    public ui::UITableViewDelegate,
                                    public ui::RefreshControlDelegate {
public:
    static constexpr double kRowHeight = 60;
    static constexpr int64_t kBlankTag = 12306;
    static constexpr int kRefreshLimitMs = 10000;

    VMDirectWithdrawalsListCtrl() = default;
    ~VMDirectWithdrawalsListCtrl() override;
    std::string className() const override { return "VMDirectWithdrawalsListCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void refreshUserApplyList();
    void refreshListData();
    void addBlankTipView();

    size_t numberOfRows(ui::UITableView&, size_t) override { return m_list.size(); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView&, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    void didSelectRow(ui::UITableView&, ui::IndexPath path) override;

    void beginPullDownRefreshing() override;
    bool isLoadMoreRefreshed() override { return false; }

    // The history's text and colour of a review state, and the status
    // screen's title and note; empty for an unknown state.
    struct StateLook {
        std::string label;
        ui::Color colour;
        std::string title;
        std::string note;
    };
    static StateLook lookOf(const std::string& state);

    const std::vector<VMDirectOrderItem>& list() const { return m_list; }
    ui::UITableView* tableView() const { return m_tableView.get(); }
    ui::RefreshControl* refreshControl() const { return m_refresh.get(); }

private:
    bool m_isFirst = true;
    std::vector<VMDirectOrderItem> m_list;
    std::shared_ptr<ui::UITableView> m_tableView;
    std::unique_ptr<ui::RefreshControl> m_refresh;
    NSObjectXX m_api;
};
