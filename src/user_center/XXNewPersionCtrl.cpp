/*
 * Shows the user's own page: a header with avatar, name, levels, signature and the follow and fan
 * counts, above a table of action rows. viewDidLoad builds the views and registers the observers;
 * each appearance rebuilds the rows and asks for the profile, whose answer reaches profileCame
 * and, when taken, leads to makeData. makeData paints what the stored user holds, then lets the
 * level, follow and fan replies overwrite it. Failed loads gather as bits in m_failedParts, which
 * drives the failure line and one delayed retry. The header moves between the table and the page's
 * own view while the list is pulled down.
 */
#include "user_center/XXNewPersionCtrl.h"
#include "user_center/LoggedInUser.h"

#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "app_kit/level/XXLevelCenter.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQSize.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/WebImage.h"
#include "user_center/MyProfileRefresh.h"
#include "user_center/SheetActions.h"
#include "user_center/SheetDismissal.h"
#include "user_center/UserCenterOpeners.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/XXFocusCtrl.h"
#include "web_api/ServerURL.h"
#include "web_api/ReplyReading.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr const char* kCellIdentifier = "PERSION";
// The two tags must stay consecutive: tableHeaderView numbers its areas kFollowAreaTag + i, and
// doBottomClick tells follows from fans by the result.
constexpr int64_t kFollowAreaTag = 100;
constexpr int64_t kFansAreaTag = 101;
constexpr double kSheetSlide = 0.5;

// Non-owning slot for the page loaded last. It returns a reference to the pointer, so viewDidLoad
// and the destructor can assign through it.
XXNewPersionCtrl*& sharedPage()
{
    static XXNewPersionCtrl* page = nullptr;
    return page;
}

using logged_in_user::me;

using logged_in_user::myId;

std::string countText(size_t n) { return std::to_string(n); }

// The view starts at 0,0 with the given size and follows its parent in both directions. That is
// what stretches the header's background when observeContentOffset makes the header taller.
std::shared_ptr<ui::UIImageView> filling(const char* image, ui::Rect bounds)
{
    auto view = ui::make<ui::UIImageView>(ui::UIImage::imageNamed(image));
    view->setFrame(ui::Rect(0, 0, bounds.width(), bounds.height()));
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    return view;
}

} // namespace

// The page's watch on its list's offset: an observer of the list that ends
// with the page, so no list ever calls a page that is gone.
class XXNewPersionCtrl::OffsetObservation : public ui::UIScrollViewDelegate {
public:
    // The table receives a plain pointer to this object, while the object holds the table through
    // a shared pointer. The table therefore outlives the registration, and the destructor can
    // still unregister.
    OffsetObservation(XXNewPersionCtrl& page, std::shared_ptr<ui::UITableView> table)
        : m_page(page), m_table(std::move(table))
    {
        m_table->addScrollObserver(this);
    }
    ~OffsetObservation() override { m_table->removeScrollObserver(this); }
    void scrollViewDidScroll(ui::UIScrollView& view) override
    {
        if (&view == m_table.get())
            m_page.observeContentOffset(view.contentOffset());
    }

private:
    XXNewPersionCtrl& m_page;
    std::shared_ptr<ui::UITableView> m_table;
};

XXNewPersionCtrl::XXNewPersionCtrl() = default;

// Everything registered under this page's address is withdrawn first: notifications, delayed
// calls, then the list's observer. Any of them left behind could call into a destroyed page.
XXNewPersionCtrl::~XXNewPersionCtrl()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::MainLoop::main().cancelPrevious(this);
    m_offsetObservation.reset();
    // A newer page may already have taken the slot in its own viewDidLoad; clearing it without
    // this test would lose that page.
    if (sharedPage() == this)
        sharedPage() = nullptr;
}

// Gives a borrowed pointer that is null before a page has loaded its table and after the page in
// the slot is destroyed, so callers must test it and not keep it.
ui::UITableView* XXNewPersionCtrl::sharedTableView()
{
    return sharedPage() ? sharedPage()->_tableView.get() : nullptr;
}

// The action travels as a name in the row. runRowAction compares that name with fixed strings, so
// a new name here needs a branch there, or a tap on the row does nothing.
nlohmann::json XXNewPersionCtrl::row(const char* title, const char* image, const char* sel)
{
    return {{kTitleKey, title}, {kImageKey, image}, {kSelKey, sel}};
}

void XXNewPersionCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    sharedPage() = this;
    _tableView = ui::make<ui::UITableView>(view().bounds());
    _tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    _tableView->setShowsVerticalScrollIndicator(false);
    _tableView->setShowsHorizontalScrollIndicator(false);
    _tableView->setBackgroundColor(ui::clearColor());
    // The page runs under the tab bar: its last row (设置) must clear it.
    _tableView->setContentInset(ui::EdgeInsets{0, 0, ui::UITabBar::kHeight, 0});
    view().addSubview(_tableView);
    // The rows must exist before reloadData below, because numberOfRows and cellForRow read
    // straight from _dataArray.
    SetDataArray();
    _tableView->setTableHeaderView(tableHeaderView());
    buildEditButton();
    // Started after the header and the edit button are built, since observeContentOffset moves
    // both as soon as the list reports a negative offset.
    m_offsetObservation = std::make_unique<OffsetObservation>(*this, _tableView);
    _tableView->reloadData();
    // Store review ends a few seconds after launch: a page shown before then
    // gains its exchange row at once, not at its next appearance.
    // Registered once, at the load: the page's own observers, as its buttons
    // are, so they hold while it is shown again or stays through a login.
    platform::NotificationCenter::defaultCenter().addObserver(
        "IS_SHENHE", this, action([this](const platform::Notification&) {
            if (!_tableView)
                return;
            SetDataArray();
            _tableView->reloadData();
        }));
    platform::NotificationCenter::defaultCenter().addObserver(
        "UIApplicationDidBecomeActiveNotification", this, action([this](const platform::Notification&) {
            // Coming back to the foreground retries at once instead of waiting for the timer, but
            // just for a visible page with a failed part. A hidden page refreshes in viewDidAppear
            // anyway.
            if (m_onScreen && m_failedParts != 0)
                refeshUserInfo();
        }));
}

void XXNewPersionCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    ui::UIApplication::sharedApplication().setStatusBarStyle(1);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, animated);
    // The review flag or the login type may have changed while another screen was showing, and
    // both decide which rows exist.
    SetDataArray();
    _tableView->reloadData();
}

void XXNewPersionCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    SetDataArray();
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    _tableView->reloadData();
    // A visitor (also one who has just logged out) sees the login prompt, not
    // whoever was shown before: no reload would ever replace that.
    if (!loggedIn())
        makeData();
    // Must be set before the refresh below: partLoaded schedules a retry only while this flag is
    // up, so a failure reported earlier would get none.
    m_onScreen = true;
    refeshUserInfo();
    refreshCanApplyMoney();
    // This switch belongs to the view class, not to this page: wherever animations were turned off
    // before, they are on again once the page has appeared.
    ui::UIView::setAnimationsEnabled(true);
}

// Lowers the flag and drops the pending retry, so a hidden page does not keep asking. The failed
// bits stay, and a late reply can still change them and the failure line.
void XXNewPersionCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    m_onScreen = false;
    platform::MainLoop::main().cancelPrevious(this, "reloadAfterFailure");
}

// Records the outcome of one load. Each part owns a bit, so if the profile and the fans both fail,
// the line stays visible until both have loaded. The pending retry is replaced on each failure:
// three failures in a row lead to one retry, kReloadAfterFailure after the last of them.
void XXNewPersionCtrl::partLoaded(Part part, bool loaded)
{
    m_failedParts = loaded ? m_failedParts & ~unsigned(part) : m_failedParts | unsigned(part);
    m_failureLine->setHidden(m_failedParts == 0);
    // A success does not cancel a retry already waiting; reloadAfterFailure looks at the bits
    // again and does nothing if they have been cleared.
    if (loaded || !m_onScreen)
        return;
    auto& loop = platform::MainLoop::main();
    loop.cancelPrevious(this, "reloadAfterFailure");
    loop.postDelayed(kReloadAfterFailure, bind([this] { reloadAfterFailure(); }), this, "reloadAfterFailure");
}

// The state is tested again because the parts may have loaded during the delay. The retry starts
// from the profile, and a taken answer runs makeData, which asks for the follows and fans again.
void XXNewPersionCtrl::reloadAfterFailure()
{
    if (m_onScreen && m_failedParts != 0)
        refeshUserInfo();
}

// Rebuilds both sections from the stored defaults; the caller must reload the table afterwards.
// The first section has four rows normally, three when either the MORA login or the review flag
// applies, and two when both do. Positions therefore shift, which is why a tap goes by the row's
// stored action and not by its index.
void XXNewPersionCtrl::SetDataArray()
{
    const auto& defaults = platform::UserDefaults::standard();
    const bool review = defaults.boolForKey("IS_SHENHE");
    const bool mora = defaults.stringForKey("logintype") == "MORA";
    std::vector<nlohmann::json> first{row("辉晶", "gongxian_icon", "doZovuAcceptGiftListCtrl")};
    // The maker's account buys nothing here; store review hides the exchange.
    if (!mora)
        first.push_back(row("充值", "hcongzhi_icon", "doRecharge"));
    if (!review)
        first.push_back(row("兑换", "tixian_icon", "doTiXian"));
    first.push_back(row("等级", "dengji_icon", "doZovuLevelCtrl"));
    _dataArray.clear();
    _dataArray.push_back(std::move(first));
    _dataArray.push_back({row("设置", "shezhi_icon", "zovuSettingCtrl")});
}

