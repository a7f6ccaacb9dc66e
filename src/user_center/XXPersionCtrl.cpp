/*
 * Builds a user page by hand inside a scroller and keeps its labels in step with the current user.
 * viewDidLoad asks headerView for the one header, which creates the labels and rows and then runs
 * makeData. makeData draws what me() already holds, then sends three requests whose answers
 * overwrite single parts; a taken profile reload and the account client's callbacks lead back to
 * it. The withdrawable amount takes its own road through refreshCanApplyMoney. Taps run member
 * functions that open other screens, some of them after a login check.
 */
#include "user_center/XXPersionCtrl.h"
#include "user_center/LoggedInUser.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQSize.h"
#include "model/VMCurrentUserItem.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/WebImage.h"
#include "user_center/MyProfileRefresh.h"
#include "user_center/UserCenterOpeners.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/XXFocusCtrl.h"
#include "web_api/ServerURL.h"

namespace {

const ui::Color kAccent = ui::rgb(216, 61, 255);
const ui::Color kGreyText = ui::rgb(102, 102, 102);
// Painted behind the white rows, so it shows as the bands between the row groups.
const ui::Color kGap = ui::rgb(244, 244, 244);

using logged_in_user::me;

using logged_in_user::myId;

} // namespace

// The ranking and level actions append "frontend/web/..." straight to this result, so the address,
// from either source, has to end with a slash.
std::string XXPersionCtrl::siteAddress()
{
    const std::string host = ServerURL::infoSetting("VMPlainSiteHost", "");
    return host.empty() ? ServerURL::appHost() : host;
}

void XXPersionCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    const ui::Rect b = view().bounds();
    // No items ever: the page's scroller holds only its header.
    _collectionView = ui::make<ui::UIScrollView>(ui::Rect(0, 0, b.width(), ui::mainScreenBounds().height() - 48));
    _collectionView->setAlwaysBounceVertical(true);
    _collectionView->setBackgroundColor(ui::clearColor());
    view().addSubview(_collectionView);
    // The section, the header inside it and the content size below share the height b.height() +
    // 64; change the three together.
    auto section = ui::make<ui::UIView>(ui::Rect(0, 0, b.width(), b.height() + 64));
    section->setBackgroundColor(kGap);
    section->addSubview(headerView());
    _collectionView->addSubview(section);
    _collectionView->setContentSize(ui::Size{b.width(), b.height() + 64});
}

// Adds one third of the strip and returns only its figure label, which the caller keeps for later
// updates. A null action leaves the cell without a tap, as for the third count.
std::shared_ptr<ui::UILabel> XXPersionCtrl::countCell(ui::UIView& strip, int index, const char* title,
                                                      void (XXPersionCtrl::*action)())
{
    // A strip 375 wide gives cells of 125, starting at 0, 125 and 250.
    const double w = strip.bounds().width() / 3;
    auto cell = ui::make<ui::UIView>(ui::Rect(index * w, 0, w, kStripHeight));
    auto count = ui::make<ui::UILabel>(ui::Rect(0, 8, w, 17));
    count->setFont(platform::Font::systemFont(14));
    count->setTextColor(kAccent);
    count->setTextAlignment(platform::TextAlignment::Center);
    count->setText("0");
    cell->addSubview(count);
    auto name = ui::make<ui::UILabel>(ui::Rect(0, 27, w, 17));
    name->setFont(platform::Font::systemFont(14));
    name->setTextColor(kGreyText);
    name->setTextAlignment(platform::TextAlignment::Center);
    name->setText(title);
    cell->addSubview(name);
    if (action) {
        cell->setUserInteractionEnabled(true);
        cell->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(
            this->action([this, action](ui::UIGestureRecognizer&) { (this->*action)(); })));
    }
    // The divider stands on the cell's left edge, so the first cell has none. With a strip height
    // of 50 it starts at 12.5 and is 25 tall, centred.
    if (index > 0) {
        auto line = ui::make<ui::UIView>(ui::Rect(index * w, kStripHeight / 4, 0.5, kStripHeight / 2));
        line->setBackgroundColor(ui::rgb(204, 204, 204));
        strip.addSubview(line);
    }
    strip.addSubview(cell);
    return count;
}

