// The recharge screen as a user meets it: opened from a me page or from a
// room, its footer and channel sheet, an App Store package bought, WeChat pay
// and Alipay orders handed to their libraries and their results, with the
// demo world's pay centre answering.
#include "ScreenFixture.h"

#include "payment/VMDirectRechargeCtrl.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "platform/UserSession.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/ProgressHUD.h"
#include "support/LogCapture.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include <atomic>
#include <filesystem>
#include <thread>

using namespace payment_test;
using std::chrono::milliseconds;

namespace {

class RechargeScreen : public ScreenTest {
protected:
    std::shared_ptr<VMDirectRechargeCtrl> open(int64_t hallId = 0)
    {
        auto screen = ui::make<VMDirectRechargeCtrl>();
        screen->setHall_id(hallId);
        push(screen);
        // The silent balance refresh of the first appearance.
        // The silent balance refresh of the first appearance answers.
        const std::string balance = std::to_string(m_world->balance(m_user->ID));
        EXPECT_TRUE(pump([&] { return moneyText(*screen) == balance; }));
        return screen;
    }

    void tapRow(VMDirectRechargeCtrl& screen, size_t row)
    {
        auto cell = screen.tableView()->cellForRow({0, row});
        ASSERT_TRUE(cell) << "row " << row << " not on screen";
        ui::UIEvents::tapView(*cell);
    }

    // Switches channel through the sheet as a user would.
    void choose(VMDirectRechargeCtrl& screen, const std::string& title)
    {
        ASSERT_TRUE(findText(screen.view(), "其他充值方式"));
        ui::UIEvents::tapView(*findText(screen.view(), "其他充值方式"));
        advance(milliseconds(600));
        auto* button = findText(*window().subviews().back(), title);
        ASSERT_TRUE(button) << title;
        ui::UIEvents::tapView(*button);
        drain();
    }

};

} // namespace

TEST_F(RechargeScreen, LayoutAndSnapshot)
{
    auto screen = open();
    EXPECT_EQ(screen->title(), "苹果支付");
    EXPECT_EQ(moneyText(*screen), std::to_string(peers::ServiceWorld::kStartBalance));
    auto* table = screen->tableView();
    ASSERT_EQ(table->numberOfRows(0), 2u);
    // The header: the 160-high picture and the 50-high bar under it.
    const double top = 160 + 50;
    EXPECT_EQ(table->rectForRow({0, 0}), ui::Rect(0, top, 375, 50));
    EXPECT_EQ(table->rectForRow({0, 1}), ui::Rect(0, top + 50, 375, 50));
    // The price pill, 16 in from the right and centred on its row.
    auto cell = table->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    const std::string tree = ui::dumpTree(*cell);
    EXPECT_NE(tree.find("UIView frame=(299,13,60,24)"), std::string::npos) << tree;
    // The footer button under the rows.
    auto* other = findText(screen->view(), "其他充值方式");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->frame(), ui::Rect(16, 122, 375 - 32, 45));
    EXPECT_EQ(other->superview()->frame().y(), top + 100);
    snapshot("recharge-apple");
}

