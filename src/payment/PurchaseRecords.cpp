#include "payment/PurchaseRecords.h"

#include "foundation/VMUitily.h"
#include "payment/ReceiptFiles.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/ui/ToastCenter.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace {

bool isPurchaseFileThere(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

// A file that was there as a file before it was read, and could not be read:
// moved out of the way so that no later write replaces what may still be
// recovered from it, and the user told. One past what may be read back the
// archive reader has set aside already, under the same name, and logged.
bool setAsideIfDamaged(const std::filesystem::path& path, bool wasThere)
{
    if (!wasThere)
        return false;
    if (isPurchaseFileThere(path)) {
        auto aside = platform::files::setAside(path, "damaged");
        VLOG_ERROR("purchase file %s could not be read; kept as %s", path.filename().c_str(),
                   aside ? aside->filename().c_str() : "(not movable)");
    }
    ui::ToastCenter::defaultCenter().makeToast(PurchaseRecords::kDamagedText);
    return true;
}

} // namespace

PurchaseRecords::PurchaseRecords(std::string ownClass, std::string keySuffix, ItemFactory makeItem)
    : m_makeItem(std::move(makeItem)), m_ownClass(std::move(ownClass)), m_keySuffix(std::move(keySuffix))
{
}

std::vector<std::shared_ptr<VMStoredTransactionItem>> PurchaseRecords::recoverReceipts(std::span<const uint8_t> bytes) const
{
    // Each receipt is kept whole as data in the archive: the store's JSON text
    // naming product and transaction. The buyer and room beside it are small
    // numbers that cannot be told apart once the file's index is gone.
    std::vector<std::shared_ptr<VMStoredTransactionItem>> items;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    constexpr std::string_view kStart = "{\"product_id\":";
    constexpr size_t kLongestReceipt = 4096;
    for (size_t at = text.find(kStart); at != std::string_view::npos; at = text.find(kStart, at + 1)) {
        // Its end is looked for no further than the longest receipt: a file
        // of openings with no brace after them is not read again for each.
        const size_t end = text.substr(at, kLongestReceipt + 1).find('}');
        if (end == std::string_view::npos)
            continue;
        const std::string_view receipt = text.substr(at, end + 1);
        auto json = platform::parseJson(receipt, 2);
        if (!json || !json->is_object())
            continue;
        auto product = json->find("product_id");
        auto id = json->find("transaction_id");
        if (product == json->end() || id == json->end() || !product->is_string() || !id->is_string()
            || id->get_ref<const std::string&>().empty())
            continue;
        auto item = m_makeItem();
        item->setTransactionReciept({receipt.begin(), receipt.end()});
        item->setTransactionID(id->get<std::string>());
        item->setTheproductIdentifier(product->get<std::string>());
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<ReceiptFiles::ArchivedDictionary> PurchaseRecords::readTransactionFile()
{
    auto& uitily = VMUitily::defaultUitily();
    const auto path = uitily.pathListWithName(ReceiptFiles::kTransactionFile);
    const bool wasThere = isPurchaseFileThere(path);
    auto list = ReceiptFiles::localTransactionList();
    if (!list && setAsideIfDamaged(path, wasThere))
        list = ReceiptFiles::localTransactionList();
    recoverSetAside(list);
    return list;
}

int64_t PurchaseRecords::rescuedBuyer(VMStoredTransactionItem& item,
                                      const std::vector<platform::SKPaymentTransactionPtr>& unfinished) const
{
    // The store's own transaction, when it has not been finished, names its buyer.
    for (const auto& transaction : unfinished)
        if (transaction->transactionIdentifier == item.transactionID())
            if (auto buyer = buyerFromTag(transaction->payment.applicationUsername)) {
                item.setHallID(buyer->hallId);
                return buyer->userId;
            }
    // Else the last buyer of its product on this device.
    return buyerOf(item.theproductIdentifier());
}

void PurchaseRecords::recoverSetAside(std::optional<ReceiptFiles::ArchivedDictionary>& list)
{
    // Each copy set aside ("NAME.damaged", "NAME.damaged.2", ...) is read again
    // at every launch until what it holds is on file: a kill between setting
    // it aside and writing its receipts back loses nothing.
    auto& uitily = VMUitily::defaultUitily();
    const auto path = uitily.pathListWithName(ReceiptFiles::kTransactionFile);
    const std::string prefix = path.filename().string() + ".damaged";
    std::error_code ec;
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name == prefix
            || (name.starts_with(prefix + ".") && name.size() > prefix.size() + 1
                && name.find_first_not_of("0123456789", prefix.size() + 1) == std::string::npos))
            copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    // The store's unfinished transactions, read once for every receipt rescued.
    std::optional<std::vector<platform::SKPaymentTransactionPtr>> unfinished;
    for (const auto& copy : copies) {
        const auto bytes = platform::files::read(copy);
        if (!bytes)
            continue;
        // Whole entries keep the buyer they were written with, and a whole
        // removal says its receipt was settled: that one is never sent
        // again. Receipts found only in the bytes that are not whole entries
        // take their buyer from what survives.
        const auto whole = ReceiptFiles::wholeTransactionsIn(*bytes);
        auto found = whole.entries;
        std::set<std::string> ids;
        for (const auto& [key, object] : found)
            if (auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object))
                ids.insert(item->transactionID().empty() ? key : item->transactionID());
        // Either manager's removal settles it (keys are the id, with a
        // manager's ":NAME" after it or not).
        const auto settled = [&](const std::string& id) {
            for (auto it = whole.removed.lower_bound(id); it != whole.removed.end() && it->starts_with(id); ++it)
                if (it->size() == id.size() || (*it)[id.size()] == ':')
                    return true;
            return false;
        };
        std::vector<std::shared_ptr<VMStoredTransactionItem>> rescued;
        for (const auto& [offset, length] : whole.notWhole) {
            auto more = recoverReceipts(std::span<const uint8_t>(*bytes).subspan(offset, length));
            rescued.insert(rescued.end(), more.begin(), more.end());
        }
        for (auto& item : rescued) {
            if (ids.contains(item->transactionID()) || settled(item->transactionID()))
                continue;
            if (!unfinished)
                unfinished = platform::SKPaymentQueue::defaultQueue().transactions();
            item->setUserID(rescuedBuyer(*item, *unfinished));
            // Nothing says who paid: whoever logs in next may not have.
            item->setBuyerUnknown(item->userID() == 0);
            ids.insert(item->transactionID());
            found[item->transactionID() + m_keySuffix] = item;
        }
        std::set<std::string> onFile;
        if (list)
            for (const auto& [key, object] : *list)
                if (auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object))
                    onFile.insert(item->transactionID().empty() ? key : item->transactionID());
        ReceiptFiles::ArchivedDictionary missing;
        for (const auto& [key, object] : found) {
            auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object);
            if (item && !onFile.contains(item->transactionID().empty() ? key : item->transactionID()))
                missing[key] = object;
        }
        if (!missing.empty()) {
            if (!ReceiptFiles::changeTransactionsAtDocuments(missing, {})) {
                VLOG_ERROR("receipts kept in %s could not be written back; read again at the next launch",
                           copy.filename().c_str());
                continue;
            }
            platform::records::flush();
            if (!list)
                list.emplace();
            for (auto& [key, object] : missing)
                list->emplace(key, object);
        }
        // Its receipts are on file: kept for whoever looks into it, no longer read.
        if (!platform::files::setAside(copy, "recovered"))
            VLOG_ERROR("%s could not be retired", copy.filename().c_str());
    }
}

