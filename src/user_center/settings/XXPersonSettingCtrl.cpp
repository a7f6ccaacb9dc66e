/*
 * Turns the logged-in user into table rows and carries a row's tap back into a change of that
 * user. makeData builds the rows as data, each naming its operation as text, which runOperation
 * maps to a method on a tap. Sex and birthday go into a fresh item from getCurrentUserItem, then
 * through changeUserInfo to saved, which rebuilds the rows or shows the message. The date bar
 * hangs on the main window and is found again by its tags, while a set m_datePickerView marks it
 * as open.
 */
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/LoggedInUser.h"

#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebImage.h"
#include "user_center/SheetDismissal.h"
#include "user_center/settings/XXEditUserNameViewController.h"
#include "user_center/settings/XXSettingCell.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

constexpr int64_t kTopLineTag = 5201;
constexpr int64_t kBottomLineTag = 5202;
constexpr double kSheetSlide = 0.5;
constexpr double kBarRise = 0.5;
constexpr double kBarFall = 0.3;

using logged_in_user::me;

// "yyyy-MM-dd" in the local time zone.
std::optional<ui::UIDatePicker::Date> readDay(const std::string& text)
{
    int year = 0, month = 0, day = 0;
    char tail = 0;
    // The %c catches anything after the day: "1990-05-12x" fills four fields, not three, and is
    // refused. Day 31 passes here for every month.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || year < 1 || month < 1
        || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // Noon keeps the day clear of clock changes around midnight, and -1 lets mktime work out
    // summer time itself.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime rolls a day that does not exist into the next month: 2001-02-30 becomes 2 March, so
    // tm_mday is 2, not 30, and the text is refused.
    if (t == -1 || tm.tm_mday != day)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

// Works in local time as readDay does, so a day read and written back stays the same.
std::string writeDay(ui::UIDatePicker::Date date)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

} // namespace

XXPersonSettingCtrl::~XXPersonSettingCtrl() = default;

void XXPersonSettingCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("个人资料");
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::whiteColor();
    look.titleFont = platform::Font::systemFont(18);
    m_datePickerView.reset();
    const ui::Rect box = view().bounds();
    m_tableView = ui::make<ui::UITableView>(ui::Rect(0, kTableTop, box.width(), box.height() - kTableTop));
    m_tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The rows get their border lines from placeLine in cellForRow, not from the table.
    m_tableView->setSeparatorStyle(0);
    m_tableView->setBackgroundColor(ui::clearColor());
    m_tableView->setDataSource(this);
    m_tableView->setTableDelegate(this);
    view().addSubview(m_tableView);
    // The rows may be made before the view: the list shows them from the start.
    m_tableView->reloadData();
}

void XXPersonSettingCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    // Read again on each appearance, so a nickname or signature saved on the editor screen shows
    // on return.
    refreshData();
}

void XXPersonSettingCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    // The date bar's mask is a child of the window, not of this view, so it would otherwise stay
    // up over the next screen.
    hideDataPickView();
}

void XXPersonSettingCtrl::refreshData()
{
    makeData();
    if (m_tableView)
        m_tableView->reloadData();
}

void XXPersonSettingCtrl::makeData()
{
    auto user = me();
    // ID 0 counts as no user; rows made earlier then stay as they are.
    if (!user || user->ID == 0)
        return;
    const auto arrow = [](const std::string& text) { return text + " >"; };
    // The keys are section numbers as text and numberOfSections is the map's size, so they must
    // run from "0" without a gap. Each sel must match a name in runOperation, or the tap does
    // nothing. The signature goes into the centre column and leaves only the arrow on the right.
    m_dataDic = {
        {"0", {Row{"头像", "", "", ui::UIImage::imageNamed("Default_Image"), "editPhoto"}}},
        {"1",
         {Row{"昵称", "", arrow(user->name()), nullptr, "editUserName"},
          Row{"性别", "", arrow(user->sexString()), nullptr, "editSex"},
          Row{"年龄", "", arrow(user->ageString()), nullptr, "editAge"},
          Row{"个人签名", user->userIntro(), ">", nullptr, "editUserIntro"}}},
    };
    // Asked for after the rows are in place, since refreshHeadImage writes into the first row of
    // section "0". Until a picture arrives, that row shows the default image.
    WebImage::downloadImage(user->smallHeadUrl(),
                            bind([this](ui::UIImagePtr image) { refreshHeadImage(std::move(image)); }));
}

