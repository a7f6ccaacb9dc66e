/*
 * Sells App Store packages and sees each recorded receipt through to a verdict, across restarts
 * and changes of user. addOnePurchase queues a payment tagged with buyer and room; the store's
 * answer reaches recordTransaction, which files it, and verifyTransactionReceipt sends filed
 * receipts one at a time. verified settles or keeps a receipt and starts the next, until
 * nextSendable finds none and a delayed retry may take over. m_bIsLoading allows one verification
 * at a time, and m_triedThisRound lets a round end. m_callBack is the screen's latest callback,
 * while m_awaited and m_askers tie callbacks to particular purchases.
 */
#include "payment/XXInAppPurchseManager.h"

#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/Base64.h"
#include "foundation/NSDictionaryWQJson.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/ui/ToastCenter.h"

#include <algorithm>
#include <set>

using platform::SKPaymentQueue;
using platform::SKPaymentTransactionPtr;

// The room of the latest purchase that passed the checks, 0 for none. recordTransaction puts it on
// a new item before the records take the item over.
int64_t XXInAppPurchseManager::s_hallId = 0;

namespace {

// The identifiers of a channel's two App Store packages.
struct ChannelPackages {
    const char* qid;
    const char* first;
    const char* second;
};

// The first row doubles as the fallback for an unknown channel in appStorePackages, so it has to
// stay first.
constexpr ChannelPackages kChannels[] = {
    {"0", "com.brisel.InAppPurchase.one", "com.brisel.InAppPurchase.two"},
    {"10010", "com.velmora.live1.one", "com.velmora.live1.two"},
    {"10086", "com.velmora.live2.one", "com.velmora.live2.two"},
    {"10011", "com.velmora.live3.one1", "com.velmora.live3.two1"},
};

// The WeChat pay and Alipay packages; those channels do not use the identifier.
struct OrderPackage {
    const char* name;
    const char* price;
    bool wechat;
};

// Alipay offers all five rows, WeChat pay the four flagged ones; the 10000 package is left out
// there.
constexpr OrderPackage kOrderPackages[] = {
    {"12000", "6", true},
    {"200000", "100", true},
    {"1000000", "500", true},
    {"6000000", "3000", true},
    {"20000000", "10000", false},
};

std::vector<XXProductItem> orderPackages(bool wechatOnly)
{
    std::vector<XXProductItem> list;
    for (const auto& p : kOrderPackages)
        if (p.wechat || !wechatOnly)
            list.emplace_back("com.brisel.InAppPurchase.one", p.name, p.price);
    return list;
}

std::string bundleQid() { return WQJson::vmvalueForKey(platform::Bundle::main().infoDictionary(), "QID"); }

} // namespace

XXInAppPurchseManager& XXInAppPurchseManager::defaultManager()
{
    static XXInAppPurchseManager manager;
    return manager;
}

XXInAppPurchseManager::XXInAppPurchseManager()
    : m_records("XXInAppPurchaseTransactionItem", "", [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); })
{
    // A receipt carries its own buyer: its verdict is heard whoever is logged in.
    m_api.http().setAnswersOutliveSession(true);
    setProductListData();
    m_records.load();
    // Must follow the load, since it copies the ids now on file. Those receipts come from an
    // earlier run and have no waiting screen, so verified announces their credit with a toast.
    noteLeftBehind();
    // Receipts kept for the user who just logged in go now.
    platform::NotificationCenter::defaultCenter().addObserver(kUserLoggedInNotification, this,
                                                              [this](const platform::Notification&) {
                                                                  tellCreditsOfLoggedInUser();
                                                                  verifyPendingReceipts();
                                                              });
    platform::NotificationCenter::defaultCenter().addObserver("LOGOUT_NOTIFICATION", this,
                                                              [this](const platform::Notification&) {
                                                                  dropQuestionOfGoneUser();
                                                              });
}

void XXInAppPurchseManager::reloadForTesting()
{
    // A verification still under way carries the old number, so its late answer is ignored instead
    // of changing the fresh state.
    ++m_generation;
    m_callBack = {};
    m_productList.reset();
    m_productsRequest.reset();
    m_bIsLoading = false;
    m_triedThisRound.clear();
    m_retryDelay = kFirstRetryDelay;
    m_retryScheduled = false;
    m_unfinished.clear();
    m_awaited.clear();
    m_askers.clear();
    m_toldHeld.clear();
    m_unanswered.clear();
    m_creditsToTell.clear();
    m_notTheirs.clear();
    if (auto shown = m_buyerQuestion.alert.lock()) {
        // The delegate goes first, so that closing the question is not taken as the buyer's
        // answer.
        shown->setDelegate(nullptr);
        shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), false);
    }
    platform::MainLoop::main().cancelPrevious(this);
    s_hallId = 0;
    setProductListData();
    m_records.load();
    m_leftBehind.clear();
    noteLeftBehind();
}

