// The current purchase manager as the recharge screen and the store meet it:
// the package lists by channel, the App Store product list and its failures,
// a purchase through the queue to a verified receipt, what a verification
// reply does to the recorded item, the failed transactions, one verification
// at a time, and the guest who cannot recover an order.
#include "PaymentFixture.h"

#include "payment/ReceiptFiles.h"
#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/ToastCenter.h"

#include <openssl/evp.h>

#include <cstdio>

using namespace payment_test;
using platform::SKPaymentTransactionState;

namespace {

class XXPurchase : public PaymentTest {
protected:
    XXInAppPurchseManager& manager() { return XXInAppPurchseManager::defaultManager(); }

    // The App Store list loaded and the manager observing the queue.
    void loadProducts()
    {
        manager().addTransactionObserver();
        manager().getProductListData(heard.block());
        drain();
        ASSERT_EQ(heard.calls.back(), std::make_pair(int64_t(0), std::string()));
        heard.calls.clear();
    }

    // Bought through the queue: the payment, then the store's purchased update.
    void buy(const std::string& transactionId, int64_t hallId)
    {
        manager().addOnePurchase(kPackage, hallId, heard.block());
        deliver(SKPaymentTransactionState::Purchased, kPackage, transactionId);
    }

    size_t pendingInFile() const
    {
        auto list = ReceiptFiles::localTransactionList();
        return list ? list->size() : 0;
    }

    Heard heard;
};

} // namespace

TEST_F(XXPurchase, PackagesByChannel)
{
    struct Row {
        const char* qid;
        const char* first;
        const char* second;
    };
    const Row rows[] = {
        {"0", "com.brisel.InAppPurchase.one", "com.brisel.InAppPurchase.two"},
        {"10010", "com.velmora.live1.one", "com.velmora.live1.two"},
        {"10086", "com.velmora.live2.one", "com.velmora.live2.two"},
        {"10011", "com.velmora.live3.one1", "com.velmora.live3.two1"},
        {"10087", "com.brisel.InAppPurchase.one", "com.brisel.InAppPurchase.two"},  // another channel
        {"", "com.brisel.InAppPurchase.one", "com.brisel.InAppPurchase.two"},       // none at all
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.qid);
        const std::vector<XXProductItem> expected = {{row.first, "8400", "6"}, {row.second, "16800", "12"}};
        EXPECT_EQ(XXInAppPurchseManager::appStorePackages(row.qid), expected);
    }

    // WeChat pay and Alipay lists answer at once through the stored block.
    manager().liveZovuGetProductListInfo(1, heard.block());
    const std::vector<XXProductItem> wechat = {{kPackage, "12000", "6"},
                                               {kPackage, "200000", "100"},
                                               {kPackage, "1000000", "500"},
                                               {kPackage, "6000000", "3000"}};
    EXPECT_EQ(manager().inAppPurchseList(), wechat);
    manager().liveZovuGetProductListInfo(2, heard.block());
    ASSERT_EQ(manager().inAppPurchseList().size(), 5u);
    EXPECT_EQ(manager().inAppPurchseList()[4], XXProductItem(kPackage, "20000000", "10000"));
    EXPECT_EQ(heard.calls, (std::vector<std::pair<int64_t, std::string>>{{0, "数据已添加"}, {0, "数据已添加"}}));
    // An unknown channel neither stores nor calls its block.
    Heard other;
    manager().liveZovuGetProductListInfo(3, other.block());
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(manager().inAppPurchseList().size(), 5u);
    // Channel 0 puts the App Store packages back.
    manager().liveZovuGetProductListInfo(0, heard.block());
    EXPECT_EQ(manager().inAppPurchseList(), XXInAppPurchseManager::appStorePackages(""));
}