// Built on the first call and returned as it stands afterwards, so the width is that of the view
// at that moment. The labels created here are filled by makeData and layoutIntro, which need them
// to exist.
const std::shared_ptr<ui::UIView>& XXNewPersionCtrl::tableHeaderView()
{
    if (_tableHeaderView)
        return _tableHeaderView;
    const double W = view().bounds().width();
    _tableHeaderView = ui::make<ui::UIView>(ui::Rect(0, 0, W, kHeaderHeight));
    _tableHeaderView->addSubview(filling("persion_top_bg", _tableHeaderView->bounds()));

    _headerViewBottomView = ui::make<ui::UIView>(ui::Rect(0, kHeaderHeight - kStripHeight, W, kStripHeight));
    _headerViewBottomView->addSubview(filling("baidu", _headerViewBottomView->bounds()));
    _tableHeaderView->addSubview(_headerViewBottomView);
    for (int i = 0; i < 2; ++i) {
        // Each area covers half the strip: with a width of 320 they start at 0 and 160 and are 160
        // wide.
        auto area = ui::make<ui::UIView>(ui::Rect(i * W / 2, 0, W / 2, kStripHeight));
        area->setBackgroundColor(ui::clearColor());
        area->setTag(kFollowAreaTag + i);
        area->setUserInteractionEnabled(true);
        const int64_t tag = kFollowAreaTag + i;
        area->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(
            action([this, tag](ui::UIGestureRecognizer&) { doBottomClick(tag); })));
        // Positions count up from the strip's bottom edge. The title is 14 high with 20 left
        // beneath it, and the 16 high count ends 12 above the title.
        const double titleY = kStripHeight - 14 - 20;
        auto title = ui::make<ui::UILabel>(ui::Rect(0, titleY, W / 2, 14));
        title->setFont(platform::Font::systemFont(14));
        title->setTextColor(ui::rgb(51, 51, 51));
        title->setTextAlignment(platform::TextAlignment::Center);
        title->setText(i == 0 ? "关注" : "粉丝");
        area->addSubview(title);
        auto count = ui::make<ui::UILabel>(ui::Rect(0, titleY - 12 - 16, W / 2, 16));
        count->setFont(platform::Font{"Helvetica", {}, 16, true, 0});
        count->setTextColor(ui::rgb(216, 61, 255));
        count->setTextAlignment(platform::TextAlignment::Center);
        // Stands until a number is known, so a count that has not loaded is not mistaken for zero.
        count->setText(kUnknownCount);
        area->addSubview(count);
        (i == 0 ? _focusLabel : _fansLabel) = count;
        _headerViewBottomView->addSubview(area);
    }

    const ui::UIImagePtr ring = ui::UIImage::imageNamed("touxiang_bg");
    // Without the ring image the ring is taken as 14 larger than the avatar, so the avatar still
    // has a frame to be centred in.
    const ui::Size ringSize = ring ? ring->size() : ui::Size{kAvatarSize + 14, kAvatarSize + 14};
    _headBGView = ui::make<ui::UIView>(ui::Rect(0, 0, ringSize.width, ringSize.height));
    _headBGView->setCenter(ui::Point{W / 2, kAvatarCentreY});
    _headBGView->addSubview(filling("touxiang_bg", _headBGView->bounds()));
    _headImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, kAvatarSize, kAvatarSize));
    _headImageView->setCenter(ui::Point{ringSize.width / 2, ringSize.height / 2 - 2});
    // A radius of half the side makes the square a circle; the clipping on the next line is what
    // cuts the picture to it.
    _headImageView->setCornerRadius(kAvatarSize / 2);
    _headImageView->setClipsToBounds(true);
    _headImageView->setUserInteractionEnabled(true);
    _headImageView->addGestureRecognizer(
        ui::make<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) { doPhotoClick(); })));
    _headBGView->addSubview(_headImageView);
    _tableHeaderView->addSubview(_headBGView);

    _nameSexLevelContentView = ui::make<ui::UIView>(ui::Rect(0, kNameRowY, W, kNameRowHeight));
    // The width stays zero until buildNameSexLevelViewLayout measures the name.
    _nameLabel = ui::make<ui::UILabel>(ui::Rect(0, 0, 0, kNameHeight));
    _nameLabel->setFont(platform::Font::systemFont(14));
    _nameLabel->setTextColor(ui::whiteColor());
    _nameSexLevelContentView->addSubview(_nameLabel);
    _tableHeaderView->addSubview(_nameSexLevelContentView);

    _idLabel = ui::make<ui::UILabel>(ui::Rect(0, kIdY, W, kIdHeight));
    _idLabel->setFont(platform::Font::named("Helvetica-Light", 12));
    _idLabel->setTextColor(ui::whiteColor());
    _idLabel->setTextAlignment(platform::TextAlignment::Center);
    _tableHeaderView->addSubview(_idLabel);

    _introPill = ui::make<ui::UIView>(ui::Rect(0, kPillY, W, kPillHeight));
    _introPill->setBackgroundColor(ui::rgb(0, 0, 0, 0.4));
    _introPill->setCornerRadius(kPillHeight / 2);
    _introPill->setClipsToBounds(true);
    _introLabel = ui::make<ui::UILabel>(ui::Rect(0, (kPillHeight - kIntroHeight) / 2, 0, kIntroHeight));
    _introLabel->setFont(platform::Font::systemFont(11));
    _introLabel->setTextColor(ui::whiteColor());
    _introLabel->setTextAlignment(platform::TextAlignment::Center);
    _introPill->addSubview(_introLabel);
    _tableHeaderView->addSubview(_introPill);
    // Gives the pill its proper width and the placeholder text before any profile is known; until
    // this call the label inside has no width.
    layoutIntro("");

    m_failureLine = ui::make<ui::UILabel>(ui::Rect(0, kFailureLineY, W, kFailureLineHeight));
    m_failureLine->setFont(platform::Font::systemFont(11));
    m_failureLine->setTextColor(ui::whiteColor());
    m_failureLine->setTextAlignment(platform::TextAlignment::Center);
    m_failureLine->setText(NSObjectXX::kNetworkFailureText);
    m_failureLine->setHidden(true);
    _tableHeaderView->addSubview(m_failureLine);
    return _tableHeaderView;
}

