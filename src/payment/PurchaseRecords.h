// What each purchase manager keeps of pending App Store transactions: the
// recorded items by transaction id and the last buyer of each product on this
// device, read from the shared Documents files at start and written back one
// entry at a time, so the other manager's entries in the same files stay.
// Both lists are absent until their file exists or something is recorded.
// Main thread only.
#pragma once

#include "model/VMStoredTransactionItem.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class PurchaseRecords {
public:
    using TransactionList = std::map<std::string, std::shared_ptr<VMStoredTransactionItem>>;

    // Reads both files (items of any registered class that is a stored transaction).
    void load();

    // The buyer's id text under the product, in memory and in the file.
    void recordBuyer(const std::string& productId, int64_t userId);
    // The recorded buyer read as a 64-bit number; 0 when none or unreadable.
    int64_t buyerOf(const std::string& productId) const;

    // Stores the item under its transaction id (replacing one with that id).
    void record(const std::shared_ptr<VMStoredTransactionItem>& item);
    // Fills the item from the transaction (the buyer from the product's entry)
    // and stores it; a transaction without identifier is logged and dropped
    // (false).
    bool recordTransaction(const std::shared_ptr<VMStoredTransactionItem>& item,
                           const platform::SKPaymentTransaction& transaction);
    void remove(const std::string& transactionId);
    // The first item in the list's own order (by transaction id), or null.
    std::shared_ptr<VMStoredTransactionItem> first() const;
    size_t count() const { return m_transactions ? m_transactions->size() : 0; }
    const std::optional<TransactionList>& transactionSaveList() const { return m_transactions; }
    const std::optional<std::map<std::string, std::string>>& productSaveList() const { return m_products; }

private:
    std::optional<TransactionList> m_transactions;
    std::optional<std::map<std::string, std::string>> m_products;
};