TEST_F(RechargeScreen, FooterOnlyWhereOtherChannelsAreOffered)
{
    struct Case {
        const char* why;
        bool shenhe;
        const char* limitCity;
        const char* location;
        bool footer;
    } cases[] = {
        {"store review: the App Store only", true, "", "", false},
        {"a limited city found in the carrier reply", false, "北京|深圳", "广东省深圳市 电信", false},
        {"no list and no location yet: offered", false, "", "", true},
        {"a list but no location yet", false, "深圳", "", true},
        {"a trailing bar is no empty city matching everywhere", false, "北京|", "广东省广州市 联通", true},
        {"doubled bars neither", false, "||上海", "广东省广州市 联通", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        platform::UserDefaults::standard().set("IS_SHENHE", c.shenhe);
        platform::UserDefaults::standard().set("LIMITCITY", c.limitCity);
        VMWebClientManager::defaultWebClient().setLocationInfo(c.location);
        auto screen = open();
        EXPECT_EQ(screen->tableView()->tableFooterView() != nullptr, c.footer);
        EXPECT_EQ(screen->isLimitCity(), std::string(c.location).find("深圳") != std::string::npos);
        nav().popToRootViewController(false);
        drain();
    }
}

TEST_F(RechargeScreen, ChannelTitlesCodesAndTheSheet)
{
    const struct {
        unsigned type;
        const char* code;
        const char* title;
    } table[] = {{0, "apple", "苹果支付"}, {1, "wx", "微信支付"}, {2, "zfb", "支付宝"}, {3, "", "支付"}, {99, "", "支付"}};
    for (const auto& row : table) {
        EXPECT_EQ(VMDirectRechargeCtrl::payTypeWith(row.type), row.code);
        EXPECT_EQ(VMDirectRechargeCtrl::payNameWith(row.type), row.title);
    }

    auto screen = open();
    // The sheet offers the two channels other than the current one.
    const size_t windowViews = window().subviews().size();
    ui::UIEvents::tapView(*findText(screen->view(), "其他充值方式"));
    advance(milliseconds(600));
    ASSERT_EQ(window().subviews().size(), windowViews + 1);
    auto sheet = window().subviews().back();
    EXPECT_EQ(texts(*sheet), (std::vector<std::string>{"支付宝支付", "微信支付"}));
    // A tap on the mask closes it and changes nothing.
    ui::UIEvents::tap(window(), ui::Point{187, 100});
    drain();
    EXPECT_EQ(window().subviews().size(), windowViews);
    EXPECT_EQ(screen->currentPayType(), 0u);
    EXPECT_EQ(screen->title(), "苹果支付");
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 2u);

    choose(*screen, "微信支付");
    EXPECT_EQ(window().subviews().size(), windowViews);
    EXPECT_EQ(screen->currentPayType(), 1u);
    EXPECT_EQ(screen->title(), "微信支付");
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 4u);
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible()) << "WeChat pay shows no loading text";
    ui::UIEvents::tapView(*findText(screen->view(), "其他充值方式"));
    advance(milliseconds(600));
    EXPECT_EQ(texts(*window().subviews().back()), (std::vector<std::string>{"苹果支付", "支付宝支付"}));
    ui::UIEvents::tapView(*findText(*window().subviews().back(), "支付宝支付"));
    drain();
    EXPECT_EQ(screen->title(), "支付宝");
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 5u);
    // The bar shows the new title too.
    EXPECT_TRUE(findText(nav().navigationBar(), "支付宝"));
    EXPECT_FALSE(findText(nav().navigationBar(), "苹果支付"));
    snapshot("recharge-alipay");
}

TEST_F(RechargeScreen, AppStoreRowAsksTheDayTotalThenBuys)
{
    auto& store = platform::StoreFront::shared();
    auto screen = open(80001);
    // The day total refuses: a toast, nothing bought.
    m_world->scriptDayTotal(0, "今日充值已达上限");
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !ui::ProgressHUD::shared().isVisible(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"今日充值已达上限"});
    EXPECT_TRUE(platform::SKPaymentQueue::defaultQueue().addedPayments().empty());

    // Allowed: bought, verified with the room's id, the popup and the new balance.
    const std::string product = XXInAppPurchseManager::defaultManager().inAppPurchseList().at(0).identifier;
    m_world->scriptDayTotal(1, "");
    store.setAutomaticPurchases(true);
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !m_popups.empty(); }));
    ASSERT_EQ(m_popups.size(), 1u);
    EXPECT_TRUE(m_popups[0].bSuc);
    EXPECT_EQ(m_popups[0].image, "rechargeSuc_");
    pump([] { return false; }, milliseconds(50));
    // Credited exactly once: the balance grew by the one package bought.
    const int64_t expected = peers::ServiceWorld::kStartBalance + peers::ServiceWorld::productCredit(product);
    EXPECT_EQ(m_world->balance(m_user->ID), expected);
    EXPECT_EQ(moneyText(*screen), std::to_string(expected));
    auto verified = requestsTo("/paycenter/applepay.html");
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].param("hall_id"), "80001");
}