// The button is larger than its picture by 8 on each side, which widens the area that takes a tap.
// With the 20 by 20 fallback it is 36 by 36, and on a view 320 wide it starts at 280, leaving 4 to
// the edge. It belongs to the page's view, not to the header, so it stays put while the list
// scrolls.
void XXNewPersionCtrl::buildEditButton()
{
    const ui::UIImagePtr image = ui::UIImage::imageNamed("bianji_icon");
    const ui::Size size = image ? image->size() : ui::Size{20, 20};
    const double W = view().bounds().width();
    _editButton = ui::make<ui::UIButton>(ui::Rect(W - 4 - (size.width + 16), 22, size.width + 16, size.height + 16));
    _editButton->setImage(image, ui::ControlStateNormal);
    _editButton->setContentEdgeInsets(ui::EdgeInsets{8, 8, 8, 8});
    _editButton->setAutoresizingMask(ui::FlexibleLeftMargin);
    _editButton->addTarget(this, action([this](ui::UIControl& sender) {
        zovuPersonSettingCtrl(static_cast<ui::UIButton&>(sender));
    }), ui::ControlEventTouchUpInside);
    view().addSubview(_editButton);
}

// Sizes the pill to the signature and centres it. The width is the text plus kPillPadding, held
// between kPillMin and kPillMax, so a very long text gets no more than kPillMax minus the padding.
// An empty signature takes the fixed kPillEmpty width and the placeholder.
void XXNewPersionCtrl::layoutIntro(const std::string& intro)
{
    const double W = view().bounds().width();
    double pill = kPillEmpty;
    std::string text = kIntroPlaceholder;
    if (!intro.empty()) {
        const double t = WQSize::sizeWithFontByHeight(intro, _introLabel->font(), kIntroHeight).width;
        pill = std::min(kPillMax, std::max(kPillMin, t + kPillPadding));
        text = intro;
    }
    _introPill->setFrame(ui::Rect((W - pill) / 2, kPillY, pill, kPillHeight));
    // Half of the padding goes to each side of the label, which keeps the text clear of the
    // rounded ends.
    _introLabel->setFrame(ui::Rect(kPillPadding / 2, (kPillHeight - kIntroHeight) / 2, pill - kPillPadding, kIntroHeight));
    _introLabel->setText(text);
}

