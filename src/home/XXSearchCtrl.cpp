/*
 * Runs a paged user search from a text field in the navigation bar and lists the replies in a
 * table. A text change or a pull-down goes to searchFirstPage, which replaces dataList; reaching
 * for more goes to beginLoadMoreRefreshing, which appends to it. Both requests carry the value
 * m_searchGeneration had when they were sent, and their replies compare it before touching the
 * list, the page count or the empty label. Accepted replies end in endRefreshing, which redraws
 * the table. viewDidLoad makes the views the other methods use, so it has to run before them.
 */
#include "home/XXSearchCtrl.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/UserCardOpener.h"
#include "foundation/UIViewControllerNavBar.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"

namespace {

// Matches UIKit's UIReturnKeySearch. It only sets how the keyboard's return key looks; searches
// start from the editing-changed event.
constexpr int kReturnKeySearch = 6;

} // namespace

XXSearchCtrl::~XXSearchCtrl() = default;

void XXSearchCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    // The status bar style and back image exist only on BSNavigationController, so under another
    // controller, or none, this step is skipped.
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController())) {
        nav->statusBarStyle = 1;
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    }
    ui::UIApplication::sharedApplication().setStatusBarStyle(1);
    // The appearance object is shared, so these title settings are not confined to this screen's
    // bar.
    auto& appearance = ui::UINavigationBar::appearance();
    appearance.titleColor = ui::whiteColor();
    appearance.titleFont = Extention::pingfangRFontWithSize(14);

    NavBar::setRightButtonWithTitleColor(
        *this, "取消", action([this] { doQuit(); }), ui::whiteColor());

    _textField = NavBar::setSearchWithPTitle(*this, kPlaceholder);
    _textField->setFont(platform::Font::systemFont(15));
    _textField->setTextColor(ui::whiteColor());
    _textField->setLeftViewMode(ui::ViewMode::Always);
    _textField->setReturnKeyType(kReturnKeySearch);
    const ui::UIImagePtr clear = ui::UIImage::imageNamed("clear_button");
    // The fallback size keeps the tap area usable when the picture cannot be loaded.
    const ui::Size clearSize = clear ? clear->size() : ui::Size{16, 16};
    const double fieldHeight = _textField->bounds().height();
    _clearView = ui::make<ui::UIView>(ui::Rect(0, 0, clearSize.width, fieldHeight));
    auto clearPicture = ui::make<ui::UIImageView>(clear);
    // Centres the picture in the full-height tap area: 16 high in a field of 30 gives y = (30 -
    // 16) / 2 = 7.
    clearPicture->setFrame(ui::Rect(0, (fieldHeight - clearSize.height) / 2, clearSize.width, clearSize.height));
    _clearView->addSubview(clearPicture);
    _clearView->setUserInteractionEnabled(true);
    _clearView->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) { clearTextFiled(); })));
    _clearView->setHidden(true);
    _textField->setRightView(_clearView);
    // The right view's mode stays on Always because showClearControl alone decides visibility,
    // through the view's hidden flag.
    _textField->setRightViewMode(ui::ViewMode::Always);
    _textField->addTarget(
        this, action([this](ui::UIControl&) { textFieldEditChanged(); }),
        ui::ControlEventEditingChanged);

    const ui::Rect bounds = view().bounds();
    // The height gives up what the top offset takes, so the table ends at the view's bottom edge:
    // 600 high gives 588.
    _tableView = ui::make<ui::UITableView>(ui::Rect(0, kTableTop, bounds.width(), bounds.height() - kTableTop));
    _tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    _tableView->setDataSource(this);
    _tableView->setTableDelegate(this);
    _tableView->setSeparatorStyle(0);
    _tableView->setRowHeight(kRowHeight);
    _tableView->setShowsVerticalScrollIndicator(false);
    _tableView->setShowsHorizontalScrollIndicator(false);
    view().addSubview(_tableView);

    // Added after the table, so it lies over the empty rows.
    blankLabel = ui::make<ui::UILabel>(ui::Rect(0, 20, bounds.width(), 20));
    blankLabel->setText(kEmptyText);
    blankLabel->setTextAlignment(platform::TextAlignment::Center);
    blankLabel->setTextColor(ui::rgb(153, 153, 153));
    blankLabel->setFont(platform::Font::systemFont(15));
    blankLabel->setHidden(true);
    view().addSubview(blankLabel);

    _refreshControl = std::make_unique<ui::RefreshControl>(_tableView, this);
}

void XXSearchCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    // The field and the cancel button sit in the navigation bar, so it must show even if the
    // previous screen had hidden it.
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void XXSearchCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    // Only a field inside the window can take the keyboard.
    _textField->becomeFirstResponder();
}

void XXSearchCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    if (_textField && _textField->isFirstResponder())
        _textField->resignFirstResponder();
}

void XXSearchCtrl::doQuit()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void XXSearchCtrl::showClearControl() { _clearView->setHidden(_textField->text().empty()); }

void XXSearchCtrl::textFieldEditChanged()
{
    showClearControl();
    if (_textField->text().empty())
        return;
    searchFirstPage();
}

void XXSearchCtrl::clearTextFiled()
{
    _textField->setText("");
    showClearControl();
}

// The rows are reloaded first, so the table already matches dataList when the refresh states end.
void XXSearchCtrl::endRefreshing()
{
    _tableView->reloadData();
    _refreshControl->endPullDownRefreshing();
    _refreshControl->endLoadMoreRefreshing();
    _refreshControl->resetLoadMoreRefreshedCount();
}

void XXSearchCtrl::searchFirstPage()
{
    _page = 1;
    // Captured by value in the reply below: if search 5 is still out when search 6 starts, reply 5
    // finds 6 in the member and stops.
    const uint64_t generation = ++m_searchGeneration;
    m_webApi.searchUserWith(_textField->text(), 1, bind([this, generation](bool success, std::vector<std::shared_ptr<VMUserItem>> users,
                                                                       const std::string& message) {
        // The reply to a text the user has typed past says nothing of the list.
        if (generation != m_searchGeneration)
            return;
        // Cleared before the outcome is looked at, so a failed first page leaves no rows of an
        // earlier text under the new one.
        dataList.clear();
        if (success) {
            dataList = std::move(users);
            blankLabel->setHidden(!dataList.empty());
            _page = 1;
        } else {
            HUD::zovuToast(*this, message);
            blankLabel->setHidden(false);
        }
        endRefreshing();
    }));
}

void XXSearchCtrl::beginPullDownRefreshing()
{
    // With no text nothing is sent, so no reply would come to end the refresh; it is ended here.
    if (_textField->text().empty()) {
        _refreshControl->endPullDownRefreshing();
        _refreshControl->endLoadMoreRefreshing();
        return;
    }
    searchFirstPage();
}

void XXSearchCtrl::beginLoadMoreRefreshing()
{
    if (_textField->text().empty())
        return;
    // The page is counted up before the reply: with page 1 listed this asks for 2, and a failure
    // counts back to 1 so the next try asks for 2 again.
    const int32_t page = ++_page;
    const uint64_t generation = m_searchGeneration;
    m_webApi.searchUserWith(_textField->text(), page, bind([this, generation](bool success,
                                                                          std::vector<std::shared_ptr<VMUserItem>> users,
                                                                          const std::string&) {
        // A newer first-page search has already set _page back to 1, so a dropped reply must not
        // count it down.
        if (generation != m_searchGeneration)
            return;
        if (success) {
            for (auto& user : users)
                dataList.push_back(std::move(user));
            blankLabel->setHidden(!dataList.empty());
        } else {
            // The results listed so far stay; the empty text only shows over an empty list.
            --_page;
        }
        endRefreshing();
    }));
}

std::shared_ptr<ui::UITableViewCell> XXSearchCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    // The cast gives null both when no cell is free for reuse and when it is of another class;
    // either way a new one is made.
    auto cell = std::dynamic_pointer_cast<XXSearchCell>(table.dequeueReusableCell(XXSearchCell::kReuseIdentifier));
    if (!cell)
        cell = ui::make<XXSearchCell>();
    cell->setSelectionStyle(0);
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), kRowHeight));
    // The table must get a cell for whatever row it asks, so a row past the list's end gets one
    // without new data instead of an out-of-range read.
    if (path.row < dataList.size())
        cell->makeDataWithUser(dataList[path.row]);
    return cell;
}

void XXSearchCtrl::didSelectRow(ui::UITableView&, ui::IndexPath path)
{
    if (path.row >= dataList.size())
        return;
    // The keyboard goes before the card comes over the window.
    _textField->resignFirstResponder();
    UserCardOpener::open({this, false, true, dataList[path.row]});
}
