/*
 * Puts the process-wide purchase managers, store and main loop into a known state before a case
 * and undoes that afterwards, then gives the cases steps to buy, wait and inspect. A purchase is
 * registered with the current manager, its transaction is handed to the payment queue, posted work
 * is drained, and the loop is pumped until the peer's replies are in. Because those singletons
 * outlive a case, SetUp clears files and store before the managers reload, and TearDown detaches
 * the observers before it lets late replies run out. The last functions prepare a child process,
 * which shares none of the fixture's objects.
 */
#include "PaymentFixture.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/Pasteboard.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "support/TempAppHome.h"
#include "web_api/ServerURL.h"

#include <cstdlib>


namespace payment_test {

namespace {

// Initialised at namespace scope, so the temporary home is in place before a case first makes a
// manager read or write its files.
const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-payment");

} // namespace

namespace {

std::string text(const std::vector<uint8_t>& d) { return {d.begin(), d.end()}; }

} // namespace

void RecordingDelegate::OnEffectiveProducts(const std::optional<std::vector<VMInAppPurchaseProductItem>>& p)
{
    products = p;
    // An absent list and an empty one stay distinct: "products none" against "products 0".
    events.push_back(p ? "products " + std::to_string(p->size()) : "products none");
}

void RecordingDelegate::OnFailedTransactionResult(const std::optional<std::string>& id, int32_t result)
{
    events.push_back("failed " + id.value_or("nil") + " " + std::to_string(result));
}

void RecordingDelegate::OnSucTransaction(const std::string& id) { events.push_back("suc " + id); }

void RecordingDelegate::OnFailedTransactionResultReasonContent(const std::optional<std::string>& id, int32_t result,
                                                               const std::optional<std::string>& reason)
{
    // Shares the "failed" prefix with the callback without a reason; the extra last word tells
    // them apart, as in "failed T1 2 nil" against "failed T1 2".
    events.push_back("failed " + id.value_or("nil") + " " + std::to_string(result) + " " + reason.value_or("nil"));
}

void RecordingDelegate::OnResultCanRechangeWithProduct(bool allowed, const std::string& reason, const std::string& id)
{
    events.push_back(std::string(allowed ? "can " : "cannot ") + id + " " + reason);
}

void RecordingDelegate::OnGetOderDic(const std::vector<uint8_t>& d) { events.push_back("payeco " + text(d)); }
void RecordingDelegate::OnGetWeixinOderDic(const std::vector<uint8_t>& d) { events.push_back("wechat " + text(d)); }
void RecordingDelegate::OnPPOderDic(const std::vector<uint8_t>& d) { events.push_back("pp " + text(d)); }
void RecordingDelegate::onWebData(const std::vector<uint8_t>& d) { events.push_back("web " + text(d)); }

void PaymentTest::SetUp()
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    loop.useVirtualClock(true);
    m_peer.serve(peers::serviceRoutes(m_world));
    ServerURL::setApiHost(m_peer.url("/"));
    ServerURL::setOlderHosts(m_peer.url("/"));
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    auto& store = platform::StoreFront::shared();
    store.reset();
    // Cases hand in their transactions themselves through deliver(), so each one picks the state,
    // id and moment.
    store.setAutomaticPurchases(false);
    std::vector<platform::SKProduct> catalogue;
    for (const auto& item : XXInAppPurchseManager::appStorePackages("0"))
        catalogue.push_back({item.identifier, item.name, 6, "zh_CN"});
    for (const auto& tier : VMInAppPurchaseManager::tierTable('B'))
        catalogue.push_back({tier.proIdentifier, tier.proName, 12, "zh_CN"});
    store.setProducts(catalogue);
    platform::SKPaymentQueue::defaultQueue().reset();
    auto& uitily = VMUitily::defaultUitily();
    // Both files must be gone before the managers reload below, or receipts and products left by
    // an earlier case would be read back in.
    uitily.deleteFileAtDocmuent("path_tansactionList");
    uitily.deleteFileAtDocmuent("path_productList");
    platform::Pasteboard::general().clear();
    ui::ToastCenter::defaultCenter().reset();
    m_user = logIn(peers::ServiceWorld::kAccountId);
    XXInAppPurchseManager::defaultManager().reloadForTesting();
    VMInAppPurchaseManager::defaultManager().reloadForTesting(false);
}