void XXInAppPurchseManager::tellCreditsOfLoggedInUser()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // The erase both tests and clears the note, so the buyer hears once, however many receipts
    // were credited while they were away.
    if (user && m_creditsToTell.erase(user->ID) > 0)
        ui::ToastCenter::defaultCenter().makeToast(kRecoveredCreditText);
}

void XXInAppPurchseManager::noteLeftBehind()
{
    if (const auto& list = m_records.transactionSaveList())
        for (const auto& [id, item] : *list)
            m_leftBehind.insert(id);
}

void XXInAppPurchseManager::addTransactionObserver()
{
    SKPaymentQueue::defaultQueue().addTransactionObserver(this);
    // At launch and each time the recharge screen appears: what is left goes now.
    verifyPendingReceipts();
}

void XXInAppPurchseManager::callBack(int64_t code, const std::string& message) const
{
    // Copied first: the callback may store another one.
    if (auto block = m_callBack)
        block(code, message);
}

// ---- Package lists ----------------------------------------------------------

std::vector<XXProductItem> XXInAppPurchseManager::appStorePackages(const std::string& qid)
{
    // Starts at the fallback and moves only on an exact match: "10086" gives the two live2
    // packages, an unlisted qid those of row 0. The amounts and prices are the same for all
    // channels.
    const ChannelPackages* channel = &kChannels[0];
    for (const auto& c : kChannels)
        if (qid == c.qid)
            channel = &c;
    return {{channel->first, "8400", "6"}, {channel->second, "16800", "12"}};
}

std::vector<XXProductItem> XXInAppPurchseManager::wechatPackages() { return orderPackages(true); }

std::vector<XXProductItem> XXInAppPurchseManager::alipayPackages() { return orderPackages(false); }

void XXInAppPurchseManager::liveZovuGetProductListInfo(unsigned channel, XXCodeCallback callBack)
{
    // The App Store list is set before the products are asked for, because the request is built
    // from it. Channels 1 and 2 answer before this returns; any other number does nothing and does
    // not call back.
    switch (channel) {
    case 0:
        m_inAppPurchseList.clear();
        setProductListData();
        getProductListData(std::move(callBack));
        break;
    case 1:
        liveWechatZovuSetInAppPurchaseProductList(std::move(callBack));
        break;
    case 2:
        liveZovuSetInAppPurchaseProductList(std::move(callBack));
        break;
    default:
        break;
    }
}

void XXInAppPurchseManager::setProductListData() { m_inAppPurchseList = appStorePackages(bundleQid()); }

void XXInAppPurchseManager::liveWechatZovuSetInAppPurchaseProductList(XXCodeCallback callBack)
{
    m_callBack = std::move(callBack);
    m_inAppPurchseList = wechatPackages();
    this->callBack(0, kListAddedText);
}

void XXInAppPurchseManager::liveZovuSetInAppPurchaseProductList(XXCodeCallback callBack)
{
    m_callBack = std::move(callBack);
    m_inAppPurchseList = alipayPackages();
    this->callBack(0, kListAddedText);
}

// ---- App Store products -----------------------------------------------------

void XXInAppPurchseManager::getProductListData(XXCodeCallback callBack)
{
    m_callBack = std::move(callBack);
    // Products already received are reused and the store is not asked again. An empty answer is
    // never stored, so the next call after one does ask.
    if (m_productList && !m_productList->empty()) {
        this->callBack(0, "");
        return;
    }
    if (!SKPaymentQueue::canMakePayments()) {
        // The callback runs twice here, first with the refusal and then with 0 and no text, so it
        // must bear a second call.
        this->callBack(-1, kNotAllowedText);
        this->callBack(0, "");
        return;
    }
    std::set<std::string> identifiers;
    for (const auto& item : m_inAppPurchseList)
        identifiers.insert(item.identifier);
    if (identifiers.empty()) {
        this->callBack(0, "");
        return;
    }
    // The replaced request loses its delegate, so only the newest request can report to this
    // manager.
    if (m_productsRequest)
        m_productsRequest->setDelegate(nullptr);
    m_productsRequest = std::make_shared<platform::SKProductsRequest>(std::move(identifiers));
    m_productsRequest->setDelegate(this);
    m_productsRequest->start();
}

