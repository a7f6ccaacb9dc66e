/*
 * Takes finished App Store transactions, saves each one it has a tier for, and posts the saved
 * receipts to the pay service one after another. A purchase starts in addOnePurchase, which notes
 * the buyer before the payment is queued; the queue later calls back with the result, and the
 * record made from it is what gets submitted. m_islLoading marks a receipt on its way, and each
 * path that ends or gives up a submission must clear it, or the next waits for the login timeout.
 * Replies settle a record or leave it for a delayed retry. The tier list in force also decides
 * which transactions are recorded and sent, so switching tables affects more than what is
 * displayed.
 */
#include "payment/VMInAppPurchaseManager.h"
#include "web_api/NSObjectHTTP.h"

#include "foundation/Base64.h"
#include "foundation/IdentifierAddition.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMInAppPurchaseTransactionItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Pasteboard.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ServerURL.h"

#include <set>

using platform::SKPaymentQueue;
using platform::SKPaymentTransactionPtr;

namespace {

// These names mark the delayed calls on the main loop, so that the timeout and the retry can each
// be cancelled without touching the other.
constexpr const char* kUpdateTimeOut = "updateTimeOut";
constexpr const char* kSubmit = "submitTransactionReceipt";

// The word becomes the end of the product identifier; the other fields are texts for display and
// are not used in any calculation here.
struct Tier {
    const char* word;
    const char* money;
    const char* points;
    const char* description;
};

constexpr Tier kPlainTiers[] = {
    {"one", "10元", "20000K点", "购买充值产品1，需消费人民币10元，相当于应用中20000K点"},
    {"two", "30元", "60000K点", "购买充值产品2，需消费人民币30元，相当于应用中60000K点"},
    {"three", "50元", "100000K点", "购买充值产品3，需消费人民币50元，相当于应用中100000K点"},
    {"four", "100元", "200000K点", "购买充值产品4，需消费人民币100元，相当于应用中200000K点"},
    {"five", "200元", "400000K点", "购买充值产品5，需消费人民币200元，相当于应用中400000K点"},
    {"six", "500元", "1000000K点", "购买充值产品6，需消费人民币500元，相当于应用中1000000K点"},
};

// This table must keep as many rows as kPlainTiers, because tierTable takes its loop limit from
// that one and reads both by the same index.
constexpr Tier kStoreTiers[] = {
    {"one", "12元", "24000K点", "应用内购买礼包一，需消费人民币12元，相当于应用中17640K点"},
    {"two", "40元", "80000K点", "应用内购买礼包二，需消费人民币40元，相当于应用中56560K点"},
    {"three", "68元", "136000K点", "应用内购买礼包三，需消费人民币68元，相当于应用中136000K点"},
    {"four", "148元", "296000K点", "应用内购买礼包四，需消费人民币148元，相当于应用中296000K点"},
    {"five", "248元", "496000K点", "应用内购买礼包五，需消费人民币248元，相当于应用中364560K点"},
    {"six", "648元", "1296000K点", "应用内购买礼包六，需消费人民币648元，相当于应用中997920K点"},
};

// Builds one product from a row. Index 0 with the word "one" gives the name "礼包1" and an
// identifier ending in "oneExt" for the store, or just "one" for the plain table. Only the plain
// tiers pass their name, money and points through the text conversion.
VMInAppPurchaseProductItem tier(const Tier& t, size_t index, bool store)
{
    const std::string identifier = std::string("com.Velmora.InAppPurchase.") + t.word + (store ? "Ext" : "");
    const std::string name = "礼包" + std::to_string(index + 1);
    if (store)
        return {identifier, name, t.money, t.points, t.description, "", 160};
    return {identifier, VMStringCategory::currentAppLocatiStringEXT(name),
            VMStringCategory::currentAppLocatiStringEXT(std::string(t.money)),
            VMStringCategory::currentAppLocatiStringEXT(std::string(t.points)), t.description, "", 160};
}

std::shared_ptr<VMCurrentUserItem> loggedInUser() { return VMWebClientManager::defaultWebClient().currentUserItem(); }

} // namespace

VMInAppPurchaseManager& VMInAppPurchaseManager::defaultManager()
{
    static VMInAppPurchaseManager manager;
    return manager;
}

VMInAppPurchaseManager::VMInAppPurchaseManager()
    : m_records("VMInAppPurchaseTransactionItem", kOwnKeySuffix,
                [] { return std::make_shared<VMInAppPurchaseTransactionItem>(); })
{
    reloadForTesting(VMUitily::defaultUitily().getVelmoraIsCrack());
}

