// The "me" page, the third tab of the shell's tab bar: the logged-in user's
// avatar, name, level badges, id, signature and follow and fans counts over a
// list of rows to the ranking, recharge, exchange, level and settings
// screens. It reloads the profile on every appearance and the levels and
// counts after each reload; pulling the list down stretches the header. A
// count the services have not given shows no figure, and a part that could
// not come says so in a line, asked again while the page is shown (a few
// seconds later, and when the application becomes active).
// There is one me page at a time: the tab bar makes a new one when a user's
// session ends. Main thread only.
//
// Not for a visitor's data: a page shown to a visitor keeps whatever it last
// showed until a reload succeeds.
#pragma once

#include "app_kit/BSViewController.h"
#include "app_kit/level/XXLevelView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "user_center/MyProfileRefresh.h"
#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XXNewPersionCtrl : public BSViewController,
                         public ui::UITableViewDataSource,
                         public ui::UITableViewDelegate,
                         public ui::UIImagePickerControllerDelegate {
public:
    static constexpr double kHeaderHeight = 322;
    static constexpr double kStripHeight = 86;
    static constexpr double kRowHeight = 50;
    static constexpr double kSectionGap = 12;
    static constexpr double kSectionFooter = 0.1;
    static constexpr double kAvatarSize = 82;
    static constexpr double kAvatarCentreY = 95;
    static constexpr double kNameRowY = 154;
    static constexpr double kNameRowHeight = 14;
    static constexpr double kNameHeight = 16;
    static constexpr double kIdY = 180;
    static constexpr double kIdHeight = 12;
    static constexpr double kPillY = 204;
    static constexpr double kPillHeight = 17.5;
    // What a count shows until its service has given it: no figure at all.
    static constexpr const char* kUnknownCount = "-";
    // The line saying the header's data could not come, between the
    // signature pill and the count strip.
    static constexpr double kFailureLineY = 222;
    static constexpr double kFailureLineHeight = 12;
    // A header whose data could not come asks again this long after, while
    // the page is shown, as well as when the application becomes active.
    static constexpr std::chrono::seconds kReloadAfterFailure{5};
    static constexpr double kPillPadding = 17.5;
    static constexpr double kPillMin = 50;
    static constexpr double kPillMax = 343;
    static constexpr double kPillEmpty = 103;
    static constexpr double kIntroHeight = 13;
    static constexpr double kIconGap = 5;
    static constexpr const char* kIntroPlaceholder = "个性签名";
    static constexpr const char* kVisitorName = "登录/注册";

    // The keys of a row dictionary.
    static constexpr const char* kTitleKey = "PERSION_TITLE_KEY";
    static constexpr const char* kImageKey = "PERSION_IMAGE_KEY";
    static constexpr const char* kSelKey = "PERSION_SEL_KEY";

    XXNewPersionCtrl();
    ~XXNewPersionCtrl() override;
    std::string className() const override { return "XXNewPersionCtrl"; }

    // The one me page's list, while a page exists.
    static ui::UITableView* sharedTableView();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void SetDataArray();
    const std::shared_ptr<ui::UIView>& tableHeaderView();
    void setTableHeaderView(std::shared_ptr<ui::UIView> header) { _tableHeaderView = std::move(header); }
    void buildNameSexLevelViewLayout(const std::string& name, int32_t sex, int32_t userLevel, int32_t anchorLevel,
                                     int32_t userLeveBase, int32_t anchorLevelBase);
    void makeData();
    void refeshUserInfo();
    void refreshCanApplyMoney();

    // Row actions, named by the rows' "PERSION_SEL_KEY".
    void doZovuAcceptGiftListCtrl();
    void doRecharge();
    void doTiXian();
    void doZovuLevelCtrl();
    void zovuSettingCtrl();
    // Header actions.
    void doPhotoClick();
    void takePhoto(ui::UIButton& sender);
    void getPhoto(ui::UIButton& sender);
    void photoDismiss(ui::UIButton& sender);
    void zovuPersonSettingCtrl(ui::UIButton& sender);
    void doBottomClick(int64_t tag);

    // Table.
    size_t numberOfSections(ui::UITableView&) override { return _dataArray.size(); }
    size_t numberOfRows(ui::UITableView&, size_t section) override;
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override;
    double heightForRow(ui::UITableView&, ui::IndexPath) override { return kRowHeight; }
    double heightForHeaderInSection(ui::UITableView&, size_t) override { return kSectionGap; }
    double heightForFooterInSection(ui::UITableView&, size_t) override { return kSectionFooter; }
    void didSelectRow(ui::UITableView&, ui::IndexPath path) override;

    void imagePickerController(ui::UIImagePickerController& picker, const ui::UIImagePickerMediaInfo& info) override;
    // The list's offset changed (the page's observation of "contentOffset").
    void observeContentOffset(ui::Point offset);

    // For the tests' reading.
    const std::vector<std::vector<nlohmann::json>>& dataArray() const { return _dataArray; }
    const std::shared_ptr<ui::UITableView>& tableView() const { return _tableView; }
    const std::shared_ptr<ui::UIView>& headerViewBottomView() const { return _headerViewBottomView; }
    const std::shared_ptr<ui::UIView>& introPill() const { return _introPill; }
    const std::shared_ptr<ui::UILabel>& introLabel() const { return _introLabel; }
    const std::shared_ptr<ui::UILabel>& nameLabel() const { return _nameLabel; }
    const std::shared_ptr<ui::UILabel>& idLabel() const { return _idLabel; }
    const std::shared_ptr<ui::UILabel>& focusLabel() const { return _focusLabel; }
    const std::shared_ptr<ui::UILabel>& fansLabel() const { return _fansLabel; }
    // Shown while a part of the header could not come.
    const std::shared_ptr<ui::UILabel>& failureLine() const { return m_failureLine; }
    const std::shared_ptr<ui::UIImageView>& headImageView() const { return _headImageView; }
    const std::shared_ptr<ui::UIButton>& editButton() const { return _editButton; }
    ui::UIView* bottomArea(int64_t tag) const;
    NSObjectXX& webApi() { return m_webApi; }

private:
    void profileCame(MyProfileRefresh::Answer answer);
    class OffsetObservation;

    static nlohmann::json row(const char* title, const char* image, const char* sel);
    void buildEditButton();
    void runRowAction(const std::string& sel);
    // Runs action, or the login gate for a visitor.
    bool loggedIn() const;
    void openWebPage(const std::string& title, const std::string& url);
    void layoutIntro(const std::string& intro);
    // Which parts of the header the services last failed to give; the line
    // shows while any did, and the page asks again while it is shown.
    enum Part { ProfilePart = 1, FollowsPart = 2, FansPart = 4 };
    void partLoaded(Part part, bool loaded);
    void reloadAfterFailure();

    std::shared_ptr<ui::UITableView> _tableView;
    std::vector<std::vector<nlohmann::json>> _dataArray;
    std::shared_ptr<ui::UIView> _tableHeaderView;
    std::shared_ptr<ui::UIImageView> _headImageView;
    std::shared_ptr<ui::UIView> _headBGView;
    std::shared_ptr<ui::UIView> _nameSexLevelContentView;
    std::shared_ptr<ui::UILabel> _nameLabel;
    std::shared_ptr<ui::UIImageView> _sexImageView;
    std::shared_ptr<XXLevelView> _userLevelView;
    std::shared_ptr<XXLevelView> _starLevelView;
    std::shared_ptr<ui::UILabel> _idLabel;
    std::shared_ptr<ui::UIView> _introPill;
    std::shared_ptr<ui::UILabel> _introLabel;
    std::shared_ptr<ui::UIView> _headerViewBottomView;
    std::shared_ptr<ui::UILabel> _focusLabel;
    std::shared_ptr<ui::UILabel> _fansLabel;
    std::optional<std::vector<int64_t>> _fansList;
    std::shared_ptr<ui::UIButton> _editButton;
    // The stand-in header the list holds while the page's header stretches behind it.
    std::shared_ptr<ui::UIView> _blankHeader;
    std::shared_ptr<ui::UILabel> m_failureLine;
    unsigned m_failedParts = 0;
    bool m_onScreen = false;
    NSObjectXX m_webApi;
    // Declared last so it ends first: the observation stops with the page.
    std::unique_ptr<OffsetObservation> m_offsetObservation;
};
