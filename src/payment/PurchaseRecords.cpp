#include "payment/PurchaseRecords.h"

#include "foundation/VMUitily.h"
#include "platform/Log.h"

#include <charconv>

void PurchaseRecords::load()
{
    auto& uitily = VMUitily::defaultUitily();
    m_transactions.reset();
    if (auto list = uitily.localTransactionList()) {
        m_transactions.emplace();
        for (auto& [id, object] : *list)
            if (auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object))
                m_transactions->emplace(id, std::move(item));
    }
    m_products = uitily.localProductList();
}

void PurchaseRecords::recordBuyer(const std::string& productId, int64_t userId)
{
    if (!m_products)
        m_products.emplace();
    const std::string text = std::to_string(userId);
    (*m_products)[productId] = text;
    VMUitily::defaultUitily().recodeProductAtDocuments(productId, text);
}

int64_t PurchaseRecords::buyerOf(const std::string& productId) const
{
    if (!m_products)
        return 0;
    auto it = m_products->find(productId);
    if (it == m_products->end())
        return 0;
    int64_t id = 0;
    const std::string& text = it->second;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

void PurchaseRecords::record(const std::shared_ptr<VMStoredTransactionItem>& item)
{
    if (!item)
        return;
    if (!m_transactions)
        m_transactions.emplace();
    (*m_transactions)[item->transactionID()] = item;
    VMUitily::defaultUitily().recodeTransactionAtDocuments(item->transactionID(), item);
}

bool PurchaseRecords::recordTransaction(const std::shared_ptr<VMStoredTransactionItem>& item,
                                        const platform::SKPaymentTransaction& transaction)
{
    const std::string& productId = transaction.payment.productIdentifier;
    item->setTransactionReciept(transaction.transactionReceipt);
    item->setUserID(buyerOf(productId));
    item->setTransactionID(transaction.transactionIdentifier.value_or(""));
    item->setTheproductIdentifier(productId);
    if (item->transactionID().empty()) {
        VLOG_WARN("%s [Line %d] 虚假订单", __func__, __LINE__);
        return false;
    }
    record(item);
    return true;
}

void PurchaseRecords::remove(const std::string& transactionId)
{
    if (m_transactions)
        m_transactions->erase(transactionId);
    VMUitily::defaultUitily().removeTransactionAtDocuments(transactionId);
}

std::shared_ptr<VMStoredTransactionItem> PurchaseRecords::first() const
{
    if (!m_transactions || m_transactions->empty())
        return nullptr;
    return m_transactions->begin()->second;
}