void XXPersonSettingCtrl::refreshHeadImage(ui::UIImagePtr image)
{
    auto it = m_dataDic.find("0");
    if (!image || it == m_dataDic.end() || it->second.empty())
        return;
    it->second[0].image = std::move(image);
    if (m_tableView)
        m_tableView->reloadData();
}

size_t XXPersonSettingCtrl::numberOfRows(ui::UITableView&, size_t section)
{
    const auto it = m_dataDic.find(std::to_string(section));
    return it == m_dataDic.end() ? 0 : it->second.size();
}

double XXPersonSettingCtrl::heightForRow(ui::UITableView&, ui::IndexPath path)
{
    return path.section == 0 && path.row == 0 ? kAvatarRowHeight : kRowHeight;
}

std::shared_ptr<ui::UITableViewCell> XXPersonSettingCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    // The cast gives null when there is no cell to reuse or it is of another type; both lead to a
    // new one.
    auto cell = std::dynamic_pointer_cast<XXSettingCell>(table.dequeueReusableCell(XXSettingCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::make<XXSettingCell>();
        // Replaces the cell's own colour for the right label; a reused cell keeps it, so once is
        // enough.
        cell->rightLable().setTextColor(ui::rgb(51, 51, 51));
    }
    const double W = view().bounds().width();
    const double height = heightForRow(table, path);
    cell->setFrame(ui::Rect(0, 0, W, height));
    // A reused cell shows exactly the lines of the row it now stands for.
    cell->placeLine(kTopLineTag, path.row == 0 ? std::optional(ui::Rect(0, 0.5, W, 0.5)) : std::nullopt, ui::rgb(199, 199, 199));
    // The first three rows of section 1 get a bottom line that starts 15 in; the signature and
    // avatar rows end their sections with a full one. In a row 45 high it lies at y = 44.5.
    const bool inset = path.section == 1 && path.row <= 2;
    cell->placeLine(kBottomLineTag, inset ? ui::Rect(15, height - 0.5, W - 15, 0.5) : ui::Rect(0, height - 0.5, W, 0.5), ui::rgb(199, 199, 199));

    const auto it = m_dataDic.find(std::to_string(path.section));
    if (it == m_dataDic.end() || path.row >= it->second.size())
        return cell;
    const Row& row = it->second[path.row];
    cell->leftLable().setText(row.left);
    cell->rightLable().setText(row.right);
    cell->centerLable().setText(row.center);
    cell->rightImageView().setImage(row.image);
    // The labels' rules are solved again for the new texts of a reused cell.
    cell->contentView().setNeedsLayout();
    return cell;
}

void XXPersonSettingCtrl::didSelectRow(ui::UITableView& table, ui::IndexPath path)
{
    const auto it = m_dataDic.find(std::to_string(path.section));
    // The name is a reference into m_dataDic. runOperation reads it only for the lookup, before
    // the operation starts, so an operation may rebuild the rows.
    if (it != m_dataDic.end() && path.row < it->second.size())
        runOperation(it->second[path.row].sel);
    if (auto cell = table.cellForRow(path))
        cell->setSelected(false);
}

void XXPersonSettingCtrl::runOperation(const std::string& name)
{
    static const std::map<std::string, void (XXPersonSettingCtrl::*)(), std::less<>> operations{
        {"editPhoto", &XXPersonSettingCtrl::editPhoto},         {"editUserName", &XXPersonSettingCtrl::editUserName},
        {"editSex", &XXPersonSettingCtrl::editSex},             {"editAge", &XXPersonSettingCtrl::editAge},
        {"editUserIntro", &XXPersonSettingCtrl::editUserIntro},
    };
    const auto it = operations.find(name);
    if (it != operations.end())
        (this->*(it->second))();
}

