// The older purchase manager, one per process: its fixed recharge tiers, the
// App Store products of those tiers, and above all the payment queue's
// transactions, each recorded with its buyer and room and submitted to the
// older pay service one at a time until the service settles it (refusals are
// retried and counted; the sixth puts the order number on the pasteboard for
// the user to quote). It also sends the tier queries and the orders of the
// other pay channels and routes all replies to its one delegate. Observes the
// queue beside the current manager when the Info dictionary has no
// "IS_BRISEL". Main thread only; its retries are main-loop delayed calls.
#pragma once

#include "model/VMInAppPurchaseProductItem.h"
#include "payment/PurchaseQueueObserver.h"
#include "payment/PurchaseRecords.h"
#include "payment/VMInAppPurchaseWebClientDelegate.h"

#include "foundation/VMFormRequest.h"
#include "platform/CallbackScope.h"
#include "platform/storekit/SKProductsRequest.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMInAppPurchaseManager : public PurchaseQueueObserver, public platform::SKProductsRequestDelegate {
public:
    static VMInAppPurchaseManager& defaultManager();

    static constexpr std::chrono::seconds kRetryDelay{5};
    static constexpr std::chrono::seconds kOfflineDelay{30};
    static constexpr std::chrono::seconds kLoginTimeOut{180};
    static constexpr int32_t kRefusalsBeforeGivingUp = 6;
    static constexpr const char* kTierListKey = "请求可以充值的档次列表";
    static constexpr const char* kBusyText = "服务器忙，请稍后尝试！";
    static constexpr const char* kGuestTitle = "恢复订单提示";
    static constexpr const char* kGuestText = "当前为游客登录，无法恢复历史订单,请登录需要恢复订单的帐号";
    static constexpr int64_t kOrderAlertTag = 1000;
    static constexpr const char* kNotRecordedText = PurchaseRecords::kNotRecordedText;
    // What its file keys add to the transaction id, so that its record and the
    // current manager's record of one transaction are kept side by side.
    static constexpr const char* kOwnKeySuffix = ":VM";

    std::shared_ptr<VMInAppPurchaseWebClientDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<VMInAppPurchaseWebClientDelegate> delegate) { m_delegate = std::move(delegate); }
    int64_t agentID = 0;
    int64_t roomID = 0;
    // The edition in which the App Store is no pay channel ("isCrack").
    bool isCrack() const { return m_isCrack; }

    void addTransactionObserver();
    void restoreTransactionObserver();
    void updateTimeOut();
    void submitTransactionReceipt();
    void submitReceiptData(const std::vector<uint8_t>& receipt, const std::string& transactionID, int64_t userID,
                           int64_t hallID, const std::string& theproductIdentifier);

    void productsRequest(platform::SKProductsRequest& request, const platform::SKProductsResponse& response) override;
    void recordTransaction(const platform::SKPaymentTransactionPtr& transaction);
    void emptyUpdate() override;
    void completeTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void restoreTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void failedTransaction(const platform::SKPaymentTransactionPtr& transaction) override;
    void provideContent(const platform::SKPaymentTransactionPtr& transaction);

    // -100 tiers given at once, -1 asked, 1 payments not allowed, 2 no tiers,
    // 1001 no network.
    int32_t getProductListInfo();
    // Type 0 the App Store tiers, 5 two tiers, 1 to 4 and 6 the plain tiers;
    // any other -1 with nothing changed.
    int32_t getProductListInfoWithType(int32_t type);
    // 1 payments not allowed, 2 unknown product, 3 nobody logged in, -1 bought.
    int32_t addOnePurchase(const std::string& productIdentifier);
    std::optional<platform::SKProduct> productWithProductIdentifier(const std::string& identifier) const;
    std::optional<VMInAppPurchaseProductItem> productWithProductIdentifierEXT(const std::string& identifier) const;
    std::optional<VMInAppPurchaseProductItem> productItemWithProIdentifier(const std::string& identifier) const;
    const std::vector<VMInAppPurchaseProductItem>& inAppPurchaseProductList() const { return m_inAppPurchaseProductList; }

    void handleSubmitRecharge(const std::string& reply);
    void requestFinished(const std::shared_ptr<VMFormRequest>& request);
    void requestFailed(const std::shared_ptr<VMFormRequest>& request);
    // Removes the first entry holding that very request; its key, or nothing.
    static std::optional<std::string> removeDictionary(std::map<std::string, std::shared_ptr<VMFormRequest>>& dictionary,
                                                       const VMFormRequest* object);

    // --- Tier queries, pay types and channel orders ---------------------------
    nlohmann::json payArrayList() const;
    nlohmann::json getPayTypeList(int32_t type) const;
    std::vector<std::string> getPayTypeNameList(int32_t type) const;
    nlohmann::json getVIPPayTypeList(int32_t type) const;
    std::optional<std::string> getPayTypeName(int32_t index) const;
    std::optional<nlohmann::json> getPayType(int32_t index) const;
    // 1001 no network, -1 asked.
    int32_t getCanRechargeProductList();
    // 1 asked (or already asking), 1001 no network.
    int32_t getCanRechargeWithProductID(const std::string& productId);
    void getEpayOrderNumber(int64_t userId, const std::string& money, int64_t agentId, int64_t roomId);
    void getWeiXinOrderNumber(int64_t userId, const std::string& money, int64_t agentId, int64_t roomId);
    void getPPOrderWithNumber(int64_t userId, const std::string& money, int64_t agentId, int64_t roomId);
    void vipWeixinWithDict(const platform::HttpFields& fields);
    void hanelGetRechargeList(const std::shared_ptr<VMFormRequest>& request, bool result);
    void handleGetCanRechargeRequest(const std::shared_ptr<VMFormRequest>& request, bool result);
    void handleOderRequest(const std::shared_ptr<VMFormRequest>& request);
    void handleWeiXinOderRequest(const std::shared_ptr<VMFormRequest>& request);
    void handlePPOderRequest(const std::shared_ptr<VMFormRequest>& request);
    void handleWebRechargeWithData(const std::shared_ptr<VMFormRequest>& request);

    // The older pay service's addresses and keys (settings of the deployment).
    static std::string receiptAddress();
    static std::string payServiceAddress(const std::string& path);
    static std::string receiptSignKey();
    static std::string orderSignKey();
    static std::string ppOrderKey();
    // The tier tables: "A" (plain), "B" (App Store) and "C" (two of A).
    static std::vector<VMInAppPurchaseProductItem> tierTable(char table);

    const PurchaseRecords& records() const { return m_records; }
    bool isLoading() const { return m_islLoading; }
    const std::map<std::string, int32_t>& failList() const { return m_failList; }
    const std::map<std::string, std::shared_ptr<VMFormRequest>>& getCanRechargeRequestList() const
    {
        return m_getCanRechargeRequestList;
    }

    // Tests: the manager as a fresh launch makes it, in the given edition.
    void reloadForTesting(bool isCrack);