void PaymentTest::TearDown()
{
    // Cleared first, so that whatever the rest of the teardown writes no longer meets a fault the
    // case had set.
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
    auto& queue = platform::SKPaymentQueue::defaultQueue();
    queue.removeTransactionObserver(&XXInAppPurchseManager::defaultManager());
    queue.removeTransactionObserver(&VMInAppPurchaseManager::defaultManager());
    // Replies still on their way must not reach the next case.
    pump([] { return false; }, std::chrono::milliseconds(20));
    XXInAppPurchseManager::defaultManager().reloadForTesting();
    VMInAppPurchaseManager::defaultManager().reloadForTesting(false);
    // Loops over a copy of the list, since dismissing an alert may change the live one.
    for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
        alert->dismissWithClickedButtonIndex(0, false);
    ServerURL::setApiHost("");
    ServerURL::setOlderHosts("");
    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    platform::StoreFront::shared().reset();
    platform::MainLoop::main().useVirtualClock(false);
}

// Returns whether pred came to hold in time. A pred that is always false, as in TearDown, simply
// runs the loop for the whole timeout.
bool PaymentTest::pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return platform::MainLoop::main().runUntil(pred, timeout);
}

void PaymentTest::advance(std::chrono::milliseconds ms) { platform::MainLoop::main().advance(ms); }

void PaymentTest::drain()
{
    // What the store does on its own thread (a purchase charged) is posted by then.
    platform::StoreFront::shared().settleForTesting();
    platform::MainLoop::main().drain();
}

// The token comes from the same world the peer serves. Only the web client's current user changes:
// m_user stays the one SetUp stored, so a case that switches users keeps the returned pointer.
std::shared_ptr<VMCurrentUserItem> PaymentTest::logIn(int64_t id)
{
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = id;
    user->setName("Sandbox user");
    user->zorpToken = m_world->tokenOf(id);
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    return user;
}

std::vector<peers::HttpPeerRequest> PaymentTest::requestsTo(const std::string& path) const
{
    std::vector<peers::HttpPeerRequest> found;
    for (auto& request : m_peer.requests())
        if (request.path == path)
            found.push_back(request);
    return found;
}

void PaymentTest::cutAfterLastReceipt()
{
    const auto file = platform::AppHome::documents() / "path_tansactionList";
    auto bytes = platform::files::read(file);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    const size_t last = text.rfind("\"transaction_id\":");
    ASSERT_NE(last, std::string::npos);
    // Keeps everything up to and including the first closing brace after the last key. For
    // example, [{"transaction_id":"7"}] becomes [{"transaction_id":"7"}, with the final bracket
    // lost.
    bytes->resize(text.find('}', last) + 1);
    ASSERT_TRUE(platform::files::writeAtomic(file, std::span<const uint8_t>(*bytes)));
}

// The rows are built on m_world, so a wrapped handler still changes the balances the case looks
// at. A path without a route gives an empty handler.
peers::HttpPeer::Handler PaymentTest::serviceRoute(const std::string& path) const
{
    for (auto& row : peers::serviceRoutes(m_world))
        if (row.path == path)
            return row.handler;
    return {};
}

void CurrentPurchaseTest::launch()
{
    current().addTransactionObserver();
    current().getProductListData(heard.block());
    drain();
}