// Without a user the item comes back as constructed. Saves hand over this item, so a field not
// copied here holds its default there, not the user's value.
std::shared_ptr<VMUserItem> XXPersonSettingCtrl::getCurrentUserItem() const
{
    auto item = std::make_shared<VMUserItem>();
    if (auto user = me()) {
        item->ID = user->ID;
        item->setName(user->name());
        item->sexType = user->sexType;
        item->setBrithdayString(user->brithdayString());
        item->setSmallHeadUrl(user->smallHeadUrl());
        // The stored text: an empty signature is never saved as the placeholder.
        item->setUserIntro(user->storedUserIntro());
    }
    return item;
}

void XXPersonSettingCtrl::saved(bool success, const std::string& message)
{
    // The loading sign goes in both cases. On success the rows are built from me() again, not from
    // the copy that was sent.
    HUD::hideLoading(*this);
    if (success)
        refreshData();
    else
        HUD::zovuToast(*this, message);
}

// --- Avatar ---------------------------------------------------------------------

void XXPersonSettingCtrl::editPhoto()
{
    auto act = [this](void (XXPersonSettingCtrl::*method)(ui::UIButton&)) {
        return action([this, method](ui::UIButton& sender) { (this->*method)(sender); });
    };
    XXAlertCenter::zovuPhotoViewWithTarget(act(&XXPersonSettingCtrl::takePhoto), act(&XXPersonSettingCtrl::getPhoto),
                                           act(&XXPersonSettingCtrl::photoDismiss), this);
}

void XXPersonSettingCtrl::takePhoto(ui::UIButton& sender) { SheetDismissal::openPicker(sender, shared_from_this(), true); }

void XXPersonSettingCtrl::getPhoto(ui::UIButton& sender) { SheetDismissal::openPicker(sender, shared_from_this(), false); }

void XXPersonSettingCtrl::photoDismiss(ui::UIButton& sender) { SheetDismissal::slideAway(sender, kSheetSlide); }

void XXPersonSettingCtrl::imagePickerController(ui::UIImagePickerController& picker,
                                                const ui::UIImagePickerMediaInfo& info)
{
    if (info.mediaType == ui::kUTTypeImage && (info.editedImage || info.originalImage)) {
        // The edited picture wins over the original; the condition above ensures that one of them
        // is there.
        auto image = info.editedImage ? info.editedImage : info.originalImage;
        m_api.uploadPhotoImage(image->bitmap(), bind([this](bool success, const nlohmann::json& data) {
            // The upload gave the user a new photo number, so a new avatar address.
            if (success)
                refreshData();
            else
                HUD::zovuToast(*this, data.is_string() ? data.get<std::string>() : NSObjectXX::kNetworkFailureText);
        }));
        // A camera shot also goes to the album, without waiting for the upload's result.
        if (picker.sourceType() == ui::UIImagePickerControllerSourceType::Camera)
            ui::UIImageWriteToSavedPhotosAlbum(*image);
    }
    // Outside the check, so the picker closes on something other than a picture too.
    picker.dismissViewController(true);
}

// --- Nickname and signature -----------------------------------------------------

void XXPersonSettingCtrl::editUserName()
{
    auto user = me();
    if (!user || user->ID == 0)
        return;
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXEditUserNameViewController>(user->name()), true);
}

void XXPersonSettingCtrl::editUserIntro()
{
    auto user = me();
    if (!user || user->ID == 0)
        return;
    // The stored signature: an empty one opens empty, its placeholder only a hint.
    auto editor = ui::make<XXEditUserNameViewController>(user->storedUserIntro());
    // Set before the push, because the editor needs its type when its view loads; without this it
    // would edit the nickname.
    editor->setIType(XXEditUserNameViewController::kSignature);
    if (auto* nav = navigationController())
        nav->pushViewController(editor, true);
}

// --- Sex --------------------------------------------------------------------------

void XXPersonSettingCtrl::editSex()
{
    auto sheet = std::make_shared<ui::UIActionSheet>("", this, "取消", "", std::vector<std::string>{"男", "女"});
    sheet->setTag(kSexSheetTag);
    sheet->showInView(view());
}

void XXPersonSettingCtrl::actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, int64_t index)
{
    if (sheet.tag() != kSexSheetTag)
        return;
    auto item = getCurrentUserItem();
    // The index doubles as the sexType value: 0 for 男, 1 for 女. Cancel, an index outside these two
    // and the sex already set send nothing.
    if (index == sheet.cancelButtonIndex() || index < 0 || index > 1 || index == item->sexType)
        return;
    item->sexType = static_cast<int32_t>(index);
    m_api.changeUserInfo(item, bind([this](bool success, std::shared_ptr<VMUserItem>, const std::string& message) {
        saved(success, message);
    }));
}

