/*
 * Keeps the rows as JSON in a map keyed by the section number as text, draws them through the
 * table's data source methods and runs the operation a tapped row names. makeData has to fill the
 * map before a reload shows anything, and it runs again at each appearance and at a log-out. The
 * cache figure is put together while its cell is drawn, from the image cache's current size and
 * m_size, so a plain reload refreshes it. m_size comes from a background measure; m_sizeGeneration
 * settles which wins when a clearing overlaps that measure.
 */
#include "user_center/settings/XXSettingCtrl.h"
#include "user_center/LoggedInUser.h"

#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/XXDownLoadManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/ImageCache.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/settings/XXAboutCtrl.h"
#include "user_center/settings/XXClearResultCtrl.h"
#include "user_center/settings/XXManageSettingCtrl.h"
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/settings/XXSettingCell.h"
#include "web_api/NSObjectXX.h"
#include "web_api/VMAppShellLink.h"

#include <cstdio>
#include <system_error>

namespace {

// placeLine finds a reused cell's old line by its tag, so the two must differ: with one shared tag
// the bottom line would replace the top one.
constexpr int64_t kTopLineTag = 5101;
constexpr int64_t kBottomLineTag = 5102;
// Shared by makeData and cellForRow, which knows the cache row by it. The same text is a key in
// runOperation, so a change here must be made there too.
constexpr const char* kCacheSel = "clearCache:";

ui::Color lineColour() { return ui::rgb(229, 229, 229); }

// An empty sel makes a row that does nothing when tapped, as the ID row does. An empty right text
// brings the arrow in cellForRow.
nlohmann::json row(const std::string& left, const std::string& right, const std::string& sel)
{
    return {{"LEFTTEXT", left}, {"RIGHTTEXT", right}, {"RIGHTIMAGE", ""}, {"SELNAME", sel}};
}

using logged_in_user::me;

} // namespace

XXSettingCtrl::~XXSettingCtrl() = default;

// The order matters at the end: the table must exist before measureDownloads, whose answer reloads
// it.
void XXSettingCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    setTitle("设置");
    auto& look = ui::UINavigationBar::appearance();
    look.titleColor = ui::whiteColor();
    look.titleFont = platform::Font::systemFont(18);

    m_tableView = ui::make<ui::UITableView>(view().bounds());
    m_tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_tableView->setSeparatorStyle(0);
    m_tableView->setBackgroundColor(ui::clearColor());
    m_tableView->setDataSource(this);
    m_tableView->setTableDelegate(this);
    view().addSubview(m_tableView);

    // The log-out button under the last section, 12 points below it.
    const double W = view().bounds().width();
    // The height of 62 is the 12 point gap plus the button's 50, so the button ends exactly at the
    // footer's lower edge.
    auto footer = ui::make<ui::UIView>(ui::Rect(0, 0, W, kFooterHeight));
    footer->setBackgroundColor(ui::clearColor());
    m_logoutButton = ui::make<ui::UIButton>(ui::Rect(0, 12, W, 50));
    m_logoutButton->setBackgroundColor(ui::whiteColor());
    m_logoutButton->setTitle("退出登录", ui::ControlStateNormal);
    m_logoutButton->titleLabel().setFont(platform::Font::systemFont(15));
    m_logoutButton->setTitleColor(ui::rgb(51, 51, 51), ui::ControlStateNormal);
    // Each line is half a point high. The second starts at 49.5 and ends at 50, the button's own
    // height, so both lie inside it.
    for (double y : {0.0, 49.5}) {
        auto line = ui::make<ui::UIView>(ui::Rect(0, y, W, 0.5));
        line->setBackgroundColor(lineColour());
        // Otherwise a tap landing on a line would go to the line and not to the button under it.
        line->setUserInteractionEnabled(false);
        m_logoutButton->addSubview(line);
    }
    m_logoutButton->addTarget(m_logoutButton.get(), action([this](ui::UIControl&) {
        logoutCurrentUser();
    }), ui::ControlEventTouchUpInside);
    footer->addSubview(m_logoutButton);
    m_tableView->setTableFooterView(footer);
    // The rows may be made before the view: the list shows them from the start.
    m_tableView->reloadData();

    measureDownloads();
}

// Reads the folder's path here, walks the folder on the background queue and posts the total back.
// The worker holds copies and touches no member of the screen.
void XXSettingCtrl::measureDownloads()
{
    const std::filesystem::path folder = XXDownLoadManager::instance().getLocalPath();
    // Taken before the walk starts. If it is 0 here and clearCache raises the member to 1 during
    // the walk, the figure that arrives is dropped and m_size stays 0.
    const uint64_t generation = m_sizeGeneration;
    auto measured = bind([this, generation](uint64_t bytes) {
        // A clearing since the measure began has the last word.
        if (m_sizeGeneration != generation)
            return;
        m_size = bytes;
        m_tableView->reloadData();
    });
    platform::OperationQueue::background().addOperation([folder, measured] {
        const uint64_t bytes = folderSizeAtPath(folder);
        // measured is bound: it keeps the screen's rule.
        platform::MainLoop::main().post(platform::sessionFree([measured, bytes] { measured(bytes); }));
    });
}

void XXSettingCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
    // Done at each appearance, so that a login or log-out made on another screen shows in the ID
    // row on return.
    makeData();
}

// The keys must run from "0" without gaps: numberOfSections answers the map's size, and the
// lookups turn each section index below it into a key. With two entries the table asks for "0" and
// "1".
void XXSettingCtrl::makeData()
{
    auto user = me();
    const std::string id = user ? std::to_string(user->ID) : "点击登录";
    char about[64];
    std::snprintf(about, sizeof about, "关于%s", "我们");
    m_dataDic = {
        {"0", {row("ID号", id, ""), row("个人资料", "", "zovuPersonSettingCtrl:")}},
        {"1", {row("清理缓存", "", kCacheSel), row(about, "", "aboutXX:")}},
    };
    // There is no table until viewDidLoad, which reloads once itself and so shows rows made
    // earlier.
    if (m_tableView)
        m_tableView->reloadData();
}

size_t XXSettingCtrl::numberOfRows(ui::UITableView&, size_t section)
{
    const auto it = m_dataDic.find(std::to_string(section));
    return it == m_dataDic.end() ? 0 : it->second.size();
}

// Counts in decimal megabytes: 1,500,000 bytes of pictures and 2,340,000 of downloads give 1.50 +
// 2.34, shown as "3.84M". Until the measure has landed, the downloads count as 0.
std::string XXSettingCtrl::cacheText() const
{
    const double megabytes = double(platform::ImageCache::shared().getSize()) / 1000 / 1000 + double(m_size) / 1000 / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%.2fM", megabytes);
    return text;
}

// A dequeued cell still carries the texts, colours and lines of its last row, so a normal pass
// sets each of them again, the empty ones included.
std::shared_ptr<ui::UITableViewCell> XXSettingCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    auto cell = std::dynamic_pointer_cast<XXSettingCell>(table.dequeueReusableCell(XXSettingCell::kReuseIdentifier));
    if (!cell)
        cell = ui::make<XXSettingCell>();
    const double W = view().bounds().width();
    cell->setFrame(ui::Rect(0, 0, W, kRowHeight));
    // Row 0 opens the section with a line along its top. The other rows pass no frame, which
    // removes the line a reused cell may have brought from a row 0.
    cell->placeLine(kTopLineTag, path.row == 0 ? std::optional(ui::Rect(0, 0, W, 0.5)) : std::nullopt, lineColour());
    // Below row 0 the line is a divider and starts 15 points in; below a later row it has the full
    // width and closes a section of two. It starts at 49.5 and so ends at the row height of 50.
    cell->placeLine(kBottomLineTag,
              path.row == 0 ? ui::Rect(15, 49.5, W - 15, 0.5) : ui::Rect(0, 49.5, W, 0.5), lineColour());

    const auto it = m_dataDic.find(std::to_string(path.section));
    // A path outside the map still gets a cell with its lines, not null.
    if (it == m_dataDic.end() || path.row >= it->second.size())
        return cell;
    const nlohmann::json& data = it->second[path.row];
    cell->leftLable().setText(data.value("LEFTTEXT", ""));
    cell->centerLable().setText("");
    const std::string image = data.value("RIGHTIMAGE", "");
    cell->rightImageView().setImage(image.empty() ? nullptr : ui::UIImage::imageNamed(image));
    // The cache row's own right text is empty in the map; its figure is worked out here, at
    // drawing time.
    if (data.value("SELNAME", "") == kCacheSel) {
        cell->rightLable().setTextColor(ui::rgb(216, 61, 255));
        cell->rightLable().setText(cacheText());
    } else {
        cell->rightLable().setTextColor(ui::rgb(51, 51, 51));
        cell->rightLable().setText(data.value("RIGHTTEXT", ""));
    }
    // Must follow the right label's text, which it reads. The ID and cache rows have a text and
    // get no arrow; the personal data and about rows have none and get one.
    cell->setAccessoryImage(cell->rightLable().text().empty() ? "jiantou" : "");
    // The labels' rules are solved again for the new texts of a reused cell.
    cell->contentView().setNeedsLayout();
    return cell;
}

void XXSettingCtrl::didSelectRow(ui::UITableView& table, ui::IndexPath path)
{
    const auto it = m_dataDic.find(std::to_string(path.section));
    // value() answers a copy of the name, so the operation may rebuild m_dataDic while it runs.
    if (it != m_dataDic.end() && path.row < it->second.size())
        runOperation(it->second[path.row].value("SELNAME", ""));
    // The selection is taken back after the operation, so the row isn't left marked on return. The
    // table may have no cell for the path by then.
    if (auto cell = table.cellForRow(path))
        cell->setSelected(false);
}