TEST_F(XXPurchase, ProductListAndPurchaseRefusals)
{
    auto& store = platform::StoreFront::shared();
    // Purchases before any products are known, and with nobody logged in.
    manager().addOnePurchase(kPackage, 0, heard.block());
    EXPECT_EQ(heard.calls.back(), std::make_pair(int64_t(-2), std::string("没有产品信息")));

    // A device that may not pay: the refusal, then the list as it stands.
    store.setCanMakePayments(false);
    manager().getProductListData(heard.block());
    EXPECT_EQ(store.requestCount(), 0u);
    ASSERT_GE(heard.calls.size(), 3u);
    EXPECT_EQ(heard.calls[1], std::make_pair(int64_t(-1), std::string("用户未授权App内购买")));
    EXPECT_EQ(heard.calls[2], std::make_pair(int64_t(0), std::string()));
    manager().addOnePurchase(kPackage, 0, heard.block());
    EXPECT_EQ(heard.calls.back(), std::make_pair(int64_t(-1), std::string("用户没有授权购买")));
    store.setCanMakePayments(true);

    // The store knows none of the packages; each ask sends again.
    heard.calls.clear();
    store.setProducts({});
    manager().getProductListData(heard.block());
    drain();
    store.setRequestOutcome(platform::StoreFront::RequestOutcome::Failure);
    manager().getProductListData(heard.block());
    drain();
    EXPECT_EQ(store.requestCount(), 2u);
    EXPECT_EQ(heard.calls, (std::vector<std::pair<int64_t, std::string>>{{-1, "获取产品信息失败"},
                                                                          {-1, "获取产品信息失败"}}));

    // Once products came, the list answers at once without a new request.
    store.setRequestOutcome(platform::StoreFront::RequestOutcome::Catalogue);
    store.setProducts({{kPackage, "8400", 6, "zh_CN"}});
    heard.calls.clear();
    manager().getProductListData(heard.block());
    drain();
    manager().getProductListData(heard.block());
    EXPECT_EQ(store.requestCount(), 3u);
    EXPECT_EQ(heard.calls, (std::vector<std::pair<int64_t, std::string>>{{0, ""}, {0, ""}}));
    EXPECT_TRUE(manager().productWithProductIdentifier(kPackage));
    EXPECT_FALSE(manager().productWithProductIdentifier("com.brisel.InAppPurchase.two"));

    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    manager().addOnePurchase(kPackage, 0, heard.block());
    EXPECT_EQ(heard.calls.back(), std::make_pair(int64_t(-3), std::string("用户未登陆")));
    EXPECT_TRUE(platform::SKPaymentQueue::defaultQueue().addedPayments().empty());
}

TEST_F(XXPurchase, AReceiptReachesThePayCentreWithItsRoom)
{
    loadProducts();
    // Held, so the file is read before the answer can have come.
    m_peer.hold("POST", "/paycenter/applepay.html");
    buy("1000000000000042", 42);
    ASSERT_EQ(platform::SKPaymentQueue::defaultQueue().addedPayments().size(), 1u);
    // Recorded and archived before its verification answers; finished once on disk.
    EXPECT_EQ(pendingInFile(), 1u);
    m_peer.release("POST", "/paycenter/applepay.html");
    ASSERT_TRUE(pump([&] { return platform::SKPaymentQueue::defaultQueue().finishedTransactions().size() == 1; }));
    ASSERT_TRUE(pump([&] { return !heard.calls.empty(); }));
    EXPECT_EQ(heard.calls[0], std::make_pair(int64_t(1), std::string("充值成功")));
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_EQ(m_world->balance(m_user->ID), peers::ServiceWorld::kStartBalance + 8400);

    auto sent = requestsTo("/paycenter/applepay.html");
    ASSERT_EQ(sent.size(), 1u);
    const auto receipt = platform::SKPaymentTransaction::receiptFor(kPackage, "1000000000000042");
    // Base64 by OpenSSL, its "=" padding cut: the form the pay centre takes.
    std::string expected(4 * ((receipt.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), receipt.data(), static_cast<int>(receipt.size()));
    while (!expected.empty() && expected.back() == '=')
        expected.pop_back();
    EXPECT_EQ(sent[0].param("receipt"), expected);
    EXPECT_EQ(sent[0].param("hall_id"), "42");
    EXPECT_EQ(sent[0].param("clientid"), "160");
    EXPECT_EQ(sent[0].param("paytype"), "apple");
    EXPECT_EQ(sent[0].param("user_id"), "1001");
    EXPECT_EQ(sent[0].param("transaction_id"), "1000000000000042");

    // Outside a room no hall id goes with it.
    heard.calls.clear();
    buy("1000000000000043", 0);
    ASSERT_TRUE(pump([&] { return !heard.calls.empty(); }));
    sent = requestsTo("/paycenter/applepay.html");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].params.count("hall_id"), 0u);
}

