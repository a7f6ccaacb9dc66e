// The pending App Store transactions ("path_tansactionList", transaction
// id -> item) and the buyer of each product ("path_productList", product id
// -> user id text). Both purchase managers, and any other process on the
// home, keep items in these files: each change of an entry is appended to
// the file under its lock (platform/RecordFile.h), so it costs the same
// however many entries are pending and keeps every other writer's
// entries. A file in the keyed-archive form of older builds is read as
// such and turned into the record form at its first change. The readers
// answer nothing when the file is absent or damaged (not wholly
// readable); the whole-list writers replace the file.
// Main thread or any other: each change and read holds the file's lock.
#pragma once

#include "platform/KeyedArchive.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

class ReceiptFiles {
public:
    // The files' names under Documents.
    static constexpr const char* kTransactionFile = "path_tansactionList";
    static constexpr const char* kProductFile = "path_productList";

    using ArchivedDictionary = std::map<std::string, std::shared_ptr<platform::Codable>>;
    using ProductBuyers = std::map<std::string, std::string>;
    static bool recodeTransactionListAtDocuments(const ArchivedDictionary& list);
    static std::optional<ArchivedDictionary> localTransactionList();
    static bool recodeTransactionAtDocuments(const std::string& transactionId, const std::shared_ptr<platform::Codable>& item);
    static bool removeTransactionAtDocuments(const std::string& transactionId);
    // Several entries written and removed in one append.
    static bool changeTransactionsAtDocuments(const ArchivedDictionary& puts, const std::vector<std::string>& removals);
    static bool recodeProductListAtDocuments(const ProductBuyers& list);
    static std::optional<ProductBuyers> localProductList();
    static bool recodeProductAtDocuments(const std::string& productId, const std::string& userId);
    static bool changeProductsAtDocuments(const ProductBuyers& puts);
    // What a damaged file's bytes still hold whole, whatever form the file
    // is in: the transactions (with the item each was written with), the
    // keys whose last whole entry removed them, and where the bytes that are
    // not whole entries lie (offset, length: all of a file of another form).
    struct WholeTransactions {
        ArchivedDictionary entries;
        std::set<std::string> removed;
        std::vector<std::pair<size_t, size_t>> notWhole;
    };
    static WholeTransactions wholeTransactionsIn(std::span<const uint8_t> bytes);
};
