/*
 * Shows the user's balance and a list of packages, and takes a tap on a package through one of
 * three pay channels. m_currentPayType picks the channel: refreshData loads and titles by it, and
 * didSelectRow branches on it. App Store purchases report back through purchaseBlock, while WeChat
 * and Alipay results return as notifications; the three success paths meet in refreshAccount,
 * which updates the balance and opens the result popup. Rows come from the process-wide purchase
 * manager through reloadRows.
 */
#include "payment/VMDirectRechargeCtrl.h"

#include "payment/PaymentLook.h"
#include "payment/PaymentOpeners.h"
#include "payment/XXInAppPurchseManager.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQSize.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "web_api/ServerURL.h"

#include <algorithm>
#include <chrono>

using std::chrono::milliseconds;

namespace {

constexpr const char* kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
constexpr const char* kOrderFailedText = "获取订单失败";

// One flag for the process, not per screen, so an order handed over by one screen still counts
// when another is opened. Its address also serves as the owner key of the 2 s timer that clears
// it, which lets that timer be cancelled without touching others.
bool s_alipayPending = false;

// The balance as the header shows it: nobody logged in reads 0.
std::string balanceText()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    if (!user || user->ID == 0)
        return "0";
    return std::to_string(user->userBalance());
}

platform::MainLoop& mainLoop() { return platform::MainLoop::main(); }

} // namespace