TEST_F(RechargeScreen, ADeferredPurchaseSaysItAwaitsApprovalAndLeavesTheScreenUsable)
{
    auto& store = platform::StoreFront::shared();
    const std::string product = XXInAppPurchseManager::defaultManager().inAppPurchseList().at(0).identifier;
    auto screen = open();
    store.setAutomaticPurchases(true);
    store.setPurchaseOutcome(platform::StoreFront::PurchaseOutcome::Deferred);
    tapRow(*screen, 0);
    // The indicator that blocks every touch goes; the user reads why nothing came yet.
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    EXPECT_EQ(toasts().back(), XXInAppPurchseManager::kDeferredText);
    EXPECT_TRUE(requestsTo("/paycenter/applepay.html").empty());

    // Approved later: bought, credited once, the popup.
    store.approveDeferred();
    ASSERT_TRUE(pump([&] { return !m_popups.empty(); }));
    pump([] { return false; }, milliseconds(50));
    const int64_t expected = peers::ServiceWorld::kStartBalance + peers::ServiceWorld::productCredit(product);
    EXPECT_EQ(m_world->balance(m_user->ID), expected);
    EXPECT_EQ(moneyText(*screen), std::to_string(expected));
}

TEST_F(RechargeScreen, AReceiptTheServiceHadCreditedAlreadyEndsAsASuccess)
{
    auto& store = platform::StoreFront::shared();
    const std::string product = XXInAppPurchseManager::defaultManager().inAppPurchseList().at(0).identifier;
    auto screen = open();
    // The next purchase's transaction, credited before its receipt arrives (as
    // when the older service took it first).
    const std::string next = std::to_string(std::stoull(store.nextTransactionIdentifier()) + 1);
    ASSERT_TRUE(m_world->creditTransaction(next, m_user->ID, peers::ServiceWorld::productCredit(product)));
    store.setAutomaticPurchases(true);
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !m_popups.empty() || !toasts().empty(); }));
    ASSERT_EQ(m_popups.size(), 1u);
    EXPECT_TRUE(m_popups[0].bSuc);
    EXPECT_TRUE(toasts().empty());
    pump([] { return false; }, milliseconds(50));
    const int64_t expected = peers::ServiceWorld::kStartBalance + peers::ServiceWorld::productCredit(product);
    EXPECT_EQ(m_world->balance(m_user->ID), expected);
    EXPECT_EQ(moneyText(*screen), std::to_string(expected));
    EXPECT_EQ(requestsTo("/paycenter/applepay.html").back().param("transaction_id"), next);
}

TEST_F(RechargeScreen, AnAcceptedAlipayOrderWithoutItsStringIsNotHandedToAlipay)
{
    m_peer.route("POST", "/paycenter/alipay.html", peers::jsonReply({{"code", 1}, {"msg", ""}, {"data", ""}}));
    auto screen = open();
    choose(*screen, "支付宝支付");
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts().back(), "获取订单失败");
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    pump([] { return false; }, milliseconds(50));
    EXPECT_TRUE(platform::OutsideSdk::shared().alipayOrders().empty());
}

TEST_F(RechargeScreen, OrdersCarryTheRoomOnlyFromARoom)
{
    platform::OutsideSdk::shared().setWXAppInstalled(true);
    platform::OutsideSdk::shared().setAlipayResult(nlohmann::json{{"resultStatus", "6001"}, {"result", ""}, {"memo", ""}});
    for (int64_t hall : {int64_t(0), int64_t(80001)}) {
        SCOPED_TRACE(hall);
        auto screen = open(hall);
        choose(*screen, "微信支付");
        tapRow(*screen, 0);
        ASSERT_TRUE(pump([&] { return !platform::OutsideSdk::shared().sentPayRequests().empty(); }));
        choose(*screen, "支付宝支付");
        tapRow(*screen, 0);
        ASSERT_TRUE(pump([&] { return !platform::OutsideSdk::shared().alipayOrders().empty(); }));
        auto wechat = requestsTo("/paycenter/wechat.html").back();
        auto alipay = requestsTo("/paycenter/alipay.html").back();
        EXPECT_EQ(wechat.param("pay_type"), "wechat");
        EXPECT_EQ(wechat.param("money"), "6");
        EXPECT_EQ(alipay.param("paytype"), "zfb");
        EXPECT_EQ(alipay.param("point"), "6");
        for (const auto* order : {&wechat, &alipay}) {
            EXPECT_EQ(order->param("pid"), "160");
            EXPECT_EQ(order->param("user_id"), "1001");
            EXPECT_FALSE(order->param("reg_mac").empty());
            if (hall == 0)
                EXPECT_EQ(order->params.count("hall_id"), 0u);
            else
                EXPECT_EQ(order->param("hall_id"), "80001");
        }
        platform::OutsideSdk::shared().reset();
        platform::OutsideSdk::shared().setWXAppInstalled(true);
        platform::OutsideSdk::shared().setAlipayResult(
            nlohmann::json{{"resultStatus", "6001"}, {"result", ""}, {"memo", ""}});
        VMDirectRechargeCtrl::resetAlipayPendingForTesting();
        nav().popToRootViewController(false);
        drain();
    }
}

