// The plain tab bar's "me" page: the logged-in user over his large avatar,
// three counts, and fixed rows to recharge (with the withdrawable amount),
// withdraw, the ranking, the level page and the settings. It shows the same
// data as the live tab bar's me page in another layout and reloads when the
// account client tells its delegate of a login, a balance, a level or a
// profile. The application never makes this page (its tab bar shows
// XXNewPersionCtrl); it is kept for the plain tab bar. Main thread only.
#pragma once

#include "account_service/VMZORPWebClientDelegate.h"
#include "app_kit/BSViewController.h"
#include "app_kit/level/VMLevelImageView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "user_center/MyProfileRefresh.h"
#include "web_api/NSObjectXX.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XXPersionCtrl : public BSViewController, public VMZORPWebClientDelegate {
public:
    static constexpr double kBackdropHeight = 250;
    static constexpr double kAvatarSize = 70;
    static constexpr double kStripHeight = 50;
    static constexpr double kRowHeight = 45;
    static constexpr double kGroupGap = 10;
    static constexpr double kBadgeSize = 15;
    static constexpr const char* kVisitorName = "登录/注册";

    XXPersionCtrl() = default;
    std::string className() const override { return "XXPersionCtrl"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::shared_ptr<ui::UIView>& headerView();
    void setHeaderView(std::shared_ptr<ui::UIView> header) { _headerView = std::move(header); }
    void buildNameSexLevelViewLayout(const std::string& name, int32_t sex, int32_t userLevel, int32_t anchorLevel,
                                     int32_t userLeveBase, int32_t anchorLevelBase);
    void makeData();
    void refeshUserInfo();
    void refreshCanApplyMoney();

    void doRecharge();
    void doTiXian();
    void doZovuAcceptGiftListCtrl();
    void doZovuLevelCtrl();
    void zovuSettingCtrl();
    void zovuPersonSettingCtrl(ui::UIButton& sender);
    void doFocusClick();
    void doZovuFans();

    // The account client's news: each reloads the page.
    void OnLoginWithType(int32_t code, int64_t userId, const std::optional<std::string>& failReason) override;
    void OnZORPUserBalance() override;
    void OnZORPUserValueOfUserLevel(int64_t userId) override;
    void OnUserInfo(int64_t userId) override;

    // The site address of the ranking and level pages: the setting
    // "VMPlainSiteHost", by default the site host.
    static std::string siteAddress();

    // For the tests' reading.
    const std::shared_ptr<ui::UILabel>& nameLabel() const { return _nameLabel; }
    const std::shared_ptr<ui::UILabel>& idLabel() const { return _idLabel; }
    const std::shared_ptr<ui::UILabel>& introLabel() const { return _introLabel; }
    const std::shared_ptr<ui::UILabel>& focusLabel() const { return _focusLabel; }
    const std::shared_ptr<ui::UILabel>& fansLabel() const { return _fansLabel; }
    const std::shared_ptr<ui::UILabel>& intimacyLabel() const { return _intimacyLabel; }
    const std::shared_ptr<ui::UILabel>& moneyLabel() const { return _moneyLabel; }
    const std::shared_ptr<VMLevelImageView>& userLevelImageView() const { return _userLevelImageView; }
    const std::shared_ptr<VMLevelImageView>& anchorLevelImageView() const { return _anchorLevelImageView; }
    // The row whose title is given (nullptr when none).
    ui::UIView* row(const std::string& title) const;
    NSObjectXX& webApi() { return m_webApi; }

private:
    void profileCame(MyProfileRefresh::Answer answer);
    std::shared_ptr<ui::UILabel> countCell(ui::UIView& strip, int index, const char* title, void (XXPersionCtrl::*action)());
    void addRow(double y, const char* icon, const char* title, void (XXPersionCtrl::*action)());

    std::shared_ptr<ui::UIScrollView> _collectionView;
    std::shared_ptr<ui::UIView> _headerView;
    std::shared_ptr<ui::UIImageView> _bgHeadImageView;
    std::shared_ptr<ui::UIView> _topView;
    std::shared_ptr<ui::UIImageView> _headImageView;
    std::shared_ptr<ui::UIView> _nameSexLevelContentView;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UIImageView> _sexImageView;
    std::shared_ptr<VMLevelImageView> _userLevelImageView;
    std::shared_ptr<VMLevelImageView> _anchorLevelImageView;
    std::shared_ptr<ui::UILabel> _idLabel;
    std::shared_ptr<ui::UILabel> _introLabel;
    std::shared_ptr<ui::UIButton> _settingBtn;
    std::shared_ptr<ui::UIView> _fansBkView;
    std::shared_ptr<ui::UILabel> _focusLabel;
    std::shared_ptr<ui::UILabel> _fansLabel;
    std::shared_ptr<ui::UILabel> _intimacyLabel;
    std::shared_ptr<ui::UILabel> _moneyLabel;
    std::shared_ptr<ui::UIView> _bottomView;
    std::vector<std::pair<std::string, std::shared_ptr<ui::UIView>>> m_rows;
    std::optional<std::vector<int64_t>> _fansList;
    NSObjectXX m_webApi;
};