void XXInAppPurchseManager::productsRequest(platform::SKProductsRequest& request,
                                            const platform::SKProductsResponse& response)
{
    // Only the current request is cleared; an older one must not drop the one that replaced it.
    if (m_productsRequest.get() == &request)
        m_productsRequest.reset();
    if (response.products.empty()) {
        callBack(-1, kNoProductsText);
        return;
    }
    m_productList = response.products;
    callBack(0, "");
}

void XXInAppPurchseManager::request(platform::SKProductsRequest& request, const platform::SKRequestError&)
{
    if (m_productsRequest.get() == &request)
        m_productsRequest.reset();
    callBack(-1, kNoProductsText);
}

// Gives nullopt until a product answer has come in, so a purchase tried before that ends with -2
// in addOnePurchase.
std::optional<platform::SKProduct> XXInAppPurchseManager::productWithProductIdentifier(const std::string& identifier) const
{
    if (m_productList)
        for (const auto& product : *m_productList)
            if (product.productIdentifier == identifier)
                return product;
    return std::nullopt;
}

// ---- Buying -------------------------------------------------------------------

void XXInAppPurchseManager::addOnePurchase(const std::string& productIdentifier, int64_t hallId,
                                           XXCodeCallback callback)
{
    m_callBack = std::move(callback);
    if (!SKPaymentQueue::canMakePayments()) {
        callBack(-1, kBuyNotAllowedText);
        return;
    }
    if (!productWithProductIdentifier(productIdentifier)) {
        callBack(-2, kUnknownProductText);
        return;
    }
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    if (!user) {
        callBack(-3, kNotLoggedInText);
        return;
    }
    // The buyer goes on record before the payment is queued, so the record exists by the time the
    // store reports a transaction.
    m_records.recordBuyer(productIdentifier, user->ID);
    s_hallId = hallId;
    const std::string tag = PurchaseRecords::buyerTag({user->ID, hallId});
    // Also entered before the payment is queued, so that a quick answer finds it. It keeps its own
    // copy of the callback, because m_callBack may be replaced by another call before the store
    // decides.
    m_awaited.push_back({productIdentifier, tag, m_callBack});
    SKPaymentQueue::defaultQueue().addPayment({productIdentifier, 1, tag});
}

// ---- The queue ----------------------------------------------------------------

void XXInAppPurchseManager::emptyUpdate() { callBack(-1, kUnknownErrorText); }

void XXInAppPurchseManager::completeTransaction(const SKPaymentTransactionPtr& transaction)
{
    recordTransaction(transaction);
}

// Filed like a purchase, but its state is not Purchased, so recordTransaction takes no waiting
// callback for it.
void XXInAppPurchseManager::restoreTransaction(const SKPaymentTransactionPtr& transaction)
{
    completeTransaction(transaction);
}

void XXInAppPurchseManager::failedTransaction(const SKPaymentTransactionPtr& transaction)
{
    // Errors not listed below keep -1 and the unknown-error text; an unwritable store changes only
    // the text.
    int64_t code = -1;
    const char* text = kUnknownErrorText;
    switch (transaction->errorCode) {
    case platform::SKErrorPaymentCancelled:
        code = 2;
        text = "用户取消交易";
        break;
    case platform::SKErrorClientInvalid:
        code = kClientInvalidResult;
        text = "客户端不允许此操作";
        break;
    case platform::SKErrorPaymentInvalid:
        code = 3;
        text = "交易非法";
        break;
    case platform::SKErrorPaymentNotAllowed:
        code = 4;
        text = "用户不允许内购";
        break;
    case platform::SKErrorStoreNotWritable:
        text = kStoreNotWritableText;
        break;
    default:
        break;
    }
    SKPaymentQueue::defaultQueue().finishTransaction(transaction);
    // The result is dropped on purpose: the screen is told through m_callBack below. The entry
    // still has to go, or a later transaction of the same product and tag would pick up this stale
    // callback.
    takeAwaited(*transaction);
    callBack(code, text);
}