VMDirectRechargeCtrl::~VMDirectRechargeCtrl()
{
    // The observers are registered under this as their key and call into it, so they have to go
    // before the object does.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string VMDirectRechargeCtrl::alipayScheme()
{
    return "alipay" + ServerURL::infoSetting("VMAlipayPartnerId", "5173946025813647");
}

bool VMDirectRechargeCtrl::isAlipayPending() { return s_alipayPending; }

void VMDirectRechargeCtrl::resetAlipayPendingForTesting()
{
    s_alipayPending = false;
    mainLoop().cancelPrevious(&s_alipayPending);
}

// An unknown type gives an empty text rather than falling back to a channel. didSelectRow sends
// the texts for 1 and 2 as literals, so a change here has to be made there too.
std::string VMDirectRechargeCtrl::payTypeWith(unsigned payType)
{
    switch (payType) {
    case 0:
        return "apple";
    case 1:
        return "wx";
    case 2:
        return "zfb";
    default:
        return "";
    }
}

std::string VMDirectRechargeCtrl::payNameWith(unsigned payType)
{
    switch (payType) {
    case 0:
        return "苹果支付";
    case 1:
        return "微信支付";
    case 2:
        return "支付宝";
    default:
        return "支付";
    }
}

void VMDirectRechargeCtrl::viewDidLoad()
{
    BSViewController::viewDidLoad();
    if (auto* nav = dynamic_cast<BSNavigationController*>(navigationController()))
        nav->setBackImage(ui::UIImage::imageNamed("back_white"));
    setTitle("苹果支付");
    m_isFirst = true;
    m_currentPayType = 0;

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver("ALIPAY_RESULT", this, action([this](const platform::Notification& n) {
        notifAlipayResult(n);
    }));
    // Coming back from another app, such as a pay client, reloads the balance quietly, so a
    // payment whose result never arrived can still show up in the header.
    center.addObserver(kDidBecomeActive, this, action([this](const platform::Notification&) {
        refreshAccount1();
    }));
}

void VMDirectRechargeCtrl::viewWillAppear(bool animated)
{
    BSViewController::viewWillAppear(animated);
    listenForWechatResult();
    if (m_isFirst) {
        view().setBackgroundColor(ui::whiteColor());
        const auto screen = ui::mainScreenBounds();
        m_tableView = ui::make<ui::UITableView>(ui::Rect(0, 0, screen.width(), screen.height() - kBarsHeight));
        m_tableView->setBackgroundColor(ui::whiteColor());
        m_tableView->setDataSource(this);
        m_tableView->setTableDelegate(this);
        m_tableView->setTableHeaderView(makeHeader());
        // The footer's button is what opens the channel sheet, so leaving it out keeps the screen
        // on pay type 0. Either condition is enough: the stored flag set, or the user's place
        // matching the limit list. They are checked at the first showing, so a later change does
        // not add or remove the footer.
        if (!platform::UserDefaults::standard().boolForKey("IS_SHENHE") && !isLimitCity())
            m_tableView->setTableFooterView(makeFooter());
        m_tableView->setBounces(false);
        m_tableView->setAlwaysBounceVertical(false);
        m_tableView->setSeparatorStyle(0);
        m_tableView->setShowsVerticalScrollIndicator(false);
        view().addSubview(m_tableView);
        m_dataArray.clear();
        m_isFirst = false;
        reloadRows();
        refreshAccount1();
        refreshData();
        reloadRows();
    }
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void VMDirectRechargeCtrl::viewWillDisappear(bool animated)
{
    BSViewController::viewWillDisappear(animated);
    XXAlertCenter::dismissSheetsOf(*this);
}

void VMDirectRechargeCtrl::viewDidAppear(bool animated)
{
    BSViewController::viewDidAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    XXInAppPurchseManager::defaultManager().addTransactionObserver();
}

void VMDirectRechargeCtrl::reloadRows()
{
    // m_dataArray is a copy of the manager's list, and the table takes its row count and cells
    // from it. A new copy without a reload would leave shown rows standing for other packages.
    m_dataArray = XXInAppPurchseManager::defaultManager().inAppPurchseList();
    if (m_tableView)
        m_tableView->reloadData();
}

std::shared_ptr<ui::UIView> VMDirectRechargeCtrl::makeHeader()
{
    const double width = view().bounds().width();
    // The picture is scaled to the full width with its proportions kept: 750 by 400 on a 375 wide
    // screen gives 400 * 375 / 750 = 200, and a header 250 high with the bar. The lower bound of 1
    // keeps a zero-width picture from dividing by zero.
    auto picture = ui::UIImage::imageNamed("pay_bg");
    // Without the picture the header keeps the room it would take.
    const double pictureHeight = picture ? picture->size().height * width / std::max(1.0, picture->size().width) : 150;
    const double height = pictureHeight + kHeaderBarHeight;
    auto header = ui::make<ui::UIView>(ui::Rect(0, 0, width, height));
    auto image = ui::make<ui::UIImageView>(ui::Rect(0, 0, width, pictureHeight));
    image->setImage(picture);
    if (!picture)
        image->setBackgroundColor(PaymentLook::accent());
    header->addSubview(image);

    // Both labels are placed inside the picture, spaced by half the whole header's height. With no
    // picture, height is 150 + 50 = 200: the title sits at (100 - 16) / 2 = 42, the amount at 42 +
    // 16 + (100 - 34) / 2 = 91, and it ends at 125, inside the 150.
    const double titleY = (height / 2 - 16) / 2;
    image->addSubview(PaymentLook::label(ui::Rect(0, titleY, width, 16), "K点余额",
                                         Extention::pingfangMFontWithSize(16), ui::whiteColor(),
                                         platform::TextAlignment::Center));
    const double moneyY = titleY + 16 + (height / 2 - 34) / 2;
    m_moneyLabel = PaymentLook::label(ui::Rect(0, moneyY, width, 34), balanceText(),
                                      Extention::pingfangMFontWithSize(34), ui::whiteColor(),
                                      platform::TextAlignment::Center);
    image->addSubview(m_moneyLabel);

    auto bar = ui::make<ui::UIView>(ui::Rect(0, pictureHeight, width, kHeaderBarHeight));
    bar->setBackgroundColor(ui::whiteColor());
    auto choose = PaymentLook::label(ui::Rect(kMargin, 18, 200, 14), "选择金额充值",
                                     Extention::pingfangMFontWithSize(14), ui::rgb(51, 51, 51));
    choose->setBackgroundColor(ui::clearColor());
    bar->addSubview(choose);
    PaymentLook::addLine(*bar, ui::Rect(0, 49, width, 0.5), ui::rgb(229, 229, 229));
    header->addSubview(bar);
    return header;
}

std::shared_ptr<ui::UIView> VMDirectRechargeCtrl::makeFooter()
{
    const double width = view().bounds().width();
    auto footer = ui::make<ui::UIView>(ui::Rect(0, 0, width, kFooterHeight));
    auto other = ui::make<ui::UIButton>(ui::Rect(kMargin, kOtherButtonY, width - 2 * kMargin, kOtherButtonHeight));
    other->setBackgroundColor(ui::whiteColor());
    other->setCornerRadius(22);
    other->setBorderWidth(0.5);
    other->setBorderColor(PaymentLook::accent());
    other->setTitle("其他充值方式", ui::ControlStateNormal);
    other->setTitleColor(PaymentLook::accent(), ui::ControlStateNormal);
    other->titleLabel().setFont(Extention::pingfangMFontWithSize(14));
    other->addTarget(this, action([this](ui::UIControl&) {
        otherRecharge();
    }), ui::ControlEventTouchUpInside);
    footer->addSubview(other);
    return footer;
}

std::shared_ptr<ui::UIView> VMDirectRechargeCtrl::buyBtnWithMoney(const std::string& price) const
{
    auto pill = ui::make<ui::UIView>(ui::Rect(0, 0, kPillWidth, kPillHeight));
    pill->setBorderWidth(0.5);
    pill->setBorderColor(PaymentLook::accent());
    pill->setCornerRadius(12);
    // The pill only looks like a button. With interaction off the tap falls through to the row,
    // and the purchase starts in didSelectRow.
    pill->setUserInteractionEnabled(false);
    auto icon = ui::UIImage::imageNamed("hbfh");
    const ui::Size iconSize = icon ? icon->size() : ui::Size{12, 12};
    // The icon, a 4 point gap and the measured price are centred as one group. With a 12 wide icon
    // and a 20 wide price, left is (60 - 12 - 4 - 20) / 2 = 12, the price starts at 28 and ends at
    // 48, leaving 12 on the right as well.
    const double textWidth = WQSize::sizeWithFontByHeight(price, platform::Font::systemFont(14), 11).width;
    const double gap = 4;
    const double left = (kPillWidth - iconSize.width - gap - textWidth) / 2;
    auto image = ui::make<ui::UIImageView>(
        ui::Rect(left, (kPillHeight - iconSize.height) / 2, iconSize.width, iconSize.height));
    image->setImage(icon);
    pill->addSubview(image);
    auto text = PaymentLook::label(ui::Rect(left + iconSize.width + gap, (kPillHeight - 14) / 2, textWidth, 14), price,
                                   Extention::pingfangMFontWithSize(14), PaymentLook::accent());
    text->setBackgroundColor(ui::clearColor());
    pill->addSubview(text);
    return pill;
}

size_t VMDirectRechargeCtrl::numberOfRows(ui::UITableView&, size_t) { return m_dataArray.size(); }

std::shared_ptr<ui::UITableViewCell> VMDirectRechargeCtrl::cellForRow(ui::UITableView& table, ui::IndexPath path)
{
    // A new cell is made for each call and none is reused, so the subviews added below can't pile
    // up on an old one.
    auto cell = ui::make<ui::UITableViewCell>("recharge");
    cell->setBackgroundColor(ui::whiteColor());
    cell->setSelectionStyle(0);
    if (path.row >= m_dataArray.size())
        return cell;
    const auto& item = m_dataArray[path.row];
    const double width = table.bounds().width();
    auto& content = cell->contentView();
    auto icon = ui::UIImage::imageNamed("money_icon");
    const ui::Size iconSize = icon ? icon->size() : ui::Size{20, 20};
    auto image = ui::make<ui::UIImageView>(
        ui::Rect(kMargin, (kRowHeight - iconSize.height) / 2, iconSize.width, iconSize.height));
    image->setImage(icon);
    content.addSubview(image);
    content.addSubview(PaymentLook::label(ui::Rect(kMargin + iconSize.width + 12, 18, 200, 14), item.name,
                                          Extention::pingfangMFontWithSize(14), ui::rgb(51, 51, 51)));
    auto pill = buyBtnWithMoney(item.price);
    pill->setFrame(ui::Rect(width - kMargin - kPillWidth, (kRowHeight - kPillHeight) / 2, kPillWidth, kPillHeight));
    content.addSubview(pill);
    if (path.row + 1 == m_dataArray.size())
        PaymentLook::addLine(content, ui::Rect(0, 49.5, width, 0.5), ui::rgb(229, 229, 229));
    return cell;
}

// Asks the manager for the current channel's packages and retitles the screen without waiting for
// the answer. Success is code 0 here, unlike the balance and purchase calls, where it is 1. On
// failure the rows stay as they were and the message is shown as a toast.
void VMDirectRechargeCtrl::refreshData()
{
    if (m_currentPayType == 0)
        HUD::zovuLoadingWithMessage(*this, "正在加载IAP信息");
    XXInAppPurchseManager::defaultManager().liveZovuGetProductListInfo(
        m_currentPayType, bind([this](int64_t code, const std::string& message) {
            // Hidden whatever the channel, though the loading sign was shown just for type 0; that
            // keeps the sign from staying when the channel changed while waiting.
            HUD::hideLoading(*this);
            if (code != 0)
                HUD::zovuToast(*this, message);
            else
                reloadRows();
        }));
    setTitle(payNameWith(m_currentPayType));
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->updateNavigationBar();
}

void VMDirectRechargeCtrl::showMoney()
{
    if (m_moneyLabel)
        m_moneyLabel->setText(balanceText());
}

// The quiet reload: no loading sign, and no toast on failure, where the old balance simply stays.
// The callback takes no amount; showMoney reads it from the current user item.
void VMDirectRechargeCtrl::refreshAccount1()
{
    m_api.getTotalAccount(bind([this](int64_t code, const std::string&) {
        if (code == 1)
            showMoney();
    }));
}

// Runs after a successful payment. The result popup opens whatever code the balance call returns,
// since the payment itself has gone through; a failed call just leaves the old amount in the
// header.
void VMDirectRechargeCtrl::refreshAccount()
{
    HUD::zovuLoadingWithMessage(*this, "");
    m_api.getTotalAccount(bind([this](int64_t code, const std::string&) {
        HUD::hideLoading(*this);
        XXClearResultOpener::present(*this, true, "rechargeSuc_");
        if (code == 1)
            showMoney();
    }));
}

void VMDirectRechargeCtrl::otherRecharge()
{
    XXAlertCenter::zovuRechargeAlertWithTarget(
        action([this](ui::UIButton& button) {
            doSelectRechargeType(button);
        }),
        action([this](ui::UIGestureRecognizer& tap) {
            Dismiss(tap);
        }),
        static_cast<int>(m_currentPayType), this);
}

void VMDirectRechargeCtrl::doSelectRechargeType(ui::UIButton& button)
{
    // The button's tag is the pay type itself, so the sheet's tags have to follow payTypeWith: 0,
    // 1 or 2. With another value the purchase switch in didSelectRow does nothing.
    m_currentPayType = static_cast<unsigned>(button.tag());
    refreshData();
    if (auto* panel = button.superview())
        if (auto* mask = panel->superview())
            mask->removeFromSuperview();
}

void VMDirectRechargeCtrl::Dismiss(ui::UIGestureRecognizer& tap)
{
    if (auto* mask = tap.view())
        mask->removeFromSuperview();
}

// Looks for a piece of the "|"-separated list inside the user's location text; one match is
// enough. It is a plain substring test, so a piece "AB" matches a location "xABy". With either
// text empty the answer is false, so an unknown place is not limited.
bool VMDirectRechargeCtrl::isLimitCity() const
{
    const std::string list = platform::UserDefaults::standard().stringForKey("LIMITCITY");
    const std::string location = VMWebClientManager::defaultWebClient().locationInfo();
    if (list.empty() || location.empty())
        return false;
    size_t at = 0;
    // For "A|B" the pieces run from 0 to 1 and from 2 to 3, then at becomes 4 and the loop ends.
    // at may equal the length, as after "A|", where substr gives an empty piece; beyond the length
    // substr would throw.
    while (at <= list.size()) {
        size_t bar = list.find('|', at);
        if (bar == std::string::npos)
            bar = list.size();
        // An empty piece (a trailing or doubled "|") would match every place.
        const std::string piece = list.substr(at, bar - at);
        if (!piece.empty() && location.find(piece) != std::string::npos)
            return true;
        at = bar + 1;
    }
    return false;
}

// The outcome handler for App Store purchases, made anew for each one. The loading sign is hidden
// before the code is looked at, since the ignored outcome ends the wait too.
XXCodeCallback VMDirectRechargeCtrl::purchaseBlock()
{
    return bind([this](int64_t code, const std::string& message) {
        HUD::hideLoading(*this);
        // Another user's purchase (its buyer logged out): nothing for this user.
        if (code == XXInAppPurchseManager::kOtherBuyerResult)
            return;
        // -202: the pay service had credited this receipt already (the older
        // service got it first, or an answer was lost): a success all the same.
        if (code == 1 || code == -202)
            refreshAccount();
        else
            HUD::zovuToast(*this, message);
    });
}

void VMDirectRechargeCtrl::buyFromAppStore(const XXProductItem& item)
{
    HUD::zovuLoadingWithMessage(*this, "");
    auto& manager = XXInAppPurchseManager::defaultManager();
    if (platform::UserDefaults::standard().boolForKey("IS_SHENHE")) {
        manager.addOnePurchase(item.identifier, m_hallId, purchaseBlock());
        return;
    }
    // Copies for the callback: item is a reference that may be gone when the answer comes, and the
    // hall id stays the one at the tap, even if setHall_id is called meanwhile.
    const std::string identifier = item.identifier;
    const int64_t hallId = m_hallId;
    m_api.getAppInPurchaseDayTotal(bind([this, identifier, hallId](int64_t code, const std::string& message) {
        // Code 1 lets the purchase start, and the loading sign stays up until purchaseBlock hides
        // it. Any other code stops here with the message, and no purchase is made.
        if (code == 1) {
            XXInAppPurchseManager::defaultManager().addOnePurchase(identifier, hallId, purchaseBlock());
            return;
        }
        HUD::hideLoading(*this);
        HUD::zovuToast(*this, message);
    }));
}

void VMDirectRechargeCtrl::didSelectRow(ui::UITableView&, ui::IndexPath path)
{
    if (path.row >= m_dataArray.size())
        return;
    const XXProductItem item = m_dataArray[path.row];
    auto& manager = XXInAppPurchseManager::defaultManager();
    switch (m_currentPayType) {
    case 0:
        buyFromAppStore(item);
        break;
    case 1:
        HUD::zovuLoadingWithMessage(*this, "");
        manager.liveZovuWEIXINParamWithPoint(item.price, "wx", m_hallId,
                                             bind([this](bool success, const nlohmann::json& data) {
                                                 HUD::hideLoading(*this);
                                                 if (success)
                                                     OnGetWeixinOderDic(data);
                                                 else
                                                     HUD::zovuToast(*this, VMNSNULLCategory::stringValue(data));
                                             }));
        break;
    case 2:
        HUD::zovuLoadingWithMessage(*this, "");
        manager.liveZovuZFBParamsWithPoint(item.price, "zfb", m_hallId,
                                           bind([this](int64_t code, const std::string& data) {
                                               HUD::hideLoading(*this);
                                               // An accepted order without its string is nothing Alipay could pay.
                                               if (code == 1 && !data.empty())
                                                   submitZFBOrder(data);
                                               else
                                                   HUD::zovuToast(*this, code == 1 ? std::string(kOrderFailedText) : data);
                                           }));
        break;
    default:
        break;
    }
}

void VMDirectRechargeCtrl::OnGetWeixinOderDic(const nlohmann::json& order)
{
    if (!order.is_object() || order.empty()) {
        HUD::zovuToast(*this, kOrderFailedText);
        // Back to the opener, unless the user has already gone elsewhere.
        mainLoop().postDelayed(milliseconds(kOrderFailedBackDelayMs), bind([this] {
            auto* nav = navigationController();
            if (nav && nav->topViewController() == this)
                doBack();
        }), this, "goBack");
        return;
    }
    auto& sdk = platform::OutsideSdk::shared();
    if (!sdk.isWXAppInstalled()) {
        auto alert = std::make_shared<ui::UIAlertView>("提示", "未检测到微信客户端,是否现在安装", nullptr, "",
                                                       std::vector<std::string>{"暂不安装", "马上安装"});
        alert->show();
        return;
    }
    auto text = [&](const char* key) {
        auto it = order.find(key);
        return it == order.end() ? std::string() : VMNSNULLCategory::stringValue(*it);
    };
    platform::OutsideSdk::PayReq request;
    request.partnerId = text("partnerid");
    request.prepayId = text("prepayid");
    request.package = text("package");
    request.nonceStr = text("noncestr");
    auto stamp = order.find("timestamp");
    // timeStamp holds 32 bits unsigned, while the value is read as 64 bits; a missing key gives 0.
    // Seconds since 1970 fit until 2106, but a stamp in milliseconds would be cut.
    request.timeStamp =
        static_cast<uint32_t>(stamp == order.end() ? 0 : VMNSNULLCategory::longLongValue(*stamp));
    request.sign = text("sign");
    // The order's signature and nonce stay out of the log.
    VLOG_INFO("partid=%s\nprepayid=%s\nnoncestr=***\ntimestamp=%ld\npackage=%s\nsign=***",
              request.partnerId.c_str(), request.prepayId.c_str(), static_cast<long>(request.timeStamp),
              request.package.c_str());
    // Nothing is awaited here: the outcome comes later as the "weixinResponse" notification that
    // listenForWechatResult listens for.
    sdk.sendReq(request);
}

void VMDirectRechargeCtrl::weixinResponse(const platform::Notification& notification)
{
    postWechatResult(bind([this](int64_t errCode) { showWechatResult(errCode); }), notification);
}

void VMDirectRechargeCtrl::listenForWechatResult()
{
    // The WeChat result may come on the library's thread: only a call bound
    // through the screen crosses (it never holds the screen), and the work
    // runs on the main loop. Bound at each showing, as a screen shown again
    // binds anew; the one bound at the showing before is dropped with its
    // observer, so an uncovered screen hears a result once.
    auto showWechat = platform::BoundCall<void(int64_t)>(bind([this](int64_t errCode) { showWechatResult(errCode); }));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, "weixinResponse");
    center.addObserver("weixinResponse", this,
                       [showWechat](const platform::Notification& n) { postWechatResult(showWechat, n); });
}

void VMDirectRechargeCtrl::postWechatResult(platform::BoundCall<void(int64_t)> show,
                                            const platform::Notification& notification)
{
    // Any thread: only the code and the bound call cross to the main loop.
    const int64_t errCode = VMNSNULLCategory::longLongValue(
        notification.userInfo.is_object() && notification.userInfo.contains("errCode")
            ? notification.userInfo["errCode"]
            : nlohmann::json());
    // Session-free as a wrapper only: show keeps the screen's rule.
    mainLoop().postDelayed(milliseconds(kWechatResultDelayMs),
                           platform::sessionFree([show = std::move(show), errCode] { show(errCode); }));
}

// Code 0 is success and -2 the user's own cancelling, as WeChat's library defines them; other
// codes read as failed. Success alone goes on to refreshAccount.
void VMDirectRechargeCtrl::showWechatResult(int64_t errCode)
{
    if (errCode == 0) {
        HUD::zovuToast(*this, "支付成功");
        refreshAccount();
    } else if (errCode == -2) {
        HUD::zovuToast(*this, "您取消了订单");
    } else {
        HUD::zovuToast(*this, "支付失败");
    }
}

// Hands a signed order to the Alipay client. The callback captures no screen, as the result may
// come after this one has closed; it posts ALIPAY_RESULT, which viewDidLoad subscribed to, and the
// path goes on through notifAlipayResult, alipayResultDic and dealAlipayResult.
void VMDirectRechargeCtrl::submitZFBOrder(const std::string& order)
{
    // The order string is signed by the service; its size says enough.
    VLOG_INFO("%s [Line %d] order of %zu bytes", __func__, __LINE__, order.size());
    auto& sdk = platform::OutsideSdk::shared();
    if (s_alipayPending && !sdk.canOpenURL("alipay"))
        return;
    sdk.payOrder(order, alipayScheme(), [](const nlohmann::json& result) {
        VLOG_INFO("reslut = resultStatus %s", VMNSNULLCategory::stringValue(result.value("resultStatus", nlohmann::json())).c_str());
        platform::NotificationCenter::defaultCenter().post("ALIPAY_RESULT", {}, result);
        s_alipayPending = false;
        // The result has come, so the timer has nothing left to clear; left running it could end
        // the pending time of the next order early.
        mainLoop().cancelPrevious(&s_alipayPending);
    });
    s_alipayPending = true;
    // The hand-off is taken as over after 2 s even when no result came back.
    mainLoop().cancelPrevious(&s_alipayPending);
    // Session-free: the hand-off is the app's, not a user's, and a log-out
    // within it must not leave the next user's Alipay shut.
    mainLoop().postDelayed(milliseconds(kAlipayPendingMs), platform::sessionFree([] { s_alipayPending = false; }),
                           &s_alipayPending, "alipayPending");
}

void VMDirectRechargeCtrl::notifAlipayResult(const platform::Notification& notification)
{
    VLOG_INFO("%s [Line %d] ALIPAY_RESULT", __func__, __LINE__);
    alipayResultDic(notification.userInfo);
}

void VMDirectRechargeCtrl::alipayResultDic(const nlohmann::json& result)
{
    dealAlipayResult(AlipayResult::initWithDict(result));
}

// Takes the parsed result; an empty optional is ignored. A status outside the four below, such as
// 8000, shows nothing and leaves the balance as it is until the next refresh.
void VMDirectRechargeCtrl::dealAlipayResult(const std::optional<AlipayResult>& result)
{
    if (!result)
        return;
    switch (result->statusCode) {
    case 9000: {
        refreshAccount();
        // The toast waits 1 s, so that it follows the loading sign refreshAccount has just put up
        // instead of coming at the same moment.
        mainLoop().postDelayed(milliseconds(kAlipaySuccessToastDelayMs),
                               bind([this] { HUD::zovuToast(*this, "支付成功"); }));
        break;
    }
    case 6001:
        HUD::zovuToast(*this, "您中途取消了订单");
        break;
    case 6002:
        HUD::zovuToast(*this, "网络连接出错");
        break;
    case 4000:
        HUD::zovuToast(*this, "订单支付失败");
        break;
    default:
        break;
    }
}