// The constructor uses this too, so it is the one place where the starting state is set up. Bound
// answers and delayed calls are dropped first, so that nothing left from before can write into the
// state being reset. The saved records are read back last.
void VMInAppPurchaseManager::reloadForTesting(bool isCrack)
{
    m_scope.invalidate();
    platform::MainLoop::main().cancelPrevious(this);
    m_isCrack = isCrack;
    m_islLoading = false;
    m_productList.reset();
    m_productsRequest.reset();
    // Edition A has the plain tiers and B the store tiers, so the product identifiers known to
    // this manager differ between the two.
    m_inAppPurchaseProductList = tierTable(isCrack ? 'A' : 'B');
    m_failList.clear();
    m_unfinished.clear();
    m_getCanRechargeRequestList.clear();
    m_delegate.reset();
    agentID = 0;
    roomID = 0;
    m_records.load();
}

std::vector<VMInAppPurchaseProductItem> VMInAppPurchaseManager::tierTable(char table)
{
    std::vector<VMInAppPurchaseProductItem> tiers;
    if (table == 'C') {
        // The original index goes along with each row, so these two keep the names "礼包3" and "礼包4"
        // they have in the full table.
        tiers.push_back(tier(kPlainTiers[2], 2, false));
        tiers.push_back(tier(kPlainTiers[3], 3, false));
        return tiers;
    }
    const bool store = table == 'B';
    for (size_t i = 0; i < std::size(kPlainTiers); ++i)
        tiers.push_back(tier(store ? kStoreTiers[i] : kPlainTiers[i], i, store));
    return tiers;
}

// ---- Addresses and keys ------------------------------------------------------------

std::string VMInAppPurchaseManager::payServiceAddress(const std::string& path)
{
    return ServerURL::olderHost("VMRechargeHost") + path;
}

std::string VMInAppPurchaseManager::receiptAddress() { return payServiceAddress("iospayNew.php"); }

std::string VMInAppPurchaseManager::receiptSignKey()
{
    return OlderServiceHelpers::settingOr("payReceiptSignKey", "Q7MX2KAP-W4N8ZR3-T6YHB-J9CVD5EFG");
}

// The order key is the receipt key without its first character, so "ABCD" would give "BCD". A
// change of the receipt setting therefore changes this key as well, and the setting must not be
// empty, since substr(1) throws on an empty string.
std::string VMInAppPurchaseManager::orderSignKey() { return receiptSignKey().substr(1); }

std::string VMInAppPurchaseManager::ppOrderKey()
{
    return OlderServiceHelpers::settingOr("payPPOrderKey", "H3KQ9T-M2XW7RPA-5VN8CJ-Z4LD6YB");
}

// ---- Requests ------------------------------------------------------------------------

std::shared_ptr<VMFormRequest> VMInAppPurchaseManager::post(const std::string& url, platform::HttpFields fields)
{
    auto request = std::make_shared<VMFormRequest>(url, url);
    request->requestMethod = "POST";
    request->postData = std::move(fields);
    // A request without an answer counts as failed after ten seconds, well before the login
    // timeout of 180.
    request->timeOutSeconds = std::chrono::seconds(10);
    start(request);
    return request;
}

void VMInAppPurchaseManager::start(const std::shared_ptr<VMFormRequest>& request)
{
    // The callback is bound to m_scope, so an answer that arrives after a reload is dropped. An
    // error goes to requestFailed and everything else to requestFinished, whatever the reply says.
    request->startAsynchronous(m_scope.bind([this](std::shared_ptr<VMFormRequest> done) {
        if (done->error)
            requestFailed(done);
        else
            requestFinished(done);
    }));
}

std::optional<std::string> VMInAppPurchaseManager::removeDictionary(
    std::map<std::string, std::shared_ptr<VMFormRequest>>& dictionary, const VMFormRequest* object)
{
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        // The comparison is by address, so two requests with the same content are still told
        // apart.
        if (it->second.get() == object) {
            // The key is copied before the erase, which destroys the entry it lives in. Returning
            // at once also means the invalid iterator is never advanced.
            std::string key = it->first;
            dictionary.erase(it);
            return key;
        }
    }
    return std::nullopt;
}

// ---- The queue ---------------------------------------------------------------------------

void VMInAppPurchaseManager::addTransactionObserver() { SKPaymentQueue::defaultQueue().addTransactionObserver(this); }

