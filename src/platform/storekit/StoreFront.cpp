#include "platform/storekit/StoreFront.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/storekit/SKPaymentQueue.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <algorithm>

namespace platform {

StoreFront& StoreFront::shared()
{
    static StoreFront store;
    return store;
}

void StoreFront::setProducts(std::vector<SKProduct> products)
{
    std::lock_guard lock(m_lock);
    m_products = std::move(products);
}

std::vector<SKProduct> StoreFront::products() const
{
    std::lock_guard lock(m_lock);
    return m_products;
}

void StoreFront::setCanMakePayments(bool allowed)
{
    std::lock_guard lock(m_lock);
    m_canMakePayments = allowed;
}

bool StoreFront::canMakePayments() const
{
    std::lock_guard lock(m_lock);
    return m_canMakePayments;
}

void StoreFront::setRequestOutcome(RequestOutcome outcome)
{
    std::lock_guard lock(m_lock);
    m_outcome = outcome;
}

size_t StoreFront::requestCount() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void StoreFront::setAutomaticPurchases(bool on)
{
    std::lock_guard lock(m_lock);
    m_automatic = on;
}

bool StoreFront::automaticPurchases() const
{
    std::lock_guard lock(m_lock);
    return m_automatic;
}

void StoreFront::setPurchaseOutcome(PurchaseOutcome outcome, int32_t errorCode)
{
    std::lock_guard lock(m_lock);
    m_purchaseOutcome = outcome;
    m_purchaseError = errorCode;
}

StoreFront::PurchaseOutcome StoreFront::purchaseOutcome() const
{
    std::lock_guard lock(m_lock);
    return m_purchaseOutcome;
}

int32_t StoreFront::purchaseErrorCode() const
{
    std::lock_guard lock(m_lock);
    return m_purchaseError;
}

void StoreFront::deferPayment(const SKPayment& payment)
{
    std::lock_guard lock(m_lock);
    m_deferred.push_back(payment);
}

void StoreFront::approveDeferred() { decideDeferred(true); }

void StoreFront::declineDeferred() { decideDeferred(false); }

void StoreFront::decideDeferred(bool approved)
{
    std::vector<SKPayment> deferred;
    {
        std::lock_guard lock(m_lock);
        deferred.swap(m_deferred);
    }
    for (const auto& payment : deferred) {
        SKPaymentQueue::defaultQueue().deliverTransactions(
            {approved ? chargePayment(payment)
                      : SKPaymentTransaction::make(SKPaymentTransactionState::Failed, payment, std::nullopt,
                                                   SKErrorPaymentCancelled)});
    }
}

namespace {

std::filesystem::path storeFile() { return AppHome::library() / "StoreKit" / "transactions.json"; }

// Held around every read-change-write of the store's file: processes sharing
// the home never give one identifier twice nor drop each other's transactions.
files::FileLock lockStoreFile()
{
    return files::FileLock(storeFile().parent_path() / ".transactions.json.lock");
}

const char* stateName(SKPaymentTransactionState state)
{
    switch (state) {
    case SKPaymentTransactionState::Purchased:
        return "purchased";
    case SKPaymentTransactionState::Restored:
        return "restored";
    case SKPaymentTransactionState::Failed:
        return "failed";
    default:
        return "";
    }
}

std::optional<SKPaymentTransactionState> stateNamed(const std::string& name)
{
    for (auto state : {SKPaymentTransactionState::Purchased, SKPaymentTransactionState::Restored,
                       SKPaymentTransactionState::Failed})
        if (name == stateName(state))
            return state;
    return std::nullopt;
}

bool sameTransaction(const SKPaymentTransaction& a, const SKPaymentTransaction& b)
{
    if (a.transactionIdentifier || b.transactionIdentifier)
        return a.transactionIdentifier == b.transactionIdentifier;
    return &a == &b;
}

} // namespace

void StoreFront::loadLocked()
{
    // Read again before every change: another process on the home (a tool, a
    // test, an older build) may have given identifiers or added and finished
    // transactions since.
    const auto text = files::readText(storeFile());
    if (!text)
        return;
    const auto parsed = platform::parseJson(*text);
    if (!parsed || !parsed->is_object()) {
        // Kept for whoever looks into it, never written over; identifiers go
        // on from a fresh random start, so none given before comes again.
        auto aside = files::setAside(storeFile(), "damaged");
        VLOG_ERROR("the store's transactions could not be read; kept as %s",
                   aside ? aside->filename().c_str() : "(not movable)");
        return;
    }
    const auto& json = *parsed;
    if (auto it = json.find("last"); it != json.end() && it->is_string()) {
        uint64_t last = 0;
        const std::string& text = it->get_ref<const std::string&>();
        if (std::from_chars(text.data(), text.data() + text.size(), last).ec == std::errc())
            m_lastTransaction = std::max(m_lastTransaction, last);
    }
    // The file's list, with the transactions already known here kept as the
    // same objects (observers and the queue hold them).
    std::vector<SKPaymentTransactionPtr> known = std::move(m_unfinished);
    m_unfinished.clear();
    auto takeKnown = [&](const SKPaymentTransaction& read) -> SKPaymentTransactionPtr {
        for (auto it = known.begin(); it != known.end(); ++it) {
            const auto& t = **it;
            const bool same = read.transactionIdentifier
                                  ? t.transactionIdentifier == read.transactionIdentifier
                                  : !t.transactionIdentifier && t.transactionState == read.transactionState
                                        && t.payment.productIdentifier == read.payment.productIdentifier
                                        && t.payment.applicationUsername == read.payment.applicationUsername
                                        && t.errorCode == read.errorCode;
            if (same) {
                auto found = *it;
                known.erase(it);
                return found;
            }
        }
        return nullptr;
    };
    if (auto it = json.find("unfinished"); it != json.end() && it->is_array()) {
        for (const auto& entry : *it) {
            if (!entry.is_object() || !entry.value("product", nlohmann::json()).is_string()
                || !entry.value("state", nlohmann::json()).is_string())
                continue;
            auto state = stateNamed(entry["state"].get<std::string>());
            if (!state)
                continue;
            std::optional<std::string> id;
            if (entry.contains("id") && entry["id"].is_string())
                id = entry["id"].get<std::string>();
            const int32_t error = entry.value("error", nlohmann::json()).is_number_integer() ? entry["error"].get<int32_t>() : 0;
            SKPayment payment{entry["product"].get<std::string>()};
            if (auto user = entry.find("user"); user != entry.end() && user->is_string())
                payment.applicationUsername = user->get<std::string>();
            auto read = SKPaymentTransaction::make(*state, std::move(payment), id, error);
            auto same = takeKnown(*read);
            m_unfinished.push_back(same ? same : read);
        }
    }
}

bool StoreFront::saveLocked() const
{
    nlohmann::json unfinished = nlohmann::json::array();
    for (const auto& t : m_unfinished) {
        nlohmann::json entry = {{"product", t->payment.productIdentifier},
                                {"state", stateName(t->transactionState)},
                                {"error", t->errorCode}};
        if (t->transactionIdentifier)
            entry["id"] = *t->transactionIdentifier;
        if (!t->payment.applicationUsername.empty())
            entry["user"] = t->payment.applicationUsername;
        unfinished.push_back(std::move(entry));
    }
    const nlohmann::json json = {{"last", std::to_string(m_lastTransaction)}, {"unfinished", std::move(unfinished)}};
    std::error_code ignored;
    std::filesystem::create_directories(storeFile().parent_path(), ignored);
    if (files::writeAtomic(storeFile(), json.dump()))
        return true;
    VLOG_WARN("the store's transactions could not be written");
    return false;
}

std::string StoreFront::nextTransactionIdentifier()
{
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    auto id = nextIdentifierLocked();
    saveLocked();
    return id;
}

SKPaymentTransactionPtr StoreFront::chargePayment(const SKPayment& payment)
{
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    auto bought = SKPaymentTransaction::make(SKPaymentTransactionState::Purchased, payment, nextIdentifierLocked());
    m_unfinished.push_back(bought);
    if (saveLocked())
        return bought;
    m_unfinished.pop_back();
    return SKPaymentTransaction::make(SKPaymentTransactionState::Failed, payment, std::nullopt, SKErrorUnknown);
}

std::string StoreFront::nextIdentifierLocked()
{
    loadLocked(); // the last identifier given by any process on the home
    if (m_lastTransaction == 0) {
        // Each app home starts at a random place of its own, as far apart as
        // 64 bits allow, so two homes paying on one service never share an
        // identifier; within a home they count up.
        std::random_device seed;
        const uint64_t random = (uint64_t(seed()) << 32) | seed();
        m_lastTransaction = kFirstTransaction + random % (UINT64_MAX - kFirstTransaction - (uint64_t(1) << 40));
    }
    return std::to_string(++m_lastTransaction);
}

std::vector<SKPaymentTransactionPtr> StoreFront::unfinishedTransactions() const
{
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    const_cast<StoreFront*>(this)->loadLocked();
    return m_unfinished;
}

void StoreFront::rememberUnfinished(const SKPaymentTransactionPtr& transaction)
{
    if (!transaction || *stateName(transaction->transactionState) == '\0')
        return;
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    loadLocked();
    for (const auto& t : m_unfinished)
        if (sameTransaction(*t, *transaction))
            return;
    m_unfinished.push_back(transaction);
    saveLocked();
}

void StoreFront::forgetUnfinished(const SKPaymentTransactionPtr& transaction)
{
    if (!transaction)
        return;
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    loadLocked();
    const size_t before = m_unfinished.size();
    std::erase_if(m_unfinished, [&](const SKPaymentTransactionPtr& t) { return sameTransaction(*t, *transaction); });
    if (m_unfinished.size() != before)
        saveLocked();
}

void StoreFront::relaunchForTesting()
{
    std::lock_guard lock(m_lock);
    m_lastTransaction = 0;
    m_unfinished.clear();
    m_deferred.clear();
}

void StoreFront::forgetAllUnfinished()
{
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    loadLocked();
    m_unfinished.clear();
    m_deferred.clear();
    saveLocked();
}

void StoreFront::reset()
{
    std::lock_guard lock(m_lock);
    auto fileLock = lockStoreFile();
    loadLocked();
    m_unfinished.clear();
    m_deferred.clear();
    m_purchaseOutcome = PurchaseOutcome::Purchased;
    m_purchaseError = 0;
    saveLocked();
    m_products.clear();
    m_canMakePayments = true;
    m_outcome = RequestOutcome::Catalogue;
    m_requests = 0;
    m_held.clear();
    m_automatic = true;
}

void StoreFront::startRequest(const std::shared_ptr<SKProductsRequest>& request)
{
    RequestOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        ++m_requests;
        outcome = m_outcome;
        if (outcome == RequestOutcome::Hold) {
            m_held.push_back(request);
            return;
        }
    }
    answer(request, outcome);
}

void StoreFront::releaseHeldRequests()
{
    std::vector<std::shared_ptr<SKProductsRequest>> held;
    RequestOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        held.swap(m_held);
        outcome = m_outcome == RequestOutcome::Hold ? RequestOutcome::Catalogue : m_outcome;
    }
    for (const auto& request : held)
        answer(request, outcome);
}

void StoreFront::answer(const std::shared_ptr<SKProductsRequest>& request, RequestOutcome outcome) const
{
    if (outcome == RequestOutcome::Failure) {
        MainLoop::main().post([request] { request->deliverFailure({0, "无法连接到 App Store"}); });
        return;
    }
    SKProductsResponse response;
    {
        std::lock_guard lock(m_lock);
        for (const auto& id : request->productIdentifiers()) {
            auto it = std::find_if(m_products.begin(), m_products.end(),
                                   [&](const SKProduct& p) { return p.productIdentifier == id; });
            if (it != m_products.end())
                response.products.push_back(*it);
            else
                response.invalidProductIdentifiers.push_back(id);
        }
    }
    MainLoop::main().post([request, response = std::move(response)] { request->deliver(response); });
}

} // namespace platform