XXCodeCallback XXInAppPurchseManager::takeAwaited(const platform::SKPaymentTransaction& transaction)
{
    // A transaction that names no buyer (a store that lost it) is taken for
    // the oldest purchase of its product: only what the screen hears rides on it.
    const std::string& tag = transaction.payment.applicationUsername;
    // Searched from the front, so of two equal purchases the older one is answered first. With a
    // tag, both product and tag must match.
    for (auto it = m_awaited.begin(); it != m_awaited.end(); ++it)
        if (it->product == transaction.payment.productIdentifier && (tag.empty() || it->buyerTag == tag)) {
            // Moved out before the erase, which destroys the entry.
            auto callback = std::move(it->callback);
            m_awaited.erase(it);
            return callback;
        }
    return {};
}

void XXInAppPurchseManager::deferredTransaction(const SKPaymentTransactionPtr&)
{
    // Nothing is charged yet and the store reports the outcome whenever it is
    // decided: the screen stops waiting and says so.
    callBack(0, kDeferredText);
}

void XXInAppPurchseManager::recordTransaction(const SKPaymentTransactionPtr& transaction)
{
    // From here on the callback is filed under the transaction id, the only key that verified has.
    // An entry without a callback is not filed.
    if (transaction->transactionState == platform::SKPaymentTransactionState::Purchased && transaction->transactionIdentifier)
        if (auto asker = takeAwaited(*transaction))
            m_askers[*transaction->transactionIdentifier] = std::move(asker);
    auto item = std::make_shared<XXInAppPurchaseTransactionItem>();
    item->setHallID(s_hallId);
    const auto outcome = m_records.recordThenFinish(item, transaction, m_unfinished);
    if (outcome == PurchaseRecords::Finish::Held) {
        // Paid, and kept only in memory and by the store: the screen that
        // bought it hears so at once, not only when the pay centre answers.
        const std::string& id = item->transactionID();
        auto asker = m_askers.find(id);
        if (asker != m_askers.end() && asker->second) {
            // Remembered so that verified does not tell this screen a second time that the payment
            // waits; it then reports only a final verdict.
            m_toldHeld.insert(id);
            asker->second(kHeldResult, kNotRecordedText);
        } else {
            ui::ToastCenter::defaultCenter().makeToast(kNotRecordedText);
        }
    }
    // A transaction without an identifier leaves nothing to verify. In the other cases, held ones
    // included, the receipt is tried at once.
    if (outcome != PurchaseRecords::Finish::NoIdentifier)
        verifyTransactionReceipt();
}

// ---- Verification ---------------------------------------------------------------

std::shared_ptr<VMStoredTransactionItem> XXInAppPurchseManager::nextSendable(
    bool& guestWaiting, std::shared_ptr<VMStoredTransactionItem>& unclaimed) const
{
    // Both results are cleared before the early returns, so the caller never reads old values.
    guestWaiting = false;
    unclaimed = nullptr;
    const auto& list = m_records.transactionSaveList();
    if (!list)
        return nullptr;
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    if (!user || user->ID == 0)
        return nullptr;
    // A receipt that can be sent wins over one that needs a question. With user 7 logged in and
    // the list holding A of unknown buyer, then B of user 7, A is noted in unclaimed and B is
    // returned. Of several unclaimed receipts the first is kept.
    for (const auto& [id, item] : *list) {
        // A receipt that failed in this round is skipped. Without this, verified and
        // verifyTransactionReceipt would send the same one over and over with no delay.
        if (m_triedThisRound.contains(id))
            continue;
        if (item->buyerUnknown()) {
            // Nothing says who paid for it: it waits for its buyer's word.
            if (user->isGuest)
                guestWaiting = true;
            else if (!unclaimed && !m_notTheirs.contains({user->ID, id}))
                unclaimed = item;
            continue;
        }
        if (item->userID() == 0) {
            // A restored receipt with no buyer on record: the logged-in user's,
            // unless that is a guest.
            if (user->isGuest) {
                guestWaiting = true;
                continue;
            }
            return item;
        }
        // Another user's receipt would be refused in this user's name: it
        // waits for its own buyer's login.
        if (item->userID() == user->ID)
            return item;
    }
    return nullptr;
}

