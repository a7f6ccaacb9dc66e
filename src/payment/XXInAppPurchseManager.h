// The current purchase manager, one per process: the packages the recharge
// screen lists for a pay channel, App Store purchases through the payment
// queue, and the verification of every recorded receipt by the pay service,
// one request at a time, before the receipt is forgotten. A purchase's first
// verification reply goes to the screen that bought it; receipts nobody waits
// for are credited quietly, with a toast of their own once credited. Created and registered with the payment queue at
// launch, so transactions are handled with or without the recharge screen.
// Main thread only: the queue, the product request and the API layer all
// call it there.
//
// Money rides on the receipts: a transaction is finished in the store only
// once its receipt and its buyer are in the files (or, when they cannot be
// written, once a later write works or the pay service has settled it), and a receipt leaves only when the pay
// centre credited it or refused it for good. Pending receipts go one after
// the other, each with its own buyer and room, at launch, after a login, when
// the recharge screen appears and after each purchase; receipts of another
// user wait for that user's login. A round that leaves receipts behind is
// tried again later, each time a little later.
#pragma once

#include "payment/PurchaseQueueObserver.h"
#include "payment/PurchaseRecords.h"
#include "payment/XXProductItem.h"

#include "platform/CallbackScope.h"
#include "platform/storekit/SKProductsRequest.h"
#include "platform/ui/UIAlertView.h"
#include "web_api/NSObjectXX.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XXInAppPurchseManager : public PurchaseQueueObserver, public platform::SKProductsRequestDelegate {
public:
    static XXInAppPurchseManager& defaultManager();

    static constexpr const char* kNotAllowedText = "用户未授权App内购买";
    static constexpr const char* kNoProductsText = "获取产品信息失败";
    static constexpr const char* kBuyNotAllowedText = "用户没有授权购买";
    static constexpr const char* kUnknownProductText = "没有产品信息";
    static constexpr const char* kNotLoggedInText = "用户未登陆";
    static constexpr const char* kUnknownErrorText = "未知错误";
    // The store could not keep its record of the purchase: nothing was charged.
    static constexpr const char* kStoreNotWritableText = "存储空间已满或无法写入，购买未完成，未扣款";
    static constexpr const char* kListAddedText = "数据已添加";
    static constexpr const char* kGuestText = "当前为游客登录，无法恢复历史订单,请登录需要恢复订单的帐号";
    // A failed transaction that the store says its client may not make: the
    // code no other outcome uses (1 is a verified receipt).
    static constexpr int64_t kClientInvalidResult = -4;
    static constexpr const char* kNotRecordedText = PurchaseRecords::kNotRecordedText;
    // What the buying screen hears with it: paid, not credited yet.
    static constexpr int64_t kHeldResult = 0;
    static constexpr const char* kDeferredText = "购买等待批准，批准后将自动到账";
    // A paid purchase whose receipt the pay centre has not taken yet: what the
    // screen that bought it hears instead of the transport's failure.
    static constexpr const char* kPaidNotYetCreditedText = "支付已完成，您的款项是安全的，到账可能稍有延迟，稍后将自动为您充值";
    // A receipt kept from earlier (another run, or a purchase whose screen
    // has already heard) that the pay centre has now credited.
    static constexpr const char* kRecoveredCreditText = "您有一笔充值已到账";
    // What a waiting screen hears when the reply is another user's purchase
    // (its buyer logged out meanwhile): stop waiting, say nothing.
    static constexpr int64_t kOtherBuyerResult = -5;
    // A receipt rescued from a damaged file with nothing left that names its
    // buyer: each user who logs in is asked whether they bought it (the
    // order named below the text); it goes only in the name of the one who
    // says so. A guest hears kGuestText.
    static constexpr const char* kUnknownBuyerTitle = "恢复订单提示";
    static constexpr const char* kUnknownBuyerText =
        "有一笔从损坏的购买记录中找回的订单无法确认是哪个帐号购买的。若是当前帐号购买的，请选择“充值到当前帐号”；若不是，请登录购买它的帐号。";
    static constexpr const char* kNotMineButton = "不是我的";
    static constexpr const char* kClaimButton = "充值到当前帐号";
    // Posted by the login replies once they have filled the logged-in user.
    static constexpr const char* kUserLoggedInNotification = "XXUserLoggedIn";
    static constexpr std::chrono::seconds kFirstRetryDelay{5};
    static constexpr std::chrono::seconds kLongestRetryDelay{600};

    void addTransactionObserver();

    // Channel 0 App Store, 1 WeChat pay, 2 Alipay; any other does nothing.
    void liveZovuGetProductListInfo(unsigned channel, XXCodeCallback callBack);
    void setProductListData();
    void getProductListData(XXCodeCallback callBack);
    void liveWechatZovuSetInAppPurchaseProductList(XXCodeCallback callBack);
    void liveZovuSetInAppPurchaseProductList(XXCodeCallback callBack);
    std::optional<platform::SKProduct> productWithProductIdentifier(const std::string& identifier) const;
    void addOnePurchase(const std::string& productIdentifier, int64_t hallId, XXCodeCallback callback);
    // The pay service's WeChat pay order for a package price: (YES, the order
    // dictionary) or (NO, the message). The channel code is not sent.
    void liveZovuWEIXINParamWithPoint(const std::string& price, const std::string& payType, int64_t hallId,
                                      XXSuccessCallback callBack);
    // The Alipay order string: (1, the order) or (0, the message).
    void liveZovuZFBParamsWithPoint(const std::string& price, const std::string& payType, int64_t hallId,
                                    XXCodeCallback callBack);

    const std::vector<XXProductItem>& inAppPurchseList() const { return m_inAppPurchseList; }

    // The two App Store packages of a distribution channel ("QID").
    static std::vector<XXProductItem> appStorePackages(const std::string& qid);
    static std::vector<XXProductItem> wechatPackages();
    static std::vector<XXProductItem> alipayPackages();
    static int64_t purchaseHallId() { return s_hallId; }

    // The store's callbacks.
    void productsRequest(platform::SKProductsRequest& request, const platform::SKProductsResponse& response) override;
    void request(platform::SKProductsRequest& request, const platform::SKRequestError& error) override;

    void emptyUpdate() override;
    void completeTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void restoreTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void failedTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void deferredTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void recordTransaction(const platform::SKPaymentTransactionPtr& transaction);
    // Sends the next pending receipt unless one is out.
    void verifyTransactionReceipt();
    // A new round over every pending receipt (launch, login, recharge screen).
    void verifyPendingReceipts();

    const PurchaseRecords& records() const { return m_records; }
    bool isLoading() const { return m_bIsLoading; }
    // The wait before the next round of receipts left behind.
    std::chrono::milliseconds retryDelay() const { return m_retryDelay; }

    // Tests: the manager as a fresh launch makes it (files read again, nothing
    // in flight, no callback, no products).
    void reloadForTesting();