void VMInAppPurchaseManager::emptyUpdate()
{
    // An update without transactions is reported as 4, the same general failure that
    // failedTransaction falls back to, and names no product.
    if (auto d = delegate())
        d->OnFailedTransactionResult(std::nullopt, 4);
}

void VMInAppPurchaseManager::completeTransaction(const SKPaymentTransactionPtr& transaction)
{
    // The transaction is recorded before the delegate hears of the success, so the receipt is
    // dealt with before any screen reacts. The delegate is told even when recordTransaction skips
    // a product that has no tier.
    recordTransaction(transaction);
    provideContent(transaction);
}

void VMInAppPurchaseManager::restoreTransaction(const SKPaymentTransactionPtr& transaction)
{
    // A restored purchase takes the same road as a new one, including the record and the
    // submission.
    completeTransaction(transaction);
}

void VMInAppPurchaseManager::provideContent(const SKPaymentTransactionPtr& transaction)
{
    if (auto d = delegate())
        d->OnSucTransaction(transaction->payment.productIdentifier);
}

void VMInAppPurchaseManager::failedTransaction(const SKPaymentTransactionPtr& transaction)
{
    // Any error not listed below is reported as 4.
    int32_t result = 4;
    switch (transaction->errorCode) {
    case platform::SKErrorPaymentCancelled:
        result = 6;
        break;
    case platform::SKErrorClientInvalid:
        result = 5;
        break;
    case platform::SKErrorPaymentInvalid:
        result = 7;
        break;
    case platform::SKErrorPaymentNotAllowed:
        result = 8;
        break;
    default:
        break;
    }
    // A failed transaction has no receipt to submit, so it is finished right away; the queue would
    // otherwise deliver it again.
    SKPaymentQueue::defaultQueue().finishTransaction(transaction);
    std::optional<std::string> identifier;
    // The delegate gets an identifier only if the product is in the current tier list, otherwise
    // nothing in its place.
    if (auto item = productItemWithProIdentifier(transaction->payment.productIdentifier))
        identifier = item->proIdentifier;
    if (auto d = delegate())
        d->OnFailedTransactionResultReasonContent(identifier, result, std::nullopt);
}

void VMInAppPurchaseManager::recordTransaction(const SKPaymentTransactionPtr& transaction)
{
    // A product this edition has no tier for is never sent by this manager: a
    // record of it would stay on the device for good, sent again by the other
    // manager at every launch. The other manager records and finishes it.
    if (!productItemWithProIdentifier(transaction->payment.productIdentifier))
        return;
    auto item = std::make_shared<VMInAppPurchaseTransactionItem>();
    auto user = loggedInUser();
    auto room = user ? user->currentRoomItem() : nullptr;
    // The room is taken at the time of recording, and 0 stands for no user or no room. It must be
    // set before the next call, which saves the item.
    item->setHallID(room ? room->ID : 0);
    const auto outcome = m_records.recordThenFinish(item, transaction, m_unfinished);
    // Held means that the record could not be written and the transaction is kept in m_unfinished,
    // so the user is told. The submission below still goes ahead in that case; only a transaction
    // without an identifier stops it.
    if (outcome == PurchaseRecords::Finish::Held)
        ui::ToastCenter::defaultCenter().makeToast(kNotRecordedText);
    if (outcome != PurchaseRecords::Finish::NoIdentifier)
        submitTransactionReceipt();
}

// ---- Receipts -------------------------------------------------------------------------------

void VMInAppPurchaseManager::restoreTransactionObserver()
{
    auto& loop = platform::MainLoop::main();
    // A repeated login restarts the 180 seconds instead of leaving two timeouts running.
    loop.cancelPrevious(this, kUpdateTimeOut);
    loop.postDelayed(kLoginTimeOut, m_scope.bind([this] { updateTimeOut(); }), this, kUpdateTimeOut);
    submitTransactionReceipt();
}

void VMInAppPurchaseManager::updateTimeOut()
{
    // Releases a submission that has had no answer, so that one lost reply cannot block the others
    // for good. A handled reply or failure cancels this call.
    m_islLoading = false;
    submitTransactionReceipt();
}

void VMInAppPurchaseManager::retryLater(std::chrono::milliseconds delay)
{
    auto& loop = platform::MainLoop::main();
    // At most one retry is pending, and the latest delay wins: a retry set for 30 seconds is
    // replaced if a new one asks for 5.
    loop.cancelPrevious(this, kSubmit);
    loop.postDelayed(delay, m_scope.bind([this] { submitTransactionReceipt(); }), this, kSubmit);
}