// Needs _bottomView to exist, because the row is added to it; y is measured inside that view. The
// row is also kept in m_rows under its title for row() to find.
void XXPersionCtrl::addRow(double y, const char* icon, const char* title, void (XXPersionCtrl::*action)())
{
    const double W = view().bounds().width();
    auto row = ui::make<ui::UIView>(ui::Rect(0, y, W, kRowHeight));
    row->setBackgroundColor(ui::whiteColor());
    auto picture = ui::make<ui::UIImageView>(ui::UIImage::imageNamed(icon));
    // A missing icon still reserves 22 by 22, so the title keeps its place: 15 + 22 + 12 puts it
    // at x 49, and the icon box sits at y 11.5 in a 45 high row.
    const ui::Size size = picture->image() ? picture->image()->size() : ui::Size{22, 22};
    picture->setFrame(ui::Rect(15, (kRowHeight - size.height) / 2, size.width, size.height));
    row->addSubview(picture);
    auto label = ui::make<ui::UILabel>(ui::Rect(15 + size.width + 12, 0, 150, kRowHeight));
    label->setFont(platform::Font::systemFont(16));
    label->setTextColor(ui::rgb(26, 26, 26));
    label->setText(title);
    row->addSubview(label);
    row->setUserInteractionEnabled(true);
    row->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(
        this->action([this, action](ui::UIGestureRecognizer&) { (this->*action)(); })));
    _bottomView->addSubview(row);
    m_rows.emplace_back(title, row);
}