void CurrentPurchaseTest::relaunch()
{
    // The observer goes before the store restarts, and nothing here puts it back: a case calls
    // launch() to have the manager observe again.
    platform::SKPaymentQueue::defaultQueue().removeTransactionObserver(&current());
    platform::StoreFront::shared().relaunchForTesting();
    current().reloadForTesting();
    VMInAppPurchaseManager::defaultManager().reloadForTesting(false);
}

void CurrentPurchaseTest::buy(const std::string& transactionId, int64_t hallId)
{
    // Registered before the transaction is delivered, so the manager already has the hall id and
    // callback when the queue reports it. The pay centre's reply may still be on its way on
    // return; settleAfter() waits for it.
    current().addOnePurchase(kPackage, hallId, heard.block());
    deliver(platform::SKPaymentTransactionState::Purchased, kPackage, transactionId);
}

void CurrentPurchaseTest::settleAfter(size_t n)
{
    // Both halves are needed: the request count is reached before the reply is handled, and
    // isLoading() can be false before anything is sent. n is the total for the case, so after a
    // second purchase pass 2, not 1.
    ASSERT_TRUE(pump([&] { return requestsTo(kPayCentre).size() >= n && !current().isLoading(); }))
        << requestsTo(kPayCentre).size() << " sent";
}

void CurrentPurchaseTest::countCredits()
{
    auto inner = serviceRoute(kPayCentre);
    // Runs on the peer's thread, hence the lock and the shared ownership of the notes.
    m_peer.route("POST", kPayCentre, [counted = m_counted, inner](const peers::HttpPeerRequest& r) {
        auto reply = inner(r);
        // The comma in the pattern keeps codes such as 10 or 12 from counting as 1.
        if (reply.body.find("\"code\":1,") != std::string::npos) {
            std::lock_guard lock(counted->mutex);
            // A multiset, so a transaction credited twice shows up twice, as two entries
            // "T1@2002".
            counted->credits.insert(r.param("transaction_id") + "@" + r.param("user_id"));
        }
        return reply;
    });
}

std::multiset<std::string> CurrentPurchaseTest::credits() const
{
    std::lock_guard lock(m_counted->mutex);
    return m_counted->credits;
}

void CurrentPurchaseTest::forgetCredits()
{
    std::lock_guard lock(m_counted->mutex);
    // Only the notes go; the counting route and the world's balances stay as they are.
    m_counted->credits.clear();
}

std::string childEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void setUpPurchaseChild()
{
    platform::AppHome::setHome(childEnv("VELMORA_PAY_HOME"));
    platform::MainLoop::main().bindToCurrentThread();
    ServerURL::setApiHost(childEnv("VELMORA_PAY_URL"));
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    std::vector<platform::SKProduct> catalogue;
    for (const auto& item : XXInAppPurchseManager::appStorePackages("0"))
        catalogue.push_back({item.identifier, item.name, 6, "zh_CN"});
    platform::StoreFront::shared().setProducts(catalogue);
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = peers::ServiceWorld::kAccountId;
    // The parent's world is out of reach here, so a new one supplies the token. This relies on
    // tokenOf() giving the same token for an id in every world.
    user->zorpToken = peers::ServiceWorld().tokenOf(user->ID);
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
}

bool loadPackagesInChild(XXInAppPurchseManager& manager, std::chrono::seconds within)
{
    Heard heard;
    manager.getProductListData(heard.block());
    // Success means the manager knows kPackage, whatever code the callback heard; false means the
    // time ran out.
    return platform::MainLoop::main().runUntil(
        [&] { return manager.productWithProductIdentifier(PaymentTest::kPackage).has_value(); }, within);
}

void PaymentTest::deliver(platform::SKPaymentTransactionState state, const std::string& product,
                          std::optional<std::string> transactionId, int32_t errorCode)
{
    platform::SKPaymentQueue::defaultQueue().deliverTransactions(
        {platform::SKPaymentTransaction::make(state, product, std::move(transactionId), errorCode)});
    drain();
}

} // namespace payment_test
