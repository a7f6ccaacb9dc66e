// What each purchase manager keeps of pending App Store transactions: the
// recorded items by transaction id and the last buyer of each product on this
// device, read from the shared Documents files at start and written back one
// entry at a time, so the other manager's entries in the same files stay.
// A record or a removal appends one entry (ReceiptFiles): its
// cost does not grow with what is pending, and it never waits for a disk sync.
// Each manager owns the items of its own class: it writes them under its own
// key, so that both managers' records of one transaction stay side by side,
// and it removes only those. An item of the other class that has no twin of
// the own class is read and verified alike, but left in the file for its
// owner. The buyer map is one for the process, whichever manager writes it.
// Both lists are absent until their file exists or something is recorded.
// Main thread only.
#pragma once

#include "model/VMStoredTransactionItem.h"
#include "platform/CallbackScope.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

class PurchaseRecords {
public:
    using TransactionList = std::map<std::string, std::shared_ptr<VMStoredTransactionItem>>;
    using ProductBuyers = std::map<std::string, std::string>;

    using ItemFactory = std::function<std::shared_ptr<VMStoredTransactionItem>()>;
    // ownClass: the class tag of the items this manager writes; keySuffix: what
    // its file keys add to the transaction id; makeItem: a fresh item of that class.
    PurchaseRecords(std::string ownClass, std::string keySuffix, ItemFactory makeItem);

    // Reads both files (items of any registered class that is a stored
    // transaction). A file that is there but cannot be read is moved aside
    // (never overwritten), the user is told, and the receipts its bytes still
    // hold are recorded again: each with the buyer its entry was written
    // with, else the buyer the store's unfinished transaction names, else the
    // product's last buyer here; one with none of these is marked
    // buyerUnknown and waits for a user's claim. A copy set
    // aside is read again at every launch until its receipts are on file,
    // then renamed "NAME.damaged.recovered".
    void load();
    static constexpr const char* kDamagedText = "购买记录已损坏，原文件已为您保留，可读出的订单将继续为您处理";

    // The buyer's id text under the product, in memory and in the file;
    // false when the file could not be written (the entry then waits in
    // memory for the next write of the file).
    bool recordBuyer(const std::string& productId, int64_t userId);
    // The recorded buyer read as a 64-bit number; 0 when none or unreadable.
    // Only for a transaction whose payment names no buyer (one made before
    // payments carried their buyer): a later purchase of the product by
    // another user replaces the entry.
    int64_t buyerOf(const std::string& productId) const;

    // What a payment carries as its application user name so that its
    // transaction, whenever and wherever the store reports it, is credited
    // to the user who paid and in the room where it was bought.
    struct Buyer {
        int64_t userId = 0;
        int64_t hallId = 0;
    };
    static std::string buyerTag(const Buyer& buyer);
    // Absent unless the text is a tag this client wrote with a real user.
    static std::optional<Buyer> buyerFromTag(const std::string& tag);