void XXInAppPurchseManager::askForBuyer(const VMStoredTransactionItem& item, int64_t userId)
{
    if (auto shown = m_buyerQuestion.alert.lock(); shown && shown->isVisible()) {
        // The same user already has a question on screen, so it stays; another receipt waits until
        // that one is answered.
        if (m_buyerQuestion.userId == userId)
            return;
        // Asked of a user who is gone: the question is no longer theirs.
        shown->setDelegate(nullptr);
        shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), false);
    }
    std::string order = item.theproductIdentifier();
    // A known package reads as amount and price, such as 8400K点（6元）. A product outside this
    // channel's list is shown by its bare identifier.
    for (const auto& package : appStorePackages(bundleQid()))
        if (package.identifier == item.theproductIdentifier())
            order = package.name + "K点（" + package.price + "元）";
    // Id and user are stored before the alert shows, because the answer is judged by them and not
    // by whoever is logged in at that moment.
    m_buyerQuestion.transactionId = item.transactionID();
    m_buyerQuestion.userId = userId;
    auto alert = std::make_shared<ui::UIAlertView>(kUnknownBuyerTitle,
                                                   std::string(kUnknownBuyerText) + "\n订单：" + order,
                                                   &m_buyerQuestion, kNotMineButton,
                                                   std::vector<std::string>{kClaimButton});
    m_buyerQuestion.alert = alert;
    alert->show();
}

void XXInAppPurchseManager::dropQuestionOfGoneUser()
{
    auto shown = m_buyerQuestion.alert.lock();
    if (!shown || !shown->isVisible())
        return;
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // The question stays only for the very user it was put to, and not for a guest. This runs at
    // logout and again at the start of each verification pass.
    if (user && user->ID == m_buyerQuestion.userId && !user->isGuest)
        return;
    shown->setDelegate(nullptr);
    shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), false);
}

void XXInAppPurchseManager::BuyerQuestion::alertViewClickedButtonAtIndex(ui::UIAlertView&, size_t index)
{
    auto& manager = XXInAppPurchseManager::defaultManager();
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // An answer counts only while the user it was asked of is logged in; who
    // is logged in now is asked in turn.
    if (!user || user->ID != userId || user->isGuest) {
        manager.verifyTransactionReceipt();
        return;
    }
    // Index 0 is the "not mine" button, which is also the cancel button; any other index claims
    // the receipt.
    if (index == 0) {
        // The next receipt of unknown buyer is asked about now, not at the
        // next round (which may never come while nothing else waits).
        manager.m_notTheirs.insert({userId, transactionId});
        manager.verifyTransactionReceipt();
        return;
    }
    // The claim is recorded first. The new round that follows applies it before choosing a
    // receipt, so the claimed one can go out under this user.
    manager.m_records.claim(transactionId, userId);
    manager.verifyPendingReceipts();
}

void XXInAppPurchseManager::verifyPendingReceipts()
{
    // Starts a fresh round: earlier failures may be tried again, and the waiting retry is
    // cancelled since this replaces it. If a request is under way, the pass below stops early and
    // verified carries on with the emptied set.
    m_triedThisRound.clear();
    platform::MainLoop::main().cancelPrevious(this, "retry");
    m_retryScheduled = false;
    verifyTransactionReceipt();
}

void XXInAppPurchseManager::retryLater()
{
    if (m_retryScheduled)
        return;
    m_retryScheduled = true;
    auto& loop = platform::MainLoop::main();
    const auto delay = m_retryDelay;
    // The delay for this retry was copied above, so the doubling counts from the next one: d, 2d,
    // 4d and so on up to kLongestRetryDelay. A settled receipt or a reload brings it back to
    // kFirstRetryDelay.
    m_retryDelay = std::min<std::chrono::milliseconds>(m_retryDelay * 2, kLongestRetryDelay);
    loop.postDelayed(delay, m_scope.bind([this] {
        m_retryScheduled = false;
        m_triedThisRound.clear();
        verifyTransactionReceipt();
    }), this, "retry");
}