TEST_F(RechargeScreen, WechatPayRequestAndResults)
{
    auto& sdk = platform::OutsideSdk::shared();
    auto screen = open();
    choose(*screen, "微信支付");

    // Not installed: the alert, nothing handed over.
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !ui::UIAlertView::visibleAlerts().empty(); }));
    auto alert = ui::UIAlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "未检测到微信客户端,是否现在安装");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"暂不安装", "马上安装"}));
    ui::UIEvents::answerAlert(1);
    EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
    EXPECT_TRUE(sdk.sentPayRequests().empty());

    // Installed: the pay request is the peer's order.
    sdk.setWXAppInstalled(true);
    tapRow(*screen, 1);
    ASSERT_TRUE(pump([&] { return !sdk.sentPayRequests().empty(); }));
    const auto request = sdk.sentPayRequests().back();
    ASSERT_EQ(requestsTo("/paycenter/wechat.html").size(), 2u);
    EXPECT_EQ(requestsTo("/paycenter/wechat.html").back().param("money"), "100");
    EXPECT_EQ(request.partnerId, "1900000109");
    EXPECT_EQ(request.package, "Sign=WXPay");
    EXPECT_EQ(request.prepayId.rfind("wx1001", 0), 0u);
    EXPECT_GT(request.timeStamp, 1767225600u);
    EXPECT_EQ(request.prepayId, "wx1001" + std::to_string(request.timeStamp));
    EXPECT_EQ(request.nonceStr, peers::md5Hex(request.prepayId).substr(0, 16));
    EXPECT_EQ(request.sign, peers::md5Hex("1900000109" + request.prepayId + request.nonceStr
                                          + std::to_string(request.timeStamp)
                                          + std::string(peers::ServiceWorld::kPayReceiptKey).substr(1)));

    // The results, each read 0.5 s after it came, from any thread.
    const struct {
        int errCode;
        const char* toast;
        bool popup;
    } results[] = {{0, "支付成功", true}, {-2, "您取消了订单", false}, {5, "支付失败", false}};
    for (const auto& r : results) {
        SCOPED_TRACE(r.errCode);
        ui::ToastCenter::defaultCenter().reset();
        m_popups.clear();
        std::thread library([code = r.errCode] {
            platform::NotificationCenter::defaultCenter().post("weixinResponse", {},
                                                               nlohmann::json{{"errCode", std::to_string(code)}});
        });
        library.join();
        drain();
        advance(milliseconds(490));
        EXPECT_EQ(ui::ToastCenter::defaultCenter().currentText(), "");
        advance(milliseconds(10));
        EXPECT_EQ(ui::ToastCenter::defaultCenter().currentText(), r.toast);
        if (r.popup)
            ASSERT_TRUE(pump([&] { return !m_popups.empty(); }));
        else
            pump([] { return false; }, milliseconds(50));
        EXPECT_EQ(m_popups.size(), r.popup ? 1u : 0u);
    }
}

// Nothing on Linux pays an Alipay order: the package tapped under the other
// methods ends in a line the user reads, not in silence.
TEST_F(RechargeScreen, AnAlipayOrderNoPayerTakesSaysSoAtTheTap)
{
    auto& sdk = platform::OutsideSdk::shared();
    auto screen = open();
    choose(*screen, "支付宝支付");
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return sdk.alipayOrders().size() == 1; }));
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"订单支付失败"});
    EXPECT_FALSE(ui::ProgressHUD::shared().isVisible());
    EXPECT_FALSE(VMDirectRechargeCtrl::isAlipayPending());
}