TEST_F(XXPurchase, VerificationRepliesEndOrKeepTheItem)
{
    struct Row {
        int code;
        bool removed;  // why it matters
    };
    const Row rows[] = {
        {1, true},     // accepted
        {-202, true},  // already handled by the service
        {-203, true},  // a receipt the service will never take
        {-1, false},   // anything else is tried again later
        {0, false},
    };
    loadProducts();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        m_peer.route("POST", "/paycenter/applepay.html",
                     peers::jsonReply({{"code", row.code}, {"msg", "reply " + std::to_string(row.code)}}));
        // Each row from an empty file: an item kept by the row before would go
        // right after this row's answer.
        VMUitily::defaultUitily().deleteFileAtDocmuent("path_tansactionList");
        manager().reloadForTesting();
        loadProducts();
        heard.calls.clear();
        buy("T" + std::to_string(++n), 0);
        ASSERT_TRUE(pump([&] { return !heard.calls.empty(); }));
        // A receipt kept for a later try is a payment made: the buyer reads
        // that it is safe, not the pay centre's passing trouble.
        const std::string told = row.removed ? "reply " + std::to_string(row.code)
                                             : XXInAppPurchseManager::kPaidNotYetCreditedText;
        EXPECT_EQ(heard.calls[0], std::make_pair(int64_t(row.code), told));
        EXPECT_EQ(pendingInFile(), row.removed ? 0u : 1u);
        EXPECT_FALSE(manager().isLoading());
    }

    // The kept item survives a restart, with its four keys as plistutil reads
    // them: the file is a list of records, each item's record a keyed archive.
    manager().reloadForTesting();
    ASSERT_EQ(manager().records().count(), 1u);
    const auto bytes = platform::files::read(platform::AppHome::documents() / "path_tansactionList");
    ASSERT_TRUE(bytes);
    const auto replay = platform::records::replay(*bytes);
    EXPECT_TRUE(replay.intact);
    ASSERT_EQ(replay.records.size(), 1u);
    const auto file = platform::AppHome::documents() / "pending.plist";
    ASSERT_TRUE(platform::files::writeAtomic(file, std::span<const uint8_t>(replay.records.begin()->second)));
    const std::string xml = (platform::AppHome::documents() / "pending.xml").string();
    ASSERT_EQ(std::system(("plistutil -i '" + file.string() + "' -o '" + xml + "' -f xml").c_str()), 0);
    std::string text;
    if (FILE* f = std::fopen(xml.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, got);
        std::fclose(f);
    }
    for (const char* key : {"paymentTransaction", "transactionID", "userID", "productIdentifier"})
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
    EXPECT_EQ(text.find("<key>hallID</key>"), std::string::npos);
    EXPECT_NE(text.find("<data>"), std::string::npos) << "the receipt is data";
    EXPECT_NE(text.find("XXInAppPurchaseTransactionItem"), std::string::npos);
}

TEST_F(XXPurchase, FailedTransactions)
{
    struct Row {
        int32_t error;
        int64_t code;
        const char* text;
    };
    const Row rows[] = {
        {platform::SKErrorPaymentCancelled, 2, "用户取消交易"},
        // Kept apart from 1, a verified receipt, on which the screen shows success.
        {platform::SKErrorClientInvalid, -4, "客户端不允许此操作"},
        {platform::SKErrorPaymentInvalid, 3, "交易非法"},
        {platform::SKErrorPaymentNotAllowed, 4, "用户不允许内购"},
        {platform::SKErrorUnknown, -1, "未知错误"},
        {17, -1, "未知错误"},
    };
    EXPECT_EQ(platform::SKErrorPaymentCancelled, 2);
    EXPECT_EQ(platform::SKErrorClientInvalid, 1);
    EXPECT_EQ(platform::SKErrorPaymentInvalid, 3);
    EXPECT_EQ(platform::SKErrorPaymentNotAllowed, 4);
    EXPECT_EQ(XXInAppPurchseManager::kClientInvalidResult, -4);
    loadProducts();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        heard.calls.clear();
        deliver(SKPaymentTransactionState::Failed, kPackage, "F" + std::to_string(row.error), row.error);
        EXPECT_EQ(heard.calls, (std::vector<std::pair<int64_t, std::string>>{{row.code, row.text}}));
    }
    EXPECT_EQ(platform::SKPaymentQueue::defaultQueue().finishedTransactions().size(), std::size(rows));
    EXPECT_EQ(pendingInFile(), 0u);

    // An empty update, purchasing and deferred ones, and a purchase without
    // identifier. A deferred one ends the wait on the screen and says why.
    heard.calls.clear();
    platform::SKPaymentQueue::defaultQueue().deliverTransactions({});
    drain();
    deliver(SKPaymentTransactionState::Purchasing, kPackage, std::nullopt);
    deliver(SKPaymentTransactionState::Deferred, kPackage, std::nullopt);
    deliver(SKPaymentTransactionState::Purchased, kPackage, std::nullopt);
    EXPECT_EQ(heard.calls, (std::vector<std::pair<int64_t, std::string>>{
                               {-1, "未知错误"}, {0, XXInAppPurchseManager::kDeferredText}}));
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_TRUE(requestsTo("/paycenter/applepay.html").empty());
}