// Lays out name, sex icon, user level and star level from left to right, each placed from the
// right edge of the one before, so the order of the steps matters. A name 40 wide at x 0 with a 12
// wide icon puts the icon at 40 plus kIconGap and the user level at 52 plus twice kIconGap.
void XXNewPersionCtrl::buildNameSexLevelViewLayout(const std::string& name, int32_t sex, int32_t userLevel,
                                                   int32_t anchorLevel, int32_t userLeveBase, int32_t anchorLevelBase)
{
    const double W = view().bounds().width();
    const double rowHeight = _nameSexLevelContentView->frame().height();
    // Only the value 1 selects nv_icon; all others, including the -1 passed for a visitor, select
    // nan_icon.
    const ui::UIImagePtr icon = ui::UIImage::imageNamed(sex == 1 ? "nv_icon" : "nan_icon");
    _nameLabel->setText(name);
    const double nameWidth = WQSize::sizeWithFontByHeight(name, _nameLabel->font(), kNameHeight).width;
    _nameLabel->setFrame(ui::Rect(_nameLabel->frame().x(), _nameLabel->frame().y(), nameWidth, kNameHeight));

    const ui::Size iconSize = icon ? icon->size() : ui::Size{12, 12};
    if (!_sexImageView) {
        _sexImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, iconSize.width, iconSize.height));
        // Only the vertical position counts here, because x is replaced below from the measured
        // name.
        _sexImageView->setCenter(ui::Point{0, rowHeight / 2});
        _nameSexLevelContentView->addSubview(_sexImageView);
    }
    _sexImageView->setImage(icon);
    auto sexFrame = _sexImageView->frame();
    _sexImageView->setFrame(ui::Rect(_nameLabel->frame().x() + nameWidth + kIconGap, sexFrame.y(), sexFrame.width(),
                                     sexFrame.height()));

    // The level views are created once and refilled later. This layout runs again with each level
    // reply, and new views each time would pile up in the row.
    if (!_userLevelView) {
        _userLevelView = XXLevelCenter::levelViewWithType(1, false);
        _nameSexLevelContentView->addSubview(_userLevelView);
    }
    if (!_starLevelView) {
        _starLevelView = XXLevelCenter::levelViewWithType(1, true);
        _nameSexLevelContentView->addSubview(_starLevelView);
    }
    // Filling a level view also yields the size it needs, so both are filled before either is
    // given a frame.
    const ui::Size userSize = _userLevelView->setUpDataWithLevel(userLevel, false, userLeveBase);
    const ui::Size starSize = _starLevelView->setUpDataWithLevel(anchorLevel, true, anchorLevelBase);
    const ui::Rect sexNow = _sexImageView->frame();
    _userLevelView->setFrame(ui::Rect(sexNow.maxX() + kIconGap, sexNow.y(), userSize.width, userSize.height));
    _userLevelView->setCenter(ui::Point{_userLevelView->center().x, _nameLabel->center().y});
    const ui::Rect userNow = _userLevelView->frame();
    _starLevelView->setFrame(ui::Rect(userNow.maxX() + kIconGap, userNow.y(), starSize.width, starSize.height));

    const ui::Rect row = _nameSexLevelContentView->frame();
    // The row is cut to end at the star level's right edge before it is centred, so the group as a
    // whole sits in the middle whatever the name's length.
    _nameSexLevelContentView->setFrame(ui::Rect(row.x(), row.y(), _starLevelView->frame().maxX(), row.height()));
    _nameSexLevelContentView->setCenter(ui::Point{W / 2, _nameSexLevelContentView->center().y});
    _nameLabel->setCenter(ui::Point{_nameLabel->center().x, rowHeight / 2});
}