// The hand-off is the app's, not the user's: a log-out while it is pending
// still clears it at its time, so it does not shut out the next user's
// Alipay orders.
TEST_F(RechargeScreen, ALogOutDuringTheAlipayHandOffStillEndsIt)
{
    auto& sdk = platform::OutsideSdk::shared();
    sdk.holdAlipayOrders(true);
    auto screen = open();
    choose(*screen, "支付宝支付");
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return sdk.alipayOrders().size() == 1; }));
    EXPECT_TRUE(VMDirectRechargeCtrl::isAlipayPending());
    platform::UserSession::end();
    advance(milliseconds(2000));
    EXPECT_FALSE(VMDirectRechargeCtrl::isAlipayPending());
}

TEST_F(RechargeScreen, AlipayResultsAndThePendingOrder)
{
    auto& sdk = platform::OutsideSdk::shared();
    // The orders wait for the answers this case gives.
    sdk.holdAlipayOrders(true);
    auto screen = open();
    choose(*screen, "支付宝支付");

    // A refused order (over the single-order limit): one toast, no hand-off.
    tapRow(*screen, 4);
    ASSERT_TRUE(pump([&] { return !requestsTo("/paycenter/alipay.html").empty() && !ui::ProgressHUD::shared().isVisible(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"单笔金额超过限额"});
    EXPECT_TRUE(sdk.alipayOrders().empty());

    // An accepted order is handed over with the return scheme; a second
    // while it is pending is dropped unless "alipay" can be opened.
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return sdk.alipayOrders().size() == 1; }));
    EXPECT_NE(sdk.alipayOrders()[0].find("total_fee=\"6\""), std::string::npos);
    EXPECT_TRUE(VMDirectRechargeCtrl::isAlipayPending());
    EXPECT_EQ(VMDirectRechargeCtrl::alipayScheme(), "alipay5173946025813647");
    tapRow(*screen, 1);
    ASSERT_TRUE(pump([&] { return requestsTo("/paycenter/alipay.html").size() == 3; }));
    pump([] { return false; }, milliseconds(50));
    EXPECT_EQ(sdk.alipayOrders().size(), 1u);
    sdk.setCanOpenURL("alipay", true);
    tapRow(*screen, 1);
    ASSERT_TRUE(pump([&] { return sdk.alipayOrders().size() == 2; }));
    // The hand-off's own completion clears the flag.
    ASSERT_TRUE(sdk.alipayAnswers({{"resultStatus", "6001"}, {"result", ""}, {"memo", "用户中途取消"}}));
    drain();
    EXPECT_EQ(ui::ToastCenter::defaultCenter().currentText(), "您中途取消了订单");
    // Any hand-off's completion clears it, though the second order is still out.
    EXPECT_FALSE(VMDirectRechargeCtrl::isAlipayPending());
    sdk.alipayAnswers({{"resultStatus", "6002"}});
    drain();
    EXPECT_FALSE(VMDirectRechargeCtrl::isAlipayPending());
    sdk.setCanOpenURL("alipay", false);
    // Without an answer the flag clears 2.0 s after the hand-off.
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return sdk.alipayOrders().size() == 3; }));
    advance(milliseconds(1990));
    EXPECT_TRUE(VMDirectRechargeCtrl::isAlipayPending());
    advance(milliseconds(10));
    EXPECT_FALSE(VMDirectRechargeCtrl::isAlipayPending());

    // The results as the notification brings them.
    const struct {
        const char* status;
        const char* toast;
    } results[] = {{"6002", "网络连接出错"}, {"4000", "订单支付失败"}, {"8000", nullptr}};
    for (const auto& r : results) {
        SCOPED_TRACE(r.status);
        ui::ToastCenter::defaultCenter().reset();
        platform::NotificationCenter::defaultCenter().post("ALIPAY_RESULT", {},
                                                           nlohmann::json{{"resultStatus", r.status}});
        advance(milliseconds(1100));
        EXPECT_EQ(ui::ToastCenter::defaultCenter().history(),
                  r.toast ? std::vector<std::string>{r.toast} : std::vector<std::string>{});
    }
    // 9000: the popup at once, "支付成功" 1.0 s later.
    ui::ToastCenter::defaultCenter().reset();
    m_popups.clear();
    platform::NotificationCenter::defaultCenter().post("ALIPAY_RESULT", {},
                                                       nlohmann::json{{"resultStatus", "9000"}, {"memo", ""}});
    ASSERT_TRUE(pump([&] { return !m_popups.empty(); }));
    EXPECT_EQ(ui::ToastCenter::defaultCenter().currentText(), "");
    advance(milliseconds(1000));
    EXPECT_EQ(ui::ToastCenter::defaultCenter().currentText(), "支付成功");
}