private:
    VMInAppPurchaseManager();
    void start(const std::shared_ptr<VMFormRequest>& request);
    std::shared_ptr<VMFormRequest> post(const std::string& url, platform::HttpFields fields);
    void sendOrder(const char* path, const char* payWord, const std::string& key, bool pp, int64_t userId,
                   const std::string& money, int64_t agentId, int64_t roomId);
    void retryLater(std::chrono::milliseconds delay);
    // A reply (finished) or failure whose address names no channel, by its form.
    void routeByForm(const std::shared_ptr<VMFormRequest>& request, bool finished);
    void settle(const std::string& transactionId);
    void receiptRequestFailed();
    void orderNumberAlert(const std::string& transactionId, const std::string& reason);
    std::shared_ptr<VMStoredTransactionItem> nextSendable() const;
    std::vector<VMInAppPurchaseProductItem> tiersOf(const nlohmann::json& identifiers) const;
    int32_t askForProducts(bool logIdentifiers);

    std::vector<VMInAppPurchaseProductItem> m_inAppPurchaseProductList;
    std::weak_ptr<VMInAppPurchaseWebClientDelegate> m_delegate;
    std::optional<std::vector<platform::SKProduct>> m_productList;
    std::shared_ptr<platform::SKProductsRequest> m_productsRequest;
    PurchaseRecords m_records;
    std::map<std::string, int32_t> m_failList;
    bool m_islLoading = false;
    std::string m_sendingTransaction;  // of the receipt request in flight
    // Transactions whose record could not be written: finished once a later
    // write puts it on file, or once settled.
    std::map<std::string, platform::SKPaymentTransactionPtr> m_unfinished;
    std::map<std::string, std::shared_ptr<VMFormRequest>> m_getCanRechargeRequestList;
    bool m_isCrack = false;
    // Last, so it goes first. It binds the answers of its requests and its
    // retries; the retries keep their buyers themselves (each transaction
    // carries its own), so they outlive sessions: the money road hears every
    // end, whatever became of the session. A reload drops what was bound before.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