std::shared_ptr<VMStoredTransactionItem> VMInAppPurchaseManager::nextSendable() const
{
    // An item of a product this edition has no tier for cannot be sent; it
    // stays saved and the next one goes. One with no buyer on record goes in
    // the name of whoever logs in to restore it, so until someone is logged
    // in it waits: it is never sent in nobody's name. One rescued with
    // nothing that names its buyer waits for a user to claim it, which the
    // current manager asks.
    auto user = loggedInUser();
    // submitTransactionReceipt relies on this condition: an item with user 0 is returned only
    // while a user with an ID is logged in, so the user it then reads is there.
    const bool loggedIn = user && user->ID != 0;
    if (const auto& list = m_records.transactionSaveList())
        for (const auto& [id, item] : *list)
            if (productItemWithProIdentifier(item->theproductIdentifier()) && !item->buyerUnknown()
                && (item->userID() != 0 || loggedIn))
                return item;
    return nullptr;
}

void VMInAppPurchaseManager::submitTransactionReceipt()
{
    VLOG_INFO("%s [Line %d] 订单提交%d", __func__, __LINE__, static_cast<int>(m_records.count()));
    // This runs before the early return, so transactions held back earlier are looked at even when
    // nothing can be sent now.
    m_records.finishOnceWritten(m_unfinished);
    if (m_records.count() == 0 || m_islLoading)
        return;
    // Claims are applied before the choice, because nextSendable goes by the buyer noted on each
    // item.
    m_records.applyClaims();
    auto item = nextSendable();
    if (!item)
        return;
    // The flag is set before anything is sent, and the guest case below has to take it back. No
    // retry is planned there, so the item waits for the next call of this method.
    m_islLoading = true;
    int64_t userId = item->userID();
    if (userId == 0) {
        auto user = loggedInUser();
        if (user && user->isGuest) {
            m_islLoading = false;
            auto alert = std::make_shared<ui::UIAlertView>(kGuestTitle, kGuestText, nullptr, "确定",
                                                           std::vector<std::string>{});
            alert->show();
            return;
        }
        // Only an item without a buyer gets here; it is sent in the name of the user now logged
        // in, and the saved item is not changed.
        userId = user->ID;
    }
    submitReceiptData(item->transactionReciept(), item->transactionID(), userId, item->hallID(),
                      item->theproductIdentifier());
}

void VMInAppPurchaseManager::submitReceiptData(const std::vector<uint8_t>& receipt, const std::string& transactionID,
                                               int64_t userID, int64_t hallID, const std::string& theproductIdentifier)
{
    VLOG_INFO("%s [Line %d] aTransactionID-%s,userID-%lld,hallID-%lld", __func__, __LINE__, transactionID.c_str(),
              static_cast<long long>(userID), static_cast<long long>(hallID));
    // Without a network nothing is posted: the flag is released and the whole choice is made again
    // after 30 seconds, when another item may be first.
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0) {
        m_islLoading = false;
        retryLater(kOfflineDelay);
        return;
    }
    if (!productItemWithProIdentifier(theproductIdentifier)) {
        m_islLoading = false;
        return;
    }
    const std::string user = std::to_string(userID);
    platform::HttpFields fields = {
        {"userid", user},
        {"transaction_id", transactionID},
        {"sign", WQDigest::md5Digest(user + "160" + "card" + receiptSignKey())},
        {"clientid", "160"},
        {"paytype", "card"},
        {"hallid", std::to_string(hallID)},
        {"receipt", Base64::base64EncodedString(receipt)},
        {"mac", IdentifierAddition::uniqueGlobalDeviceIdentifier()},
    };
    // Both IDs must be set for them to count. With agentID 7 and roomID 9, agentid 7 is added and
    // hallid becomes 9 in place of the recorded room; with either at 0 the recorded room is sent.
    if (agentID != 0 && roomID != 0) {
        fields.emplace_back("agentid", std::to_string(agentID));
        for (auto& [key, value] : fields)
            if (key == "hallid")
                value = std::to_string(roomID);
    }
    // Kept for handleSubmitRecharge, which needs it when a reply names no transaction. One value
    // is enough because one receipt is sent at a time.
    m_sendingTransaction = transactionID;
    post(receiptAddress(), std::move(fields));
}