TEST_F(RechargeScreen, BalanceWithoutAUserAndOnReturnFromThePayApp)
{
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    test_support::LogCapture log;
    auto screen = ui::make<VMDirectRechargeCtrl>();
    push(screen);
    // The logged-out balance request must be answered before the log-in: a
    // late "log in again" reply would log the new user out.
    ASSERT_TRUE(pump([&] { return log.contains("请求完成"); }));
    EXPECT_EQ(moneyText(*screen), "0");

    // Back from the pay application, the balance is read again silently.
    m_user = logIn(peers::ServiceWorld::kAccountId);
    const size_t before = requestsTo("/userinfo/getuserinfo/virtual.html").size();
    ui::UIApplication::sharedApplication().resignActive();
    ui::UIApplication::sharedApplication().becomeActive();
    ASSERT_TRUE(pump([&] { return moneyText(*screen) != "0"; }));
    EXPECT_EQ(requestsTo("/userinfo/getuserinfo/virtual.html").size(), before + 1);
    EXPECT_EQ(moneyText(*screen), std::to_string(peers::ServiceWorld::kStartBalance));
    EXPECT_TRUE(m_popups.empty());
}

// ---- What the user is told while a paid purchase waits for its credit ----------

TEST_F(RechargeScreen, APaidPurchaseNotYetCreditedSaysThePaymentIsSafe)
{
    auto screen = open();
    const int64_t before = m_world->balance(m_user->ID);
    m_peer.fail("POST", "/paycenter/applepay.html", peers::HttpPeerFailure::ServerError);
    platform::StoreFront::shared().setAutomaticPurchases(true);
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    // Paid, not lost: never the transport's "connection failed".
    EXPECT_EQ(toasts(), std::vector<std::string>{XXInAppPurchseManager::kPaidNotYetCreditedText});
    EXPECT_TRUE(m_popups.empty());

    // Credited on the retry, and told so on its own.
    m_peer.fail("POST", "/paycenter/applepay.html", peers::HttpPeerFailure::None);
    advance(XXInAppPurchseManager::kFirstRetryDelay);
    ASSERT_TRUE(pump([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts()[1], XXInAppPurchseManager::kRecoveredCreditText);
    EXPECT_GT(m_world->balance(m_user->ID), before);
}

TEST_F(RechargeScreen, AFullDiskDuringAPurchaseSaysThePaymentIsSafe)
{
    auto screen = open();
    const int64_t before = m_world->balance(m_user->ID);
    m_peer.fail("POST", "/paycenter/applepay.html", peers::HttpPeerFailure::ServerError);
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, "path_tansactionList");
    platform::StoreFront::shared().setAutomaticPurchases(true);
    tapRow(*screen, 0);
    ASSERT_TRUE(pump([&] { return !toasts().empty() && !XXInAppPurchseManager::defaultManager().isLoading(); }));
    pump([&] { return toasts().size() > 1; }, milliseconds(100));
    EXPECT_EQ(toasts(), std::vector<std::string>{
                            "支付已完成，您的款项是安全的。手机存储空间不足，购买记录暂时无法保存，空间释放后或下次启动时将自动为您充值"});
    EXPECT_TRUE(m_popups.empty());

    // Space again: written, credited on the retry, and told so on its own.
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
    m_peer.fail("POST", "/paycenter/applepay.html", peers::HttpPeerFailure::None);
    advance(XXInAppPurchseManager::kFirstRetryDelay);
    ASSERT_TRUE(pump([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts()[1], XXInAppPurchseManager::kRecoveredCreditText);
    const std::string product = XXInAppPurchseManager::defaultManager().inAppPurchseList().at(0).identifier;
    EXPECT_EQ(m_world->balance(m_user->ID), before + peers::ServiceWorld::productCredit(product));
}

TEST_F(RechargeScreen, AReceiptLeftFromEarlierIsRetriedWithoutWordsOnThisScreen)
{
    struct Row {
        const char* why;
        // How the pay centre answers the receipt left from earlier, by its try (0 first).
        peers::HttpPeerReply (*answer)(int attempt, const peers::HttpPeerReply& centre);
        // The toasts the user sees in all.
        std::vector<std::string> toasts;
    };
    const Row rows[] = {
        // Busy at every try: retried quietly, not toasted at each retry after
        // the screen's own purchase succeeded.
        {"busy", [](int, const peers::HttpPeerReply&) { return peers::jsonReply({{"code", 0}, {"msg", "系统繁忙"}}); },
         {}},
        // Credited at the first try with the answer lost twice on its way: the
        // third try's "already processed" is no purchase of this screen, whose
        // popup speaks of its own purchase only. It is the earlier receipt's
        // credit arriving, and the user never heard of it (both answers were
        // lost): told once, as any credit of a receipt left behind is.
        {"already processed",
         [](int attempt, const peers::HttpPeerReply& centre) {
             return attempt < 2 ? peers::HttpPeerReply::text("gateway lost it", "text/plain", 502) : centre;
         },
         {XXInAppPurchseManager::kRecoveredCreditText}},
    };
    peers::HttpPeer::Handler centre;
    for (auto& route : peers::serviceRoutes(m_world))
        if (route.path == "/paycenter/applepay.html")
            centre = route.handler;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto attempts = std::make_shared<std::atomic<int>>(0);
        const std::string earlier = std::string("E-") + row.why;
        m_peer.route("POST", "/paycenter/applepay.html", [=](const peers::HttpPeerRequest& r) {
            auto reply = centre(r);
            return r.param("transaction_id") == earlier ? row.answer((*attempts)++, reply) : reply;
        });
        XXInAppPurchseManager::defaultManager().addTransactionObserver();
        deliver(platform::SKPaymentTransactionState::Purchased, kPackage, earlier);
        ASSERT_TRUE(pump([&] { return *attempts >= 1 && !XXInAppPurchseManager::defaultManager().isLoading(); }));

        auto screen = open();
        ASSERT_TRUE(pump([&] { return *attempts >= 2 && !XXInAppPurchseManager::defaultManager().isLoading(); }));
        platform::StoreFront::shared().setAutomaticPurchases(true);
        tapRow(*screen, 0);
        ASSERT_TRUE(pump([&] { return !m_popups.empty(); }));
        advance(XXInAppPurchseManager::kLongestRetryDelay);
        ASSERT_TRUE(pump([&] { return *attempts >= 3 && !XXInAppPurchseManager::defaultManager().isLoading(); }));
        pump([&] { return m_popups.size() > 1; }, milliseconds(300));
        ASSERT_EQ(m_popups.size(), 1u);
        EXPECT_TRUE(m_popups[0].bSuc);
        EXPECT_EQ(toasts(), row.toasts);

        nav().popViewController(false);
        drain();
        m_popups.clear();
        ui::ToastCenter::defaultCenter().reset();
        platform::StoreFront::shared().setAutomaticPurchases(false);
        XXInAppPurchseManager::defaultManager().reloadForTesting();
        VMUitily::defaultUitily().deleteFileAtDocmuent("path_tansactionList");
    }
}

// The success popup has no text of its own: its picture carries the message.
// Shipped as a white card with a green disc only, it told the buyer nothing.
TEST(RechargeSuccessPicture, CarriesItsWords)
{
    const auto picture =
        platform::Image::readPng(std::filesystem::path(VELMORA_RESOURCES_DIR) / "images" / "rechargeSuc_.png");
    ASSERT_TRUE(picture);
    // The words are dark grey on the white card: neither white nor the
    // tick's green.
    size_t inked = 0;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            const auto p = picture->pixel(x, y);
            inked += p.a > 200 && p.r < 140 && p.g < 140 && p.b < 140;
        }
    EXPECT_GT(inked, 200u) << "no words on the recharge result's picture";
}