const std::shared_ptr<ui::UIView>& XXPersionCtrl::headerView()
{
    // Built once; later calls return the same view, so the labels and m_rows are filled a single
    // time.
    if (_headerView)
        return _headerView;
    const ui::Rect b = view().bounds();
    const double W = b.width();
    _headerView = ui::make<ui::UIView>(ui::Rect(0, 0, W, b.height() + 64));
    _headerView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    _bgHeadImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, W, kBackdropHeight));
    // Filling by aspect can make the picture larger than its frame, so clipping is needed to keep
    // it inside the backdrop.
    _bgHeadImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    _bgHeadImageView->setClipsToBounds(true);
    _headerView->addSubview(_bgHeadImageView);
    // Added after the picture and before the avatar and texts: later siblings paint on top, so
    // this veil fades the picture alone.
    _topView = ui::make<ui::UIView>(ui::Rect(0, 0, W, kBackdropHeight));
    _topView->setBackgroundColor(ui::rgb(255, 255, 255, 0.8));
    _headerView->addSubview(_topView);

    _headImageView = ui::make<ui::UIImageView>(ui::Rect((W - kAvatarSize) / 2, 40, kAvatarSize, kAvatarSize));
    // Half of the 70 point side gives a circle, and clipping cuts the image to it.
    _headImageView->setCornerRadius(kAvatarSize / 2);
    _headImageView->setClipsToBounds(true);
    _headImageView->setImage(ui::UIImage::imageNamed("Default_Image"));
    _headerView->addSubview(_headImageView);

    _nameSexLevelContentView = ui::make<ui::UIView>(ui::Rect(0, 120, W, 20));
    _nameLabel = ui::make<ui::UILabel>(ui::Rect(0, 0, 0, 20));
    _nameLabel->setFont(platform::Font::boldSystemFont(16));
    _nameSexLevelContentView->addSubview(_nameLabel);
    _sexImageView = ui::make<ui::UIImageView>(ui::Rect(0, 4, 12, 12));
    _nameSexLevelContentView->addSubview(_sexImageView);
    _userLevelImageView = ui::make<VMLevelImageView>();
    _anchorLevelImageView = ui::make<VMLevelImageView>();
    // Both badges get the same frame at first; buildNameSexLevelViewLayout moves them apart once
    // there are levels to show.
    for (const auto& badge : {_userLevelImageView, _anchorLevelImageView}) {
        badge->setFrame(ui::Rect(0, 2.5, kBadgeSize, kBadgeSize));
        badge->setUserInteractionEnabled(true);
        badge->addGestureRecognizer(
            ui::make<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) { doZovuLevelCtrl(); })));
        _nameSexLevelContentView->addSubview(badge);
    }
    _headerView->addSubview(_nameSexLevelContentView);

    _idLabel = ui::make<ui::UILabel>(ui::Rect(0, 146, W, 10));
    _idLabel->setFont(platform::Font::boldSystemFont(12));
    _idLabel->setTextColor(kGreyText);
    _idLabel->setTextAlignment(platform::TextAlignment::Center);
    _headerView->addSubview(_idLabel);
    _introLabel = ui::make<ui::UILabel>(ui::Rect(5, 167, W - 10, 10));
    _introLabel->setFont(platform::Font::systemFont(12));
    _introLabel->setTextColor(kGreyText);
    _introLabel->setTextAlignment(platform::TextAlignment::Center);
    _headerView->addSubview(_introLabel);

    const ui::UIImagePtr change = ui::UIImage::imageNamed("change");
    const ui::Size changeSize = change ? change->size() : ui::Size{20, 20};
    _settingBtn = ui::make<ui::UIButton>(ui::Rect(W - 15 - changeSize.width, 33, changeSize.width, changeSize.height));
    _settingBtn->setImage(change, ui::ControlStateNormal);
    _settingBtn->addTarget(this, action([this](ui::UIControl& sender) {
        zovuPersonSettingCtrl(static_cast<ui::UIButton&>(sender));
    }), ui::ControlEventTouchUpInside);
    _headerView->addSubview(_settingBtn);

    // Lies over the backdrop's lower edge, from y 200 to 250.
    _fansBkView = ui::make<ui::UIView>(ui::Rect(0, kBackdropHeight - kStripHeight, W, kStripHeight));
    _fansBkView->setBackgroundColor(ui::rgb(255, 255, 255, 0.6));
    _focusLabel = countCell(*_fansBkView, 0, "关注", &XXPersionCtrl::doFocusClick);
    _fansLabel = countCell(*_fansBkView, 1, "粉丝", &XXPersionCtrl::doZovuFans);
    _intimacyLabel = countCell(*_fansBkView, 2, "贡献", nullptr);
    _headerView->addSubview(_fansBkView);

    // The height is five rows and two gaps, 5 * 45 + 2 * 10 = 245. The rows start at 0, 45, 100,
    // 145 and 200, so the last one ends exactly at the bottom.
    _bottomView = ui::make<ui::UIView>(ui::Rect(0, kBackdropHeight + kGroupGap, W, 5 * kRowHeight + 2 * kGroupGap));
    _bottomView->setBackgroundColor(kGap);
    addRow(0, "recharge", "充值", &XXPersionCtrl::doRecharge);
    _moneyLabel = ui::make<ui::UILabel>(ui::Rect(W - 15 - 150, 0, 150, kRowHeight));
    _moneyLabel->setFont(platform::Font::systemFont(15));
    _moneyLabel->setTextColor(kAccent);
    _moneyLabel->setTextAlignment(platform::TextAlignment::Right);
    // back() is the recharge row only while this directly follows its addRow; a row added in
    // between would receive the amount instead.
    m_rows.back().second->addSubview(_moneyLabel);
    addRow(kRowHeight, "cash", "提现", &XXPersionCtrl::doTiXian);
    addRow(2 * kRowHeight + kGroupGap, "icon_list", "辉晶贡献榜", &XXPersionCtrl::doZovuAcceptGiftListCtrl);
    addRow(3 * kRowHeight + kGroupGap, "grade", "等级", &XXPersionCtrl::doZovuLevelCtrl);
    addRow(4 * kRowHeight + 2 * kGroupGap, "icon_options", "设置", &XXPersionCtrl::zovuSettingCtrl);
    _headerView->addSubview(_bottomView);
    // Comes last because makeData writes to the labels created above.
    makeData();
    return _headerView;
}

// Compares titles in the order the rows were added. The pointer is borrowed: m_rows keeps the view
// alive.
ui::UIView* XXPersionCtrl::row(const std::string& title) const
{
    for (const auto& [name, view] : m_rows)
        if (name == title)
            return view.get();
    return nullptr;
}

void XXPersionCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    ui::UIApplication::sharedApplication().setStatusBarStyle(1);
    // Two separate requests, whose answers may come in either order: for a logged-in user makeData
    // does not touch the amount label.
    refeshUserInfo();
    refreshCanApplyMoney();
}

void XXPersionCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
}

void XXPersionCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // Undoes the hiding done in viewDidAppear, so that the next page in the same navigation has
    // its bar.
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