// Fills the header for whoever is logged in. It runs for a visitor on appearance, after a taken
// profile answer and after a successful photo upload. For a user, the stored values go up first,
// so the header has content while the three requests are under way.
void XXNewPersionCtrl::makeData()
{
    auto user = me();
    // A visitor is either no user at all or one with ID 0. This branch returns before any request
    // is sent, and it resets every field so that nothing of an earlier user remains.
    if (!user || user->ID == 0) {
        // A visitor's counts are his empty state, not the services' figures.
        m_failedParts = 0;
        m_failureLine->setHidden(true);
        _focusLabel->setText("0");
        _fansLabel->setText("0");
        _headImageView->setImage(ui::UIImage::imageNamed("Default_Image"));
        _idLabel->setText("澄屿号:0");
        buildNameSexLevelViewLayout(kVisitorName, -1, -1, -1, -1, -1);
        // The signature of whoever logged out is his, not the visitor's.
        layoutIntro("");
        return;
    }
    buildNameSexLevelViewLayout(user->name(), user->sexType, user->givenGiftLevel, user->acceptGiftLevel,
                                user->givenGiftBase, user->acceptGiftBase);
    _idLabel->setText("澄屿号:" + std::to_string(user->ID));
    WebImage::setImageWithURL(_headImageView, user->smallHeadUrl(), ui::UIImage::imageNamed("Default_Image"), {},
                              WebImage::RetryFailed);
    layoutIntro(user->storedUserIntro());
    // The follows held since the last list the service gave, if any came.
    if (const auto held = user->focusIDArray())
        _focusLabel->setText(countText(held->size()));

    // Kept by value so the level reply can be matched against the user logged in when it arrives,
    // who need not be the one it was asked for.
    const int64_t id = user->ID;
    // A failed level request does not go through partLoaded: the stored levels stay on show, with
    // no failure line and no retry.
    m_webApi.getUserLevelCallBack(id, bind([this, id](bool success, const nlohmann::json& levels) {
        auto user = me();
        // The levels are the asked user's, whoever is logged in by now.
        if (!success || !levels.is_object() || !user || user->ID != id)
            return;
        // A number out of range (1e300) is as good as missing.
        auto integer = [&levels](const char* key) -> int64_t {
            return ReplyReading::integer(ReplyReading::member(levels, key));
        };
        // The income figures feed the accepted-gift fields and the consume figures the given-gift
        // fields. The spellings incomelevle and consumelevle are keys looked up in the reply, so
        // they are not free to be tidied here.
        user->acceptGiftBase = static_cast<int32_t>(integer("incomebase"));
        user->acceptGiftExp = integer("income");
        user->acceptGiftLevel = static_cast<int32_t>(integer("incomelevle"));
        user->givenGiftBase = static_cast<int32_t>(integer("consumebase"));
        user->givenGiftExp = integer("consume");
        user->givenGiftLevel = static_cast<int32_t>(integer("consumelevle"));
        // The whole row is laid out again, since new levels can change the width of the level
        // views and with it the centring.
        buildNameSexLevelViewLayout(user->name(), user->sexType, user->givenGiftLevel, user->acceptGiftLevel,
                                    user->givenGiftBase, user->acceptGiftBase);
    }));
    m_webApi.getFollowList(id, bind([this](bool success, const nlohmann::json& list) {
        // A reply that succeeds but is not an array counts as a failure too. The label then keeps
        // the number it already shows.
        partLoaded(FollowsPart, success && list.is_array());
        if (success && list.is_array())
            _focusLabel->setText(countText(list.size()));
    }));
    m_webApi.getFanList(id, bind([this](bool success, const nlohmann::json& list) {
        partLoaded(FansPart, success && list.is_array());
        if (!success || !list.is_array())
            return;
        // IDs are accepted as integers or as decimal text, and entries of other types are skipped:
        // from 12, "34" and null the stored list is 12 and 34.
        std::vector<int64_t> fans;
        for (const auto& entry : list) {
            if (entry.is_number_integer())
                fans.push_back(entry.get<int64_t>());
            else if (entry.is_string())
                fans.push_back(std::strtoll(entry.get<std::string>().c_str(), nullptr, 10));
        }
        // Replaced as a whole and only after a good reply, so a failed reload leaves the earlier
        // list for doBottomClick to hand on.
        _fansList = std::move(fans);
        _fansLabel->setText(countText(list.size()));
    }));
}

void XXNewPersionCtrl::refeshUserInfo() { MyProfileRefresh::refresh(*this, m_webApi, &XXNewPersionCtrl::profileCame); }

// Receives the outcome of refeshUserInfo. Failed marks the profile part and may schedule a retry,
// Taken clears it and repaints, and any other answer leaves the page as it is.
void XXNewPersionCtrl::profileCame(MyProfileRefresh::Answer answer)
{
    // An answer for another user than the one now logged in is no failure of this page.
    if (answer == MyProfileRefresh::Answer::Failed)
        partLoaded(ProfilePart, false);
    if (answer != MyProfileRefresh::Answer::Taken)
        return;
    // Clears the profile's bit alone; the follows and fans asked for by makeData report their own
    // parts when they answer.
    partLoaded(ProfilePart, true);
    makeData();
}

void XXNewPersionCtrl::refreshCanApplyMoney()
{
    auto user = me();
    if (!user || user->ID <= 0)
        return;
    m_webApi.getExchangeAccount(bind([this](int64_t, const std::string&) { HUD::hideLoading(*this); }));
}

// ID 0 stands for a visitor, matching the test in makeData.
bool XXNewPersionCtrl::loggedIn() const { return myId() != 0; }