bool PurchaseRecords::writeUnsaved()
{
    if (m_unsaved.empty() || !m_transactions)
        return true;
    ReceiptFiles::ArchivedDictionary puts;
    for (const auto& id : m_unsaved)
        if (auto it = m_transactions->find(id); it != m_transactions->end())
            puts[id + m_keySuffix] = it->second;
    if (!ReceiptFiles::changeTransactionsAtDocuments(puts, {}))
        return false;
    for (const auto& [key, item] : puts)
        m_fileKeys[key.substr(0, key.size() - m_keySuffix.size())].insert(key);
    m_unsaved.clear();
    return true;
}

std::optional<PurchaseRecords::ProductBuyers>& PurchaseRecords::products()
{
    static std::optional<ProductBuyers> buyers;
    return buyers;
}

std::set<std::string>& PurchaseRecords::unsavedBuyers()
{
    static std::set<std::string> unsaved;
    return unsaved;
}

bool PurchaseRecords::writeBuyers()
{
    auto& unsaved = unsavedBuyers();
    if (unsaved.empty() || !products())
        return true;
    ProductBuyers changed;
    for (const auto& product : unsaved)
        if (auto it = products()->find(product); it != products()->end())
            changed[product] = it->second;
    if (!ReceiptFiles::changeProductsAtDocuments(changed)) {
        VLOG_ERROR("the buyers of %zu products could not be written", unsaved.size());
        return false;
    }
    unsaved.clear();
    return true;
}