// Looks the name up in a table of member functions built on the first call. A name that isn't in
// it, the empty one included, does nothing.
void XXSettingCtrl::runOperation(const std::string& name)
{
    static const std::map<std::string, void (XXSettingCtrl::*)(), std::less<>> operations{
        {"zovuPersonSettingCtrl:", &XXSettingCtrl::zovuPersonSettingCtrl},
        {"clearCache:", &XXSettingCtrl::clearCache},
        {"aboutXX:", &XXSettingCtrl::aboutXX},
        {"zovuManageCtrl:", &XXSettingCtrl::zovuManageCtrl},
    };
    const auto it = operations.find(name);
    if (it != operations.end())
        (this->*(it->second))();
}

// A missing user and a user whose ID is 0 both count as nobody, and the tap leads to the login
// instead.
void XXSettingCtrl::zovuPersonSettingCtrl()
{
    auto user = me();
    if (!user || user->ID == 0)
        return doLogin();
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXPersonSettingCtrl>(), true);
}

void XXSettingCtrl::aboutXX()
{
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXAboutCtrl>(), true);
}

void XXSettingCtrl::zovuManageCtrl()
{
    if (auto* nav = navigationController())
        nav->pushViewController(ui::make<XXManageSettingCtrl>(), true);
}

// Clears in two stages, the picture cache and then the download folder, and reports on the main
// thread when both are done. The loading indicator stays up until then.
void XXSettingCtrl::clearCache()
{
    HUD::zovuLoadingWithMessage(*this, "清理中");
    m_size = 0;
    // Raised before any deleting starts, so a measure still walking the half-emptied folder cannot
    // put its figure over the zero.
    ++m_sizeGeneration;
    const std::filesystem::path folder = XXDownLoadManager::instance().getLocalPath();
    // The reload waits for this point because cacheText asks the picture cache for its size, which
    // is the new one only after the clearing.
    auto cleared = bind([this] {
        HUD::hideLoading(*this);
        m_tableView->reloadData();
        XXClearResultCtrl::present(*this, true, "");
    });
    platform::ImageCache::shared().clearDisk([folder, cleared] {
        // The picture cache's callback only queues the next stage, which keeps the walk through
        // the folder off the thread that calls back.
        platform::OperationQueue::background().addOperation([folder, cleared] {
            // A link inside goes as a link; nothing outside the folder is touched.
            std::error_code ignored;
            // Takes the folder itself as well as its contents. folderSizeAtPath answers 0 for a
            // folder that is missing.
            std::filesystem::remove_all(folder, ignored);
            platform::MainLoop::main().post(cleared);
        });
    });
}

void XXSettingCtrl::logoutCurrentUser()
{
    // The stack outlives the shell's change of root, so the pop below has it.
    std::shared_ptr<ui::UIViewController> nav =
        navigationController() ? navigationController()->shared_from_this() : nullptr;
    // Ending the session can take this screen off its stack, which may hold the last reference;
    // this one keeps the members usable to the end of the method.
    auto keep = shared_from_this();
    // Before makeData, so that the rows are rebuilt with nobody logged in and the ID row shows its
    // login prompt.
    NSObjectXX::logout();
    makeData();
    doLogin();
    // The session's screens end as on a forced log-out: every tab back to its
    // root (this screen with them), what lay over them closed.
    if (auto shell = VMAppShellLink::shared())
        shell->endSession();
    // Pops only if this screen is still on top. When the shell has already taken the stack to its
    // root, a second pop could remove the wrong screen.
    if (auto* stack = dynamic_cast<ui::UINavigationController*>(nav.get()))
        if (stack->topViewController() == this)
            stack->popViewController(false);
}

// Reads the entry's own status without following links, so a link, a folder or any other special
// entry answers 0.
int64_t XXSettingCtrl::fileSizeAtPath(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::exists(status))
        return 0;
    if (std::filesystem::is_regular_file(status)) {
        // The file can vanish between the status and this call; the error then makes it count as
        // 0.
        const auto bytes = std::filesystem::file_size(path, error);
        return error ? 0 : static_cast<int64_t>(bytes);
    }
    return 0;
}

// Uses nothing of the screen, so it can run on the worker. A path that is itself a link to a
// folder answers 0.
uint64_t XXSettingCtrl::folderSizeAtPath(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
        return 0;
    // Files of 300 and 200 bytes beside a link give 500. An error midway ends the walk, and what
    // was added up so far is the answer.
    uint64_t total = 0;
    // The iterator does not enter linked folders, and fileSizeAtPath counts a
    // link as nothing, so what a link points at is never measured.
    for (std::filesystem::recursive_directory_iterator it(path, std::filesystem::directory_options::skip_permission_denied,
                                                          error),
         end;
         !error && it != end; it.increment(error))
        total += static_cast<uint64_t>(fileSizeAtPath(it->path()));
    return total;
}