    enum class Recorded {
        Durable,       // in memory and in the file
        NotWritten,    // in memory only: the file could not be written
        NoIdentifier,  // dropped: a transaction without identifier
    };
    // Stores the item under its transaction id (replacing one with that id).
    Recorded record(const std::shared_ptr<VMStoredTransactionItem>& item);
    // Fills the item from the transaction (buyer and room from its payment;
    // when it names none, those of the receipt already recorded, a buyer not
    // known staying so; else the buyer from the product's entry and the room
    // already set on the item) and stores it; a transaction without identifier is logged and dropped.
    Recorded recordTransaction(const std::shared_ptr<VMStoredTransactionItem>& item,
                               const platform::SKPaymentTransaction& transaction);
    // What the user reads when a paid transaction's record could not be written.
    static constexpr const char* kNotRecordedText =
        "支付已完成，您的款项是安全的。手机存储空间不足，购买记录暂时无法保存，空间释放后或下次启动时将自动为您充值";
    enum class Finish {
        Finished,      // on file; finished in the store once the file is synced
        Held,          // its receipt or its buyer not on file: left unfinished
        NoIdentifier,  // nothing to verify; finished
    };
    // Records the transaction, then finishes it in the store once its record
    // and the buyers file are written and synced (heard back on the main
    // loop): until then a power cut could take the receipt while the store
    // had forgotten the purchase. It waits in `unfinished` meanwhile. One that
    // could not be written or synced stays unfinished (the store delivers it
    // again at the next launch) until a later write puts it on disk
    // (finishOnceWritten) or the service settles it.
    Finish recordThenFinish(const std::shared_ptr<VMStoredTransactionItem>& item,
                            const platform::SKPaymentTransactionPtr& transaction,
                            std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished);
    // Writes what waits in memory only (receipts and buyers), and finishes
    // the held transactions once it is all on file and synced.
    void finishOnceWritten(std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished);
    // A user's word that a receipt whose buyer is unknown is theirs: from now
    // on it is that user's, for both managers of this process (each picks it
    // up with applyClaims) and, once the write works, on file under every
    // entry the receipt has. False when the write failed (the claim then
    // holds for this process only).
    bool claim(const std::string& transactionId, int64_t userId);
    // Gives the claimed receipts of this process their buyer.
    void applyClaims();
    // Forgets the item and removes this manager's own entries of it from the file.
    void remove(const std::string& transactionId);
    // The first item in the list's own order (by transaction id), or null.
    std::shared_ptr<VMStoredTransactionItem> first() const;
    size_t count() const { return m_transactions ? m_transactions->size() : 0; }
    const std::optional<TransactionList>& transactionSaveList() const { return m_transactions; }
    const std::optional<ProductBuyers>& productSaveList() const { return products(); }

private:
    static std::optional<ProductBuyers>& products();
    // The transaction file as it stands, after a damaged one was set aside
    // and what any copy set aside still held was written back.
    std::optional<std::map<std::string, std::shared_ptr<platform::Codable>>> readTransactionFile();
    void recoverSetAside(std::optional<std::map<std::string, std::shared_ptr<platform::Codable>>>& list);
    // The receipts in the bytes that are not whole records (all of them for
    // a file of another form): what whole records say stands.
    std::vector<std::shared_ptr<VMStoredTransactionItem>> recoverReceipts(std::span<const uint8_t> bytes) const;
    // The buyer of a receipt found in a damaged file's bytes: the store's
    // unfinished transaction's (its room too), else the product's last buyer
    // here; 0 when neither is known.
    int64_t rescuedBuyer(VMStoredTransactionItem& item,
                         const std::vector<platform::SKPaymentTransactionPtr>& unfinished) const;
    // Appends the own items that are in memory only; those are then on file.
    bool writeUnsaved();
    // Finishes these held transactions once what is on file is synced; a
    // failed sync puts their receipts back among those to write.
    void finishWhenSynced(const std::vector<std::string>& ids,
                          std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished);
    // The products whose buyer is in memory only, and their write.
    static std::set<std::string>& unsavedBuyers();
    static bool writeBuyers();

    // The claims made in this process, by transaction id.
    static std::map<std::string, int64_t>& claims();

    ItemFactory m_makeItem;
    std::string m_ownClass;
    std::string m_keySuffix;
    std::optional<TransactionList> m_transactions;
    // Own items recorded while their file could not be written.
    std::set<std::string> m_unsaved;
    // For each transaction, the keys its own entries are on file under.
    std::map<std::string, std::set<std::string>> m_fileKeys;
    // For each receipt whose buyer is unknown, every entry it is on file under
    // (of either class), so that a claim reaches them all.
    std::map<std::string, std::map<std::string, std::shared_ptr<VMStoredTransactionItem>>> m_unknownEntries;
    // Last: a sync heard after this object went does nothing. A receipt's
    // sync belongs to no session: its transaction is finished whoever is
    // logged in by then.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