void PurchaseRecords::load()
{
    auto& uitily = VMUitily::defaultUitily();
    m_transactions.reset();
    m_unsaved.clear();
    m_fileKeys.clear();
    m_unknownEntries.clear();
    unsavedBuyers().clear();
    claims().clear();
    // What a compaction killed before its rename left is of no use: the
    // file it was to replace is still whole.
    for (const char* file : {ReceiptFiles::kTransactionFile, ReceiptFiles::kProductFile})
        platform::records::removeLeftovers(uitily.pathListWithName(file));
    // The buyers first: a receipt rescued from a damaged file may need them.
    const auto buyersFile = uitily.pathListWithName(ReceiptFiles::kProductFile);
    const bool buyersWereThere = isPurchaseFileThere(buyersFile);
    products() = ReceiptFiles::localProductList();
    if (!products())
        setAsideIfDamaged(buyersFile, buyersWereThere);
    if (auto list = readTransactionFile()) {
        m_transactions.emplace();
        for (auto& [key, object] : *list) {
            auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object);
            if (!item)
                continue;
            // Older files keyed every item by its bare id; the id inside is the one that counts.
            const std::string id = item->transactionID().empty() ? key : item->transactionID();
            if (item->className() == m_ownClass)
                m_fileKeys[id].insert(key);
            if (item->buyerUnknown())
                m_unknownEntries[id][key] = item;
            auto [at, added] = m_transactions->emplace(id, item);
            if (!added && item->className() == m_ownClass)
                at->second = std::move(item);
        }
    }
}