// Lays the name, sex icon and two badges out from left to right and then centres the whole group.
// One negative sex or level is enough to show the name alone, which is how makeData draws a
// visitor.
void XXPersionCtrl::buildNameSexLevelViewLayout(const std::string& name, int32_t sex, int32_t userLevel,
                                                int32_t anchorLevel, int32_t userLeveBase, int32_t anchorLevelBase)
{
    const double W = view().bounds().width();
    _nameLabel->setText(name);
    // Long names are held to 150 points, which also bounds how far right the icons can go.
    const double nameWidth = std::min(150.0, WQSize::sizeWithFontByHeight(name, _nameLabel->font(), 20).width);
    _nameLabel->setFrame(ui::Rect(0, 0, nameWidth, 20));
    double width = nameWidth;
    if (sex < 0 || userLevel < 0 || anchorLevel < 0) {
        // Only the name, centred.
        _sexImageView->setImage(nullptr);
        _userLevelImageView->setLevelImageParam(userLeveBase, -1, true, 2);
        _anchorLevelImageView->setLevelImageParam(anchorLevelBase, -1, false, 2);
    } else {
        // Only 1 selects the "women" picture; every other value reaching here, 0 included, selects
        // "men".
        _sexImageView->setImage(ui::UIImage::imageNamed(sex == 1 ? "women" : "men"));
        _sexImageView->setFrame(ui::Rect(nameWidth + 2, 4, 12, 12));
        _userLevelImageView->setLevelImageParam(userLeveBase, userLevel, true, 2);
        _anchorLevelImageView->setLevelImageParam(anchorLevelBase, anchorLevel, false, 2);
        // A name 60 wide puts the sex icon at 62 and the badges at 76 and 93, two points apart,
        // for a group width of 60 + 33 + 15 = 108.
        _userLevelImageView->setFrame(ui::Rect(nameWidth + 16, 2.5, kBadgeSize, kBadgeSize));
        _anchorLevelImageView->setFrame(ui::Rect(nameWidth + 33, 2.5, kBadgeSize, kBadgeSize));
        width = nameWidth + 33 + kBadgeSize;
    }
    auto frame = _nameSexLevelContentView->frame();
    // On a page 375 wide that group of 108 starts at 133.5. Only x and width change; y and height
    // stay as headerView set them.
    _nameSexLevelContentView->setFrame(ui::Rect((W - width) / 2, frame.y(), width, frame.height()));
}

// Needs the labels, so headerView must have run. What is already known is drawn at once, and the
// answers then replace single parts, in whatever order they arrive.
void XXPersionCtrl::makeData()
{
    auto user = me();
    // No user and a user with id 0 both count as a visitor, for whom no request is sent.
    if (!user || user->ID == 0) {
        _focusLabel->setText("0");
        _fansLabel->setText("0");
        _moneyLabel->setText("0K点");
        _headImageView->setImage(ui::UIImage::imageNamed("Default_Image"));
        _idLabel->setText("");
        buildNameSexLevelViewLayout(kVisitorName, -1, -1, -1, -1, -1);
        return;
    }
    buildNameSexLevelViewLayout(user->name(), user->sexType, user->givenGiftLevel, user->acceptGiftLevel,
                                user->givenGiftBase, user->acceptGiftBase);
    _idLabel->setText("ID:" + std::to_string(user->ID));
    WebImage::setImageWithURL(_bgHeadImageView, user->bigHeadUrl());
    WebImage::setImageWithURL(_headImageView, user->smallHeadUrl(), ui::UIImage::imageNamed("Default_Image"));
    const double W = view().bounds().width();
    _introLabel->setText(user->userIntro());
    // The name group ends at 120 + 20 = 140, so the line lands at 167, the place headerView gave
    // it.
    _introLabel->setFrame(ui::Rect(5, _nameSexLevelContentView->frame().maxY() + 27, W - 10, 10));
    // A missing follow list counts as 0 until getFollowList answers.
    _focusLabel->setText(std::to_string(user->focusIDArray().value_or(std::vector<int64_t>{}).size()));

    const int64_t id = user->ID;
    // The answer's JSON is not read. The user is fetched again because the current one may have
    // changed or gone while the request was on its way.
    m_webApi.getUsetLevelWithUser(user, bind([this](bool success, const nlohmann::json&) {
        auto user = me();
        if (success && user)
            buildNameSexLevelViewLayout(user->name(), user->sexType, user->givenGiftLevel, user->acceptGiftLevel,
                                        user->givenGiftBase, user->acceptGiftBase);
    }));
    m_webApi.getFollowList(id, bind([this](bool success, const nlohmann::json& list) {
        if (success && list.is_array())
            _focusLabel->setText(std::to_string(list.size()));
    }));
    m_webApi.getFanList(id, bind([this](bool success, const nlohmann::json& list) {
        // A failed answer or one that is not an array leaves both the figure and the kept list as
        // they were.
        if (!success || !list.is_array())
            return;
        std::vector<int64_t> fans;
        for (const auto& entry : list)
            if (entry.is_number_integer())
                fans.push_back(entry.get<int64_t>());
        _fansList = std::move(fans);
        _fansLabel->setText(std::to_string(list.size()));
    }));
}