void XXInAppPurchseManager::verifyTransactionReceipt()
{
    // Whatever waits in memory only goes on file with the first write that works.
    m_records.finishOnceWritten(m_unfinished);
    dropQuestionOfGoneUser();
    // One request at a time; its answer calls this method again. The two steps above come first
    // because they must happen even while a request is out.
    if (m_bIsLoading)
        return;
    // Before the choice below, so that a receipt just claimed already has its buyer when
    // nextSendable reads the list.
    m_records.applyClaims();
    bool guestWaiting = false;
    std::shared_ptr<VMStoredTransactionItem> unclaimed;
    auto item = nextSendable(guestWaiting, unclaimed);
    if (!item) {
        // The guest hint comes before the question. The user can be read without a check below,
        // because nextSendable sets unclaimed only with someone logged in.
        if (guestWaiting)
            ui::ToastCenter::defaultCenter().makeToast(kGuestText);
        else if (unclaimed)
            askForBuyer(*unclaimed, VMWebClientManager::defaultWebClient().currentUserItem()->ID);
        // Receipts refused or unanswered in this round go again later.
        if (!m_triedThisRound.empty())
            retryLater();
        return;
    }
    m_bIsLoading = true;
    int64_t userId = item->userID();
    int64_t hallId = item->hallID();
    // A restored receipt with no buyer goes out under the logged-in user and without a room.
    // nextSendable returns one only when a user who is not a guest is logged in.
    if (userId == 0) {
        userId = VMWebClientManager::defaultWebClient().currentUserItem()->ID;
        hallId = 0;
    }
    const std::string transactionId = item->transactionID();
    // The user id sent is also captured, so that verified can tell whether that buyer is still the
    // one logged in when the answer comes.
    m_api.verifyAppInPurchase(userId, transactionId, Base64::base64EncodedString(item->transactionReciept()), hallId,
                              m_scope.bind([this, transactionId, userId, generation = m_generation](
                                               int64_t code, const std::string& message) {
                                  if (generation == m_generation)
                                      verified(transactionId, userId, code, message);
                              }));
}

void XXInAppPurchseManager::verified(const std::string& transactionId, int64_t buyer, int64_t code,
                                     const std::string& message)
{
    m_bIsLoading = false;
    // These three codes are final: the record goes. With any other code it stays on file and joins
    // the round's tried set, to be sent again later.
    if (code == 1 || code == -202 || code == -203) {
        m_records.remove(transactionId);
        m_triedThisRound.erase(transactionId);
        // A transaction still open at the store, because its record could not be written, is
        // finished only now that a verdict makes the record needless.
        if (auto it = m_unfinished.find(transactionId); it != m_unfinished.end()) {
            SKPaymentQueue::defaultQueue().finishTransaction(it->second);
            m_unfinished.erase(it);
        }
        m_retryDelay = kFirstRetryDelay;
    } else {
        m_triedThisRound.insert(transactionId);
    }
    // Read before the set is updated further down, where a kept receipt is added and would
    // otherwise look left behind from the start.
    const bool leftBehind = m_leftBehind.contains(transactionId);
    const bool settled = code == 1 || code == -202 || code == -203;
    // "Already processed" after a try of this process heard no verdict: that
    // try was credited and its answer lost, so the buyer has not heard yet.
    const bool credited = code == 1 || (code == -202 && m_unanswered.contains(transactionId));
    if (settled)
        m_unanswered.erase(transactionId);
    else
        m_unanswered.insert(transactionId);
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // Taking the callback out of the map means that it runs at most once, whichever branch is
    // used.
    if (!user || user->ID != buyer) {
        // The buyer is no longer logged in: whoever is hears nothing of it (a
        // waiting screen only stops waiting), and the buyer hears of the
        // credit at their next login.
        if (auto asker = m_askers.extract(transactionId); asker && asker.mapped())
            asker.mapped()(kOtherBuyerResult, "");
        m_toldHeld.erase(transactionId);
        if (credited)
            m_creditsToTell.insert(buyer);
    } else if (auto asker = m_askers.extract(transactionId)) {
        // The screen that bought it hears once; a receipt kept for later is
        // a payment made, not a failure. One already told that its record
        // waits hears only the credit.
        const bool toldHeld = m_toldHeld.erase(transactionId) > 0;
        // A screen told earlier that its record waits is not called for a further failure, but is
        // called for a verdict. Its callback is gone either way, so a later credit is told by
        // toast through m_leftBehind.
        if (asker.mapped() && (settled || !toldHeld))
            asker.mapped()(code, settled ? message : std::string(kPaidNotYetCreditedText));
    } else if (credited && leftBehind) {
        ui::ToastCenter::defaultCenter().makeToast(kRecoveredCreditText);
    } else if (code == -203) {
        ui::ToastCenter::defaultCenter().makeToast(message);
    }
    // A kept receipt now counts as left behind, since no screen waits for it any more. The pass
    // that follows ends because this receipt is in the tried set.
    if (settled)
        m_leftBehind.erase(transactionId);
    else
        m_leftBehind.insert(transactionId);
    // Other failures are retried quietly.
    verifyTransactionReceipt();
}