bool PurchaseRecords::recordBuyer(const std::string& productId, int64_t userId)
{
    auto& buyers = products();
    if (!buyers)
        buyers.emplace();
    (*buyers)[productId] = std::to_string(userId);
    unsavedBuyers().insert(productId);
    return writeBuyers();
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

std::string PurchaseRecords::buyerTag(const Buyer& buyer)
{
    return std::to_string(buyer.userId) + ":" + std::to_string(buyer.hallId);
}

std::optional<PurchaseRecords::Buyer> PurchaseRecords::buyerFromTag(const std::string& tag)
{
    const auto colon = tag.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    Buyer buyer;
    const char* begin = tag.data();
    const char* end = begin + tag.size();
    auto user = std::from_chars(begin, begin + colon, buyer.userId);
    auto hall = std::from_chars(begin + colon + 1, end, buyer.hallId);
    if (user.ec != std::errc() || user.ptr != begin + colon || hall.ec != std::errc() || hall.ptr != end
        || buyer.userId <= 0 || buyer.hallId < 0)
        return std::nullopt;
    return buyer;
}

PurchaseRecords::Recorded PurchaseRecords::record(const std::shared_ptr<VMStoredTransactionItem>& item)
{
    if (!item || item->transactionID().empty())
        return Recorded::NoIdentifier;
    if (!m_transactions)
        m_transactions.emplace();
    (*m_transactions)[item->transactionID()] = item;
    if (item->buyerUnknown())
        m_unknownEntries[item->transactionID()][item->transactionID() + m_keySuffix] = item;
    // One entry appended (with those that could not be written before):
    // whether that worked decides when the store hears of it.
    m_unsaved.insert(item->transactionID());
    if (!writeUnsaved()) {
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
    item->setTransactionID(transaction.transactionIdentifier.value_or(""));
    item->setTheproductIdentifier(productId);
    if (item->transactionID().empty()) {
        VLOG_WARN("%s [Line %d] 虚假订单", __func__, __LINE__);
        return Recorded::NoIdentifier;
    }
    std::shared_ptr<VMStoredTransactionItem> known;
    if (m_transactions)
        if (auto it = m_transactions->find(item->transactionID()); it != m_transactions->end())
            known = it->second;
    if (auto buyer = buyerFromTag(transaction.payment.applicationUsername)) {
        item->setUserID(buyer->userId);
        item->setHallID(buyer->hallId);
    } else if (known && (known->userID() != 0 || known->buyerUnknown())) {
        // Delivered again (a purchase the store still held when the app
        // closed, or a store that reports it twice) naming nobody: what the
        // file says of its buyer stands. A receipt whose buyer is not known
        // stays so, or it would go in the name of whoever is logged in.
        item->setUserID(known->userID());
        item->setHallID(known->hallID());
        item->setBuyerUnknown(known->buyerUnknown());
    } else {
        item->setUserID(buyerOf(productId));
    }
    return record(item);
}

std::map<std::string, int64_t>& PurchaseRecords::claims()
{
    static std::map<std::string, int64_t> claimed;
    return claimed;
}

bool PurchaseRecords::claim(const std::string& transactionId, int64_t userId)
{
    if (userId <= 0)
        return false;
    claims()[transactionId] = userId;
    applyClaims();
    auto entries = m_unknownEntries.find(transactionId);
    if (entries == m_unknownEntries.end())
        return true;
    ReceiptFiles::ArchivedDictionary puts;
    for (auto& [key, item] : entries->second) {
        item->setUserID(userId);
        item->setBuyerUnknown(false);
        puts[key] = item;
    }
    if (!ReceiptFiles::changeTransactionsAtDocuments(puts, {})) {
        VLOG_ERROR("the claim of transaction %s could not be written; it holds until this process ends",
                   transactionId.c_str());
        return false;
    }
    m_unknownEntries.erase(entries);
    return true;
}

void PurchaseRecords::applyClaims()
{
    if (!m_transactions || claims().empty())
        return;
    for (const auto& [id, userId] : claims())
        if (auto it = m_transactions->find(id); it != m_transactions->end() && it->second->buyerUnknown()) {
            it->second->setUserID(userId);
            it->second->setBuyerUnknown(false);
        }
}

void PurchaseRecords::remove(const std::string& transactionId)
{
    if (m_transactions)
        m_transactions->erase(transactionId);
    m_unsaved.erase(transactionId);
    m_unknownEntries.erase(transactionId);
    // Only this manager's own entries of it: the other manager's twin stays.
    auto keys = m_fileKeys.extract(transactionId);
    if (!keys)
        return;
    const std::vector<std::string> removals(keys.mapped().begin(), keys.mapped().end());
    if (!ReceiptFiles::changeTransactionsAtDocuments({}, removals))
        VLOG_ERROR("settled transaction %s could not be taken off the file", transactionId.c_str());
}

std::shared_ptr<VMStoredTransactionItem> PurchaseRecords::first() const
{
    if (!m_transactions || m_transactions->empty())
        return nullptr;
    return m_transactions->begin()->second;
}

PurchaseRecords::Finish PurchaseRecords::recordThenFinish(const std::shared_ptr<VMStoredTransactionItem>& item,
                                                          const platform::SKPaymentTransactionPtr& transaction,
                                                          std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished)
{
    switch (recordTransaction(item, *transaction)) {
    case Recorded::Durable:
        if (writeBuyers()) {
            unfinished[item->transactionID()] = transaction;
            finishWhenSynced({item->transactionID()}, unfinished);
            return Finish::Finished;
        }
        [[fallthrough]];
    case Recorded::NotWritten:
        unfinished[item->transactionID()] = transaction;
        return Finish::Held;
    case Recorded::NoIdentifier:
        break;
    }
    platform::SKPaymentQueue::defaultQueue().finishTransaction(transaction);
    return Finish::NoIdentifier;
}

void PurchaseRecords::finishOnceWritten(std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished)
{
    if (m_unsaved.empty() && unsavedBuyers().empty() && unfinished.empty())
        return;
    const bool buyers = writeBuyers();
    if (!writeUnsaved())
        return;
    if (!buyers)
        return;
    std::vector<std::string> ids;
    for (const auto& [id, transaction] : unfinished)
        ids.push_back(id);
    finishWhenSynced(ids, unfinished);
}

void PurchaseRecords::finishWhenSynced(const std::vector<std::string>& ids,
                                       std::map<std::string, platform::SKPaymentTransactionPtr>& unfinished)
{
    if (ids.empty())
        return;
    std::vector<std::pair<std::string, platform::SKPaymentTransactionPtr>> held;
    for (const auto& id : ids)
        if (auto it = unfinished.find(id); it != unfinished.end())
            held.emplace_back(id, it->second);
    auto& uitily = VMUitily::defaultUitily();
    platform::records::whenSynced(
        {uitily.pathListWithName(ReceiptFiles::kTransactionFile), uitily.pathListWithName(ReceiptFiles::kProductFile)},
        m_scope.bind([this, held = std::move(held), &unfinished](bool synced) {
            for (const auto& [id, transaction] : held) {
                // Settled meanwhile, or delivered again and held anew.
                auto it = unfinished.find(id);
                if (it == unfinished.end() || it->second != transaction)
                    continue;
                if (synced && m_unsaved.contains(id)) {
                    // A failed sync heard first: finished once written again.
                    continue;
                } else if (synced) {
                    platform::SKPaymentQueue::defaultQueue().finishTransaction(transaction);
                    unfinished.erase(it);
                } else if (m_transactions && m_transactions->contains(id)) {
                    // What failed to sync may not be on disk: written again
                    // by the next write, and finished only once that syncs.
                    VLOG_ERROR("the receipt of transaction %s could not be synced; kept unfinished", id.c_str());
                    m_unsaved.insert(id);
                }
            }
        }));
}
