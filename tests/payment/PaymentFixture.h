// The purchase managers against the demo world's pay services: one loopback
// peer serving every route, the API host and the older services pointed at
// it, the demo account logged in, the store stand-in reset with both tiers'
// products in its catalogue, the purchase files removed and both managers
// as a fresh launch makes them. Neither manager observes the queue unless a
// case registers it. The main loop runs on the virtual clock.
#pragma once

#include "payment/VMInAppPurchaseManager.h"
#include "payment/XXInAppPurchseManager.h"

#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class VMCurrentUserItem;

namespace payment_test {

using peers::md5Hex;

// What the older manager's delegate heard, one line an event.
struct RecordingDelegate : VMInAppPurchaseWebClientDelegate {
    std::vector<std::string> events;
    std::optional<std::vector<VMInAppPurchaseProductItem>> products;
    void OnEffectiveProducts(const std::optional<std::vector<VMInAppPurchaseProductItem>>& p) override;
    void OnFailedTransactionResult(const std::optional<std::string>& id, int32_t result) override;
    void OnSucTransaction(const std::string& id) override;
    void OnFailedTransactionResultReasonContent(const std::optional<std::string>& id, int32_t result,
                                                const std::optional<std::string>& reason) override;
    void OnResultCanRechangeWithProduct(bool allowed, const std::string& reason, const std::string& id) override;
    void OnGetOderDic(const std::vector<uint8_t>& d) override;
    void OnGetWeixinOderDic(const std::vector<uint8_t>& d) override;
    void OnPPOderDic(const std::vector<uint8_t>& d) override;
    void onWebData(const std::vector<uint8_t>& d) override;
};

// What a stored code callback heard, in order.
struct Heard {
    std::vector<std::pair<int64_t, std::string>> calls;
    // The test's own record, heard whoever is logged in.
    XXCodeCallback block()
    {
        return platform::sessionFree([this](int64_t code, const std::string& message) { calls.emplace_back(code, message); });
    }
};

class PaymentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the main loop until pred holds (real-time bound for the peer's replies).
    static bool pump(const std::function<bool()>& pred,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Moves the virtual clock on, running what falls due.
    static void advance(std::chrono::milliseconds ms);
    // Posted work only (queue updates, product answers), once the store's
    // own thread is done with what it was asked.
    static void drain();

    std::shared_ptr<VMCurrentUserItem> logIn(int64_t id);
    std::vector<peers::HttpPeerRequest> requestsTo(const std::string& path) const;
    // Cuts the receipts file right after its last receipt: whatever follows
    // (the rest of its entry, an archive's index) is lost.
    static void cutAfterLastReceipt();
    // The demo world's own handler of a pay route, for a case to wrap.
    peers::HttpPeer::Handler serviceRoute(const std::string& path) const;
    // One store update with a transaction of that state.
    static void deliver(platform::SKPaymentTransactionState state, const std::string& product,
                        std::optional<std::string> transactionId, int32_t errorCode = 0);

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_peer;
    std::shared_ptr<VMCurrentUserItem> m_user;

public:
    static constexpr const char* kPackage = "com.brisel.InAppPurchase.one";
    static constexpr const char* kTier = "com.Velmora.InAppPurchase.oneExt";
};

// Purchases made with the current manager as a user makes them, and the pay
// centre's credits noted as it answers them (on the peer's thread).
class CurrentPurchaseTest : public PaymentTest {
protected:
    static constexpr const char* kPayCentre = "/paycenter/applepay.html";
    static XXInAppPurchseManager& current() { return XXInAppPurchseManager::defaultManager(); }
    // Two users who buy: the service's own account and another.
    static constexpr int64_t kBuyerA = peers::ServiceWorld::kAccountId;
    static constexpr int64_t kBuyerB = 2002;
    // The App Store list loaded and the manager observing the queue, as at launch.
    void launch();
    void buy(const std::string& transactionId, int64_t hallId = 0);
    // As the process ends and starts again: the store and both managers read their files.
    void relaunch();
    // Until nothing is out and n requests reached the pay centre.
    void settleAfter(size_t n);
    // The pay centre as it is, noting each transaction it credited and for whom.
    void countCredits();
    // Every credit noted so far, as "transaction id@user id".
    std::multiset<std::string> credits() const;
    // Forgets what was noted (between a case's rows).
    void forgetCredits();

    Heard heard;
    const int64_t start = peers::ServiceWorld::kStartBalance;

private:
    struct Counted {
        std::mutex mutex;
        std::multiset<std::string> credits;
    };
    std::shared_ptr<Counted> m_counted = std::make_shared<Counted>();
};

// In a child process that runs one case as the app would: an environment
// entry the parent gave ("" when none).
std::string childEnv(const char* name);
// The child's world as the parent gave it in VELMORA_PAY_HOME and
// VELMORA_PAY_URL: that home, the main loop on this thread and the real
// clock, the pay services at that address, the store's catalogue of App
// Store packages and the demo account logged in. Nothing observes the queue yet.
void setUpPurchaseChild();
// The current manager's App Store packages loaded, within the time.
bool loadPackagesInChild(XXInAppPurchseManager& manager, std::chrono::seconds within);

} // namespace payment_test