// Ends the work on a transaction: its refusals are forgotten, its record is removed, and if it was
// held because the record could not be written, the queue may let go of it now. An ID that is not
// known changes nothing in the two maps.
void VMInAppPurchaseManager::settle(const std::string& transactionId)
{
    m_failList.erase(transactionId);
    m_records.remove(transactionId);
    if (auto it = m_unfinished.find(transactionId); it != m_unfinished.end()) {
        SKPaymentQueue::defaultQueue().finishTransaction(it->second);
        m_unfinished.erase(it);
    }
}

void VMInAppPurchaseManager::orderNumberAlert(const std::string& transactionId, const std::string& reason)
{
    if (transactionId.empty())
        return;
    // The pasteboard gets both values with nothing between them, so order "T1" with reason "9" is
    // copied as "T19".
    platform::Pasteboard::general().setString(transactionId + reason);
    auto& bundle = platform::Bundle::main();
    std::string message = bundle.localizedString("IN_APP_ERROT_MESSAGE", "订单号:%@,已复制到剪贴板，请您联系客服!%@");
    // Each pass fills the first "%@" still left, so the order number goes in before the reason. A
    // localized text with fewer places ends the loop early and simply leaves a value out.
    for (const std::string* value : {&transactionId, &reason}) {
        const size_t at = message.find("%@");
        if (at == std::string::npos)
            break;
        message.replace(at, 2, *value);
    }
    auto alert = std::make_shared<ui::UIAlertView>(bundle.localizedString("IN_APP_ERROR", "充值K点失败"), message,
                                                   nullptr, bundle.localizedString("ALERT_BUTTON_OK", "确定"),
                                                   std::vector<std::string>{});
    alert->setTag(kOrderAlertTag);
    alert->show();
}

void VMInAppPurchaseManager::handleSubmitRecharge(const std::string& reply)
{
    const auto json = NSObjectHTTP::parseReply(reply);
    // Numbers are turned into text, so a reason sent as 10 or as "10" is treated alike. A missing
    // key, another type or a reply that is not an object gives an empty text.
    const auto text = [&](const char* key) {
        if (!json.is_object() || !json.contains(key))
            return std::string();
        const auto& v = json[key];
        return v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string();
    };
    // A reply that names no transaction is about the one that was sent.
    std::string transactionId = text("transaction_id");
    if (transactionId.empty())
        transactionId = m_sendingTransaction;
    const std::string result = text("result");
    const std::string reasonText = text("reason");
    const int64_t reason = VMInAppPurchaseProductItem::leadingNumber(reasonText);
    // Success settles at once. Reasons 4, 8 and 10 settle as well, as a further try is not wanted,
    // and 10 also tells the delegate. Any other refusal is counted: the first five leave the
    // record for a retry, and the sixth settles it and shows the order number. A reply with
    // neither result, such as one that cannot be read, shows the number but keeps the record.
    if (result == "succ") {
        settle(transactionId);
    } else if (result == "fail") {
        if (reason == 4 || reason == 8 || reason == 10) {
            settle(transactionId);
            if (reason == 10 && !transactionId.empty())
                if (auto d = delegate())
                    d->OnFailedTransactionResultReasonContent(transactionId, 20, text("reason_content"));
        } else if (!transactionId.empty() && ++m_failList[transactionId] >= kRefusalsBeforeGivingUp) {
            // Settling also erases the count, and the order number is then shown from the local
            // copy of the ID.
            settle(transactionId);
            orderNumberAlert(transactionId, reasonText);
        }
    } else {
        orderNumberAlert(transactionId, reasonText);
    }
    // The submission is over whatever the reply said, so the timeout is dropped and the flag
    // cleared. The next item, or the same one after a refusal, follows in five seconds.
    platform::MainLoop::main().cancelPrevious(this, kUpdateTimeOut);
    m_islLoading = false;
    if (m_records.count() != 0)
        retryLater(kRetryDelay);
    else
        VLOG_INFO("无订单需要处理");
}

void VMInAppPurchaseManager::receiptRequestFailed()
{
    // A failed request is not counted as a refusal, so the record stays and is tried again for as
    // long as requests fail.
    if (m_records.count() != 0)
        retryLater(kRetryDelay);
    platform::MainLoop::main().cancelPrevious(this, kUpdateTimeOut);
    m_islLoading = false;
}

// ---- Tiers and products ----------------------------------------------------------------------

std::optional<VMInAppPurchaseProductItem> VMInAppPurchaseManager::productItemWithProIdentifier(
    const std::string& identifier) const
{
    // The search covers the tier list in force, so the same identifier may be found or not
    // depending on the table chosen last.
    for (const auto& item : m_inAppPurchaseProductList)
        if (item.proIdentifier == identifier)
            return item;
    return std::nullopt;
}