TEST_F(XXPurchase, OneVerificationAtATime)
{
    loadProducts();
    m_peer.hold("POST", "/paycenter/applepay.html");
    buy("T1", 0);
    // A second purchase while the first is verified: recorded, archived, waiting.
    buy("T2", 0);
    EXPECT_EQ(pendingInFile(), 2u);
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(5)));
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(requestsTo("/paycenter/applepay.html").size(), 1u) << "one request in flight";
    m_peer.release("POST", "/paycenter/applepay.html");

    // Each answer sends the next: no further purchase is needed.
    ASSERT_TRUE(pump([&] { return heard.calls.size() == 2 && !manager().isLoading(); }));
    auto sent = requestsTo("/paycenter/applepay.html");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].param("transaction_id"), "T1");
    EXPECT_EQ(sent[1].param("transaction_id"), "T2");
    EXPECT_EQ(heard.calls[0].first, 1);
    EXPECT_EQ(heard.calls[1].first, 1);
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_EQ(m_world->balance(m_user->ID), peers::ServiceWorld::kStartBalance + 2 * 8400);

    // A restored transaction is verified on its own as well; no screen asked
    // for it, so the purchases' callback hears nothing of it.
    deliver(SKPaymentTransactionState::Restored, kPackage, "T3");
    ASSERT_TRUE(pump([&] { return requestsTo("/paycenter/applepay.html").size() == 3 && !manager().isLoading(); }));
    EXPECT_EQ(heard.calls.size(), 2u);
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_EQ(m_world->balance(m_user->ID), peers::ServiceWorld::kStartBalance + 3 * 8400);
}

TEST_F(XXPurchase, AGuestCannotRecoverAnOrderWithoutBuyer)
{
    manager().addTransactionObserver();
    m_user->isGuest = true;
    // The product has no recorded buyer on this device.
    deliver(SKPaymentTransactionState::Restored, kPackage, "R1");
    EXPECT_EQ(ui::ToastCenter::defaultCenter().history().back(),
              "当前为游客登录，无法恢复历史订单,请登录需要恢复订单的帐号");
    EXPECT_FALSE(manager().isLoading());
    EXPECT_EQ(pendingInFile(), 1u);

    // Another user bought it here last: it waits for that user, since the pay
    // centre takes this user's token for another user's as a forced log-out;
    // at that user's login it goes in that user's name.
    m_peer.route("POST", "/paycenter/applepay.html", peers::jsonReply({{"code", 1}, {"msg", "充值成功"}}));
    VMUitily::defaultUitily().deleteFileAtDocmuent("path_tansactionList");
    ReceiptFiles::recodeProductAtDocuments(kPackage, "2002");
    manager().reloadForTesting();
    manager().addTransactionObserver();
    m_user->isGuest = false;
    deliver(SKPaymentTransactionState::Restored, kPackage, "R2");
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(requestsTo("/paycenter/applepay.html").empty());
    logIn(2002);
    manager().verifyPendingReceipts();
    ASSERT_TRUE(pump([&] { return !requestsTo("/paycenter/applepay.html").empty(); }));
    EXPECT_EQ(requestsTo("/paycenter/applepay.html")[0].param("user_id"), "2002");
}