void XXNewPersionCtrl::openWebPage(const std::string& title, const std::string& url)
{
    VMCommonWebViewCtrl::open(*this, title, url);
}

void XXNewPersionCtrl::doZovuAcceptGiftListCtrl()
{
    const std::string id = std::to_string(myId());
    openWebPage("辉晶贡献榜",
                ServerURL::appHost() + "frontend/web/index.php?r=rankinglist/contribution&user_id=" + id + "&uid=" + id);
}

// A visitor is sent to the login instead; the recharge page is not opened afterwards, so he has to
// tap the row again.
void XXNewPersionCtrl::doRecharge()
{
    if (!loggedIn())
        return doLogin();
    UserCenterOpeners::openRecharge(*this, 0);
}

void XXNewPersionCtrl::doTiXian()
{
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char stamp[64];
    // Writes the seconds since the epoch with six decimals, for example 1700000000.250000, so the
    // address differs from one opening to the next. That is 17 characters, well within the buffer.
    std::snprintf(stamp, sizeof stamp, "%f", now);
    openWebPage("兑换", ServerURL::webPageHost() + "withdrawals.html?a=" + stamp + "&uid=" + std::to_string(myId()));
}

void XXNewPersionCtrl::doZovuLevelCtrl()
{
    openWebPage("等级", ServerURL::appHost() + "frontend/web/index.php?r=giftrec/index&user_id=" + std::to_string(myId()));
}

void XXNewPersionCtrl::zovuSettingCtrl() { UserCenterOpeners::openSettings(*this); }

void XXNewPersionCtrl::zovuPersonSettingCtrl(ui::UIButton&)
{
    if (!loggedIn())
        return doLogin();
    UserCenterOpeners::openPersonSetting(*this);
}

// Both areas push the same kind of screen, and just the fans tap hands it a list. Any other tag is
// ignored.
void XXNewPersionCtrl::doBottomClick(int64_t tag)
{
    if (tag != kFollowAreaTag && tag != kFansAreaTag)
        return;
    auto list = ui::make<XXFocusCtrl>();
    // If no fan list has arrived yet, an empty one is still set, so the new screen is told it
    // shows fans in either case.
    if (tag == kFansAreaTag)
        list->setFansList(_fansList.value_or(std::vector<int64_t>{}));
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
}

// Returns null until the header has been built.
ui::UIView* XXNewPersionCtrl::bottomArea(int64_t tag) const
{
    return _headerViewBottomView ? _headerViewBottomView->viewWithTag(tag) : nullptr;
}

// Changing the photo needs a login. The sheet's three buttons are tied to takePhoto, getPhoto and
// photoDismiss, each of which receives the button tapped and passes it on to SheetDismissal.
void XXNewPersionCtrl::doPhotoClick()
{
    if (!loggedIn())
        return doLogin();
    XXAlertCenter::zovuPhotoViewWithTarget(SheetActions::action(*this, &XXNewPersionCtrl::takePhoto),
                                           SheetActions::action(*this, &XXNewPersionCtrl::getPhoto),
                                           SheetActions::action(*this, &XXNewPersionCtrl::photoDismiss), this);
}

// shared_from_this requires the page to be owned by a shared pointer. The last argument is all
// that separates this from getPhoto.
void XXNewPersionCtrl::takePhoto(ui::UIButton& sender) { SheetDismissal::openPicker(sender, shared_from_this(), true); }

void XXNewPersionCtrl::getPhoto(ui::UIButton& sender) { SheetDismissal::openPicker(sender, shared_from_this(), false); }

void XXNewPersionCtrl::photoDismiss(ui::UIButton& sender) { SheetDismissal::slideAway(sender, kSheetSlide); }

// Prefers the edited picture to the original. Anything that is not an image, or comes without one,
// is dropped and the picker simply closes.
void XXNewPersionCtrl::imagePickerController(ui::UIImagePickerController& picker, const ui::UIImagePickerMediaInfo& info)
{
    if (info.mediaType == ui::kUTTypeImage && (info.editedImage || info.originalImage)) {
        auto image = info.editedImage ? info.editedImage : info.originalImage;
        // The upload does not hold up the picker, which is dismissed below without waiting for the
        // reply. Success repaints through makeData; failure shows the reply's text if it is a
        // string, otherwise the general network message.
        m_webApi.uploadPhotoImage(image->bitmap(), bind([this](bool success, const nlohmann::json& data) {
            if (success)
                makeData();
            else
                HUD::zovuToast(*this, data.is_string() ? data.get<std::string>() : NSObjectXX::kNetworkFailureText);
        }));
    }
    picker.dismissViewController(true);
}