std::optional<VMInAppPurchaseProductItem> VMInAppPurchaseManager::productWithProductIdentifierEXT(
    const std::string& identifier) const
{
    return productItemWithProIdentifier(identifier);
}

std::optional<platform::SKProduct> VMInAppPurchaseManager::productWithProductIdentifier(const std::string& identifier) const
{
    // Looks in the products kept from the store, not in the tiers; before those have arrived
    // nothing is found.
    if (m_productList)
        for (const auto& product : *m_productList)
            if (product.productIdentifier == identifier)
                return product;
    return std::nullopt;
}

int32_t VMInAppPurchaseManager::askForProducts(bool logIdentifiers)
{
    // Products that are already here are not asked for again; the call goes on to the query for
    // the tiers that can be recharged and returns its result.
    if (m_productList)
        return getCanRechargeProductList();
    if (!SKPaymentQueue::canMakePayments())
        return 1;
    if (m_inAppPurchaseProductList.empty())
        return 2;
    std::set<std::string> identifiers;
    for (const auto& item : m_inAppPurchaseProductList) {
        if (logIdentifiers)
            VLOG_INFO("product request: %s", item.proIdentifier.c_str());
        identifiers.insert(item.proIdentifier);
    }
    // An earlier request may still be running. It loses its delegate first, so that its answer
    // does not arrive beside that of the new one.
    if (m_productsRequest)
        m_productsRequest->setDelegate(nullptr);
    m_productsRequest = std::make_shared<platform::SKProductsRequest>(std::move(identifiers));
    m_productsRequest->setDelegate(this);
    m_productsRequest->start();
    return -1;
}

int32_t VMInAppPurchaseManager::getProductListInfo()
{
    if (m_isCrack) {
        // The tiers stand for the products in the edition without the App Store.
        m_productList.emplace();
        // Filling the product list lets addOnePurchase find these tiers by identifier, although no
        // store has been asked.
        for (const auto& item : m_inAppPurchaseProductList)
            m_productList->push_back({item.proIdentifier, item.proName, 0, ""});
        if (auto d = delegate())
            d->OnEffectiveProducts(m_inAppPurchaseProductList);
        return -100;
    }
    return askForProducts(false);
}

int32_t VMInAppPurchaseManager::getProductListInfoWithType(int32_t type)
{
    // The range is checked before the tier list is touched, so a wrong type leaves the current
    // tiers in force.
    if (type < 0 || type > 6)
        return -1;
    if (type == 0) {
        m_inAppPurchaseProductList = tierTable('B');
        return askForProducts(true);
    }
    m_inAppPurchaseProductList = tierTable(type == 5 ? 'C' : 'A');
    if (auto d = delegate())
        d->OnEffectiveProducts(m_inAppPurchaseProductList);
    return -100;
}

void VMInAppPurchaseManager::productsRequest(platform::SKProductsRequest& request,
                                             const platform::SKProductsResponse& response)
{
    // Only the request that is still current is cleared; a newer one stays in place.
    if (m_productsRequest.get() == &request)
        m_productsRequest.reset();
    if (!response.products.empty()) {
        for (const auto& product : response.products)
            VLOG_INFO("product: %s", product.productIdentifier.c_str());
        m_productList = response.products;
        // A result of -1 means that the tier query is on its way and its answer will reach the
        // delegate later. An empty product list or a query that could not be sent is reported
        // right here as no products.
        if (getCanRechargeProductList() == -1)
            return;
    }
    if (auto d = delegate())
        d->OnEffectiveProducts(std::nullopt);
}

int32_t VMInAppPurchaseManager::addOnePurchase(const std::string& productIdentifier)
{
    if (!SKPaymentQueue::canMakePayments())
        return 1;
    // The product must be in the list filled by getProductListInfo or by the store's answer, so a
    // purchase before that returns 2.
    if (!productWithProductIdentifier(productIdentifier))
        return 2;
    auto user = loggedInUser();
    if (!user || user->ID == 0)
        return 3;
    // The buyer is noted before the payment is queued, so it is on record by the time the queue
    // reports back. The payment also carries the user and room in its tag, with 0 for no room.
    m_records.recordBuyer(productIdentifier, user->ID);
    auto room = user->currentRoomItem();
    SKPaymentQueue::defaultQueue().addPayment(
        {productIdentifier, 1, PurchaseRecords::buyerTag({user->ID, room ? room->ID : 0})});
    return -1;
}