void XXPersionCtrl::refeshUserInfo() { MyProfileRefresh::refresh(*this, m_webApi, &XXPersionCtrl::profileCame); }

// Any answer other than Taken leaves the page as drawn.
void XXPersionCtrl::profileCame(MyProfileRefresh::Answer answer)
{
    if (answer == MyProfileRefresh::Answer::Taken)
        makeData();
}

void XXPersionCtrl::refreshCanApplyMoney()
{
    if (myId() <= 0)
        return;
    m_webApi.getExchangeAccount(bind([this](int64_t code, const std::string& text) {
        // Only code 1 carries an amount to show; with other codes the label keeps its text.
        if (code == 1)
            _moneyLabel->setText(text + "K点");
        HUD::hideLoading(*this);
    }));
}

void XXPersionCtrl::doRecharge()
{
    if (myId() == 0)
        return doLogin();
    UserCenterOpeners::openRecharge(*this, 0);
}

void XXPersionCtrl::doTiXian()
{
    if (myId() == 0)
        return doLogin();
    // Success with data that is not an object opens the screen with an empty object. On failure a
    // string is shown as the message, and anything else gives the fixed link failure text.
    m_webApi.liveZovuGetMoneyCallback(bind([this](bool success, const nlohmann::json& data) {
        HUD::hideLoading(*this);
        if (success)
            UserCenterOpeners::openWithdrawals(*this, data.is_object() ? data : nlohmann::json::object());
        else
            HUD::zovuToast(*this, data.is_string() ? data.get<std::string>() : NSObjectXX::kLinkFailureText);
    }));
}

// The same id goes out under both user_id and uid. Unlike recharge and withdrawal, this row has no
// login check.
void XXPersionCtrl::doZovuAcceptGiftListCtrl()
{
    const std::string id = std::to_string(myId());
    VMCommonWebViewCtrl::open(*this, "辉晶贡献榜",
                              siteAddress() + "frontend/web/index.php?r=rankinglist/contribution&user_id=" + id
                                  + "&uid=" + id);
}

// Reached from the row and from a tap on either level badge.
void XXPersionCtrl::doZovuLevelCtrl()
{
    VMCommonWebViewCtrl::open(*this, "等级",
                              siteAddress() + "frontend/web/index.php?r=giftrec/index&user_id=" + std::to_string(myId()));
}

void XXPersionCtrl::zovuSettingCtrl() { UserCenterOpeners::openSettings(*this); }

void XXPersionCtrl::zovuPersonSettingCtrl(ui::UIButton&)
{
    if (myId() == 0)
        return doLogin();
    UserCenterOpeners::openPersonSetting(*this);
}

void XXPersionCtrl::doFocusClick()
{
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXFocusCtrl>(), true);
}

void XXPersionCtrl::doZovuFans()
{
    auto list = ui::make<XXFocusCtrl>();
    // Hands over the ids from the last good getFanList answer, or an empty list if none has come
    // yet.
    list->setFansList(_fansList.value_or(std::vector<int64_t>{}));
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
}

// These four callbacks ignore their arguments, the login code included, and redraw from whatever
// me() holds now, which for a logged-in user also repeats makeData's three requests.
void XXPersionCtrl::OnLoginWithType(int32_t, int64_t, const std::optional<std::string>&) { makeData(); }
void XXPersionCtrl::OnZORPUserBalance() { makeData(); }
void XXPersionCtrl::OnZORPUserValueOfUserLevel(int64_t) { makeData(); }
void XXPersionCtrl::OnUserInfo(int64_t) { makeData(); }