// A section beyond the array has no rows, so a query made before SetDataArray has run is answered
// with zero.
size_t XXNewPersionCtrl::numberOfRows(ui::UITableView&, size_t section)
{
    return section < _dataArray.size() ? _dataArray[section].size() : 0;
}

std::shared_ptr<ui::UITableViewCell> XXNewPersionCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    // The font and the arrow are set up only for a new cell; adding the arrow to a reused one
    // would stack a second on top of the first.
    if (!cell) {
        cell = ui::make<ui::UITableViewCell>(kCellIdentifier);
        cell->textLabel().setFont(platform::Font::systemFont(14));
        // The disclosure indicator.
        auto arrow = ui::make<ui::UIImageView>(ui::UIImage::imageNamed("right"));
        arrow->setFrame(ui::Rect(table.bounds().width() - 15 - 8, (kRowHeight - 13) / 2, 8, 13));
        arrow->setAutoresizingMask(ui::FlexibleLeftMargin);
        cell->contentView().addSubview(arrow);
    }
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), kRowHeight));
    cell->setBackgroundColor(ui::whiteColor());
    if (path.section < _dataArray.size() && path.row < _dataArray[path.section].size()) {
        const auto& entry = _dataArray[path.section][path.row];
        // A missing key reads as an empty string here rather than raising an error.
        cell->textLabel().setText(entry.value(kTitleKey, ""));
        cell->imageView().setImage(ui::UIImage::imageNamed(entry.value(kImageKey, "")));
    }
    return cell;
}

// The path is checked against the rows as they are now, and the action is taken from the row
// itself, so hidden entries above it do not matter.
void XXNewPersionCtrl::didSelectRow(ui::UITableView&, ui::IndexPath path)
{
    if (path.section >= _dataArray.size() || path.row >= _dataArray[path.section].size())
        return;
    runRowAction(_dataArray[path.section][path.row].value(kSelKey, ""));
}

// Turns the name stored by row into a call. A name without a branch, including the empty one, does
// nothing.
void XXNewPersionCtrl::runRowAction(const std::string& sel)
{
    if (sel == "doZovuAcceptGiftListCtrl")
        doZovuAcceptGiftListCtrl();
    else if (sel == "doRecharge")
        doRecharge();
    else if (sel == "doTiXian")
        doTiXian();
    else if (sel == "doZovuLevelCtrl")
        doZovuLevelCtrl();
    else if (sel == "zovuSettingCtrl")
        zovuSettingCtrl();
}

// Keeps the header fixed to the top and stretches it while the list is pulled below its start. At
// y = -50 the header is 50 taller than kHeaderHeight and the strip sits 50 lower, flush with its
// bottom. From y = 0 upwards the header belongs to the table again and scrolls with the rows.
void XXNewPersionCtrl::observeContentOffset(ui::Point offset)
{
    if (!_tableHeaderView)
        return;
    const double W = view().bounds().width();
    const double y = offset.y;
    if (y < 0) {
        // True just for the first negative offset of a pull, so the swap is made once and later
        // offsets only resize.
        if (_tableView->tableHeaderView() == _tableHeaderView) {
            if (!_blankHeader)
                _blankHeader = ui::make<ui::UIView>(ui::Rect(0, 0, W, kHeaderHeight));
            // The blank view has the header's normal height, so the rows keep their place. It
            // takes over before the real header joins the page's view, since a view can have one
            // parent at a time.
            _tableView->setTableHeaderView(_blankHeader);
            view().addSubview(_tableHeaderView);
            // The header goes behind the table, whose clear background lets it show through. The
            // edit button is then raised again so that it stays visible and can be tapped.
            view().sendSubviewToBack(_tableHeaderView.get());
            view().bringSubviewToFront(_editButton.get());
        }
        _tableHeaderView->setFrame(ui::Rect(0, 0, W, kHeaderHeight - y));
        _headerViewBottomView->setFrame(ui::Rect(0, kHeaderHeight - y - kStripHeight, W, kStripHeight));
    } else if (_tableView->tableHeaderView() != _tableHeaderView) {
        // The last negative offset left the header stretched and its strip lowered, so both return
        // to their normal frames before the table takes the header back.
        _tableHeaderView->setFrame(ui::Rect(0, 0, W, kHeaderHeight));
        _headerViewBottomView->setFrame(ui::Rect(0, kHeaderHeight - kStripHeight, W, kStripHeight));
        _tableHeaderView->removeFromSuperview();
        _tableView->setTableHeaderView(_tableHeaderView);
    }
}
