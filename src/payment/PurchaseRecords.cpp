#include "payment/PurchaseRecords.h"

#include "foundation/VMUitily.h"
#include "platform/Log.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/ui/ToastCenter.h"

#include <charconv>

namespace {

constexpr const char* kTransactionFile = "path_tansactionList";

} // namespace

PurchaseRecords::PurchaseRecords(std::string ownClass, std::string keySuffix)
    : m_ownClass(std::move(ownClass)), m_keySuffix(std::move(keySuffix))
{
}

std::optional<PurchaseRecords::ProductBuyers>& PurchaseRecords::products()
{
    static std::optional<ProductBuyers> buyers;
    return buyers;
}

void PurchaseRecords::load()
{
    auto& uitily = VMUitily::defaultUitily();
    m_transactions.reset();
    if (auto list = uitily.localTransactionList()) {
        m_transactions.emplace();
        for (auto& [key, object] : *list) {
            auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object);
            if (!item)
                continue;
            // Older files keyed every item by its bare id; the id inside is the one that counts.
            const std::string id = item->transactionID().empty() ? key : item->transactionID();
            auto [at, added] = m_transactions->emplace(id, item);
            if (!added && item->className() == m_ownClass)
                at->second = std::move(item);
        }
    }
    products() = uitily.localProductList();
}

void PurchaseRecords::recordBuyer(const std::string& productId, int64_t userId)
{
    auto& buyers = products();
    if (!buyers)
        buyers.emplace();
    const std::string text = std::to_string(userId);
    (*buyers)[productId] = text;
    VMUitily::defaultUitily().recodeProductAtDocuments(productId, text);
}

int64_t PurchaseRecords::buyerOf(const std::string& productId) const
{
    const auto& buyers = products();
    if (!buyers)
        return 0;
    auto it = buyers->find(productId);
    if (it == buyers->end())
        return 0;
    int64_t id = 0;
    const std::string& text = it->second;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

PurchaseRecords::Recorded PurchaseRecords::record(const std::shared_ptr<VMStoredTransactionItem>& item)
{
    if (!item || item->transactionID().empty())
        return Recorded::NoIdentifier;
    if (!m_transactions)
        m_transactions.emplace();
    (*m_transactions)[item->transactionID()] = item;
    // One entry changed in the file as it stands now, which is replaced whole
    // (atomically); whether that worked decides when the store hears of it.
    auto& uitily = VMUitily::defaultUitily();
    auto list = uitily.localTransactionList().value_or(VMUitily::ArchivedDictionary());
    list[item->transactionID() + m_keySuffix] = item;
    if (!platform::KeyedArchiver::archiveRootObject(list, uitily.pathListWithName(kTransactionFile))) {
        VLOG_ERROR("pending transaction %s could not be written", item->transactionID().c_str());
        return Recorded::NotWritten;
    }
    return Recorded::Durable;
}

PurchaseRecords::Recorded PurchaseRecords::recordTransaction(const std::shared_ptr<VMStoredTransactionItem>& item,
                                                             const platform::SKPaymentTransaction& transaction)
{
    const std::string& productId = transaction.payment.productIdentifier;
    item->setTransactionReciept(transaction.transactionReceipt);
    item->setUserID(buyerOf(productId));
    item->setTransactionID(transaction.transactionIdentifier.value_or(""));
    item->setTheproductIdentifier(productId);
    if (item->transactionID().empty()) {
        VLOG_WARN("%s [Line %d] 虚假订单", __func__, __LINE__);
        return Recorded::NoIdentifier;
    }
    return record(item);
}

void PurchaseRecords::remove(const std::string& transactionId)
{
    if (m_transactions)
        m_transactions->erase(transactionId);
    auto& uitily = VMUitily::defaultUitily();
    auto list = uitily.localTransactionList();
    if (!list)
        return;
    bool changed = false;
    for (auto it = list->begin(); it != list->end();) {
        auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(it->second);
        const bool own = item && item->className() == m_ownClass
                         && (item->transactionID() == transactionId
                             || (item->transactionID().empty() && it->first == transactionId + m_keySuffix));
        if (own) {
            it = list->erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        uitily.recodeTransactionListAtDocuments(*list);
}

std::shared_ptr<VMStoredTransactionItem> PurchaseRecords::first() const
{
    if (!m_transactions || m_transactions->empty())
        return nullptr;
    return m_transactions->begin()->second;
}

bool PurchaseRecords::recordThenFinish(const std::shared_ptr<VMStoredTransactionItem>& item,
                                       const platform::SKPaymentTransactionPtr& transaction,
                                       std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished)
{
    switch (recordTransaction(item, *transaction)) {
    case Recorded::Durable:
        platform::SKPaymentQueue::defaultQueue().finishTransaction(transaction);
        return true;
    case Recorded::NotWritten:
        unfinished[item->transactionID()] = transaction;
        ui::ToastCenter::defaultCenter().makeToast(kNotRecordedText);
        return true;
    case Recorded::NoIdentifier:
        platform::SKPaymentQueue::defaultQueue().finishTransaction(transaction);
        return false;
    }
    return false;
}