private:
    XXInAppPurchseManager();
    void callBack(int64_t code, const std::string& message) const;
    // guestWaiting: a receipt waits because the user is a guest; unclaimed:
    // the first receipt of unknown buyer this user has not yet said no to.
    std::shared_ptr<VMStoredTransactionItem> nextSendable(bool& guestWaiting,
                                                          std::shared_ptr<VMStoredTransactionItem>& unclaimed) const;
    void askForBuyer(const VMStoredTransactionItem& item, int64_t userId);
    // Takes the question away once the user it asked is no longer logged in
    // (logged out, another user or a guest logged in).
    void dropQuestionOfGoneUser();
    // buyer: the user the receipt was sent for.
    void verified(const std::string& transactionId, int64_t buyer, int64_t code, const std::string& message);
    void tellCreditsOfLoggedInUser();
    void retryLater();
    void noteLeftBehind();
    // The callback of the screen's purchase this transaction belongs to (taken off the list).
    XXCodeCallback takeAwaited(const platform::SKPaymentTransaction& transaction);

    std::vector<XXProductItem> m_inAppPurchseList;
    XXCodeCallback m_callBack;
    std::optional<std::vector<platform::SKProduct>> m_productList;
    std::shared_ptr<platform::SKProductsRequest> m_productsRequest;
    PurchaseRecords m_records;
    bool m_bIsLoading = false;
    // Receipts sent in this round and not settled: the round goes past them.
    std::set<std::string> m_triedThisRound;
    std::chrono::milliseconds m_retryDelay = kFirstRetryDelay;
    bool m_retryScheduled = false;
    // Transactions whose record could not be written: finished once a later
    // write puts it on file, or once settled.
    std::map<std::string, platform::SKPaymentTransactionPtr> m_unfinished;
    // The purchase a screen is waiting for (its payment's buyer tag and
    // product), and for each transaction of such a purchase the screen's
    // callback: its first verification reply goes there, every later one
    // (and every one of a receipt nobody waits for) is told on its own.
    struct Awaited {
        std::string product;
        std::string buyerTag;
        XXCodeCallback callback;
    };
    std::vector<Awaited> m_awaited;
    std::map<std::string, XXCodeCallback> m_askers;
    // Askers already told that their purchase's record waits in memory.
    std::set<std::string> m_toldHeld;
    // Receipts found at launch or left behind by a try that failed: their
    // credit is news to the user. One credited at its first try is not (the
    // screen that bought it, or the other manager's, says so).
    std::set<std::string> m_leftBehind;
    // Receipts whose last try in this process had no verdict (a lost or
    // refused answer): the centre may have credited them meanwhile.
    std::set<std::string> m_unanswered;
    // The question about a receipt of unknown buyer, while it is on screen:
    // one at a time, and its answer counts only for the user it asked.
    struct BuyerQuestion : ui::UIAlertViewDelegate {
        std::string transactionId;
        int64_t userId = 0;
        std::weak_ptr<ui::UIAlertView> alert;
        void alertViewClickedButtonAtIndex(ui::UIAlertView& alert, size_t index) override;
    };
    BuyerQuestion m_buyerQuestion;
    // (user, transaction) pairs where the user said the receipt is not theirs:
    // not asked again in this process.
    std::set<std::pair<int64_t, std::string>> m_notTheirs;
    // Users credited while someone else was logged in: told at their next login.
    std::set<int64_t> m_creditsToTell;
    NSObjectXX m_api;
    // Bumped by reloadForTesting so replies of an earlier life are dropped.
    uint64_t m_generation = 0;
    // Last, so it goes first. Its retries and the verdicts its sender hears
    // keep their buyers themselves (each transaction carries its own), so
    // they outlive sessions, as m_api's answers do, and end with the manager only.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};

    static int64_t s_hallId;
};