// --- Birthday -----------------------------------------------------------------------

void XXPersonSettingCtrl::editAge()
{
    // A set picker means the bar is up or still sliding down; the tap is then ignored, so no
    // second bar is laid over the first.
    if (!m_datePickerView)
        zovuDataPickView();
}

void XXPersonSettingCtrl::zovuDataPickView()
{
    // Without a window no picker is made, so a later tap can try again.
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    if (!window)
        return;
    const ui::Rect screen = ui::mainScreenBounds();
    const double W = screen.width();
    const double H = screen.height();
    if (!m_datePickerView) {
        // The picker sits below the bar's top 44, and 44 + 216 fills the bar's height of 260.
        m_datePickerView = ui::make<ui::UIDatePicker>(ui::Rect(0, 44, W, 216));
        m_datePickerView->setDatePickerMode(ui::UIDatePickerMode::Date);
        m_datePickerView->setMaximumDate(std::chrono::system_clock::now());
    }
    // An empty or unreadable birthday leaves the picker on its own date.
    if (auto user = me())
        if (auto day = readDay(user->brithdayString()))
            m_datePickerView->setDate(*day);

    // A clear view that takes taps from y = 64 down and closes the bar. The bar is its child, so
    // removing the mask takes both away.
    auto mask = ui::make<ui::UIView>(ui::Rect(0, kMaskTop, W, H));
    mask->setBackgroundColor(ui::clearColor());
    mask->setUserInteractionEnabled(true);
    mask->setTag(kMaskTag);
    mask->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>(action([this](ui::UIGestureRecognizer&) {
        hideDataPickView();
    })));
    window->addSubview(mask);

    auto bar = ui::make<CB_ToolbarView>(ui::Rect(0, H, W, kBarHeight));
    bar->setTag(kBarTag);
    bar->setDelegate(std::dynamic_pointer_cast<CB_ToolbarViewDelegate>(shared_from_this()));
    bar->addSubview(m_datePickerView);
    mask->addSubview(bar);
    ui::UIView::animate(kBarRise, [&] { bar->setFrame(ui::Rect(0, H - kBarHeight, W, kBarHeight)); });
}

void XXPersonSettingCtrl::hideDataPickView()
{
    ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
    ui::UIView* found = window ? window->viewWithTag(kMaskTag) : nullptr;
    ui::UIView* bar = found ? found->viewWithTag(kBarTag) : nullptr;
    // With no bar to slide there is nothing to wait for: a mask without one goes now, and dropping
    // the picker lets editAge open it again. Leaving the screen with no bar up ends here too.
    if (!bar) {
        if (found)
            found->removeFromSuperview();
        m_datePickerView.reset();
        return;
    }
    // The completion holds the mask by value, so it lives until it is removed. The picker is
    // dropped there as well, after the slide, so editAge stays blocked while the bar falls.
    auto mask = found->shared_from_this();
    const ui::Rect f = bar->frame();
    const double H = ui::mainScreenBounds().height();
    // The mask is the window's: it goes whatever became of the screen.
    ui::UIView::animate(kBarFall, [&] { bar->setFrame(ui::Rect(f.x(), H, f.width(), f.height())); },
                        [mask, forget = bind([this] { m_datePickerView.reset(); })](bool) {
                            mask->removeFromSuperview();
                            forget();
                        });
}

void XXPersonSettingCtrl::didFinashed(CB_ToolbarView& bar)
{
    if (bar.tag() != kBarTag || !m_datePickerView)
        return;
    // The date is read before hideDataPickView, which in the end drops the picker.
    auto item = getCurrentUserItem();
    item->setBrithdayString(writeDay(m_datePickerView->date()));
    m_api.changeUserInfo(item, bind([this](bool success, std::shared_ptr<VMUserItem>, const std::string& message) {
        saved(success, message);
    }));
    // Closed at once, whatever the answer.
    hideDataPickView();
}

void XXPersonSettingCtrl::didCanceled(CB_ToolbarView& bar)
{
    if (bar.tag() == kBarTag)
        hideDataPickView();
}
