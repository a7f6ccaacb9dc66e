// The purchase files under Documents: pending transactions and the buyers of
// products, kept as record files changed one entry at a time.
#include "foundation/VMUitily.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RecordFile.h"

namespace {

namespace records = platform::records;

constexpr const char* kTransactionFile = "path_tansactionList";
constexpr const char* kProductFile = "path_productList";

// A file with more dead bytes than this, and more than live ones, is
// rewritten when read (at launch): appends never grow it without bound.
constexpr size_t kCompactAbove = 64 * 1024;

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

records::Records archived(const VMUitily::ArchivedDictionary& list)
{
    records::Records out;
    for (const auto& [key, item] : list)
        if (item)
            if (auto bytes = platform::KeyedArchiver::archivedData(*item))
                out[key] = std::move(*bytes);
    return out;
}

records::Records buyerRecords(const VMUitily::ProductBuyers& list)
{
    records::Records out;
    for (const auto& [product, user] : list)
        out[product] = textBytes(user);
    return out;
}

VMUitily::ArchivedDictionary unarchived(const records::Records& list)
{
    VMUitily::ArchivedDictionary out;
    for (const auto& [key, bytes] : list)
        if (auto item = platform::KeyedUnarchiver::unarchiveObjectWithData(bytes))
            out[key] = std::move(item);
    return out;
}

// The records of a file in the older keyed-archive form; nothing when it
// cannot be read.
using OlderReader = std::optional<records::Records> (*)(const std::filesystem::path&);

std::optional<records::Records> olderTransactions(const std::filesystem::path& path)
{
    auto list = platform::KeyedUnarchiver::unarchiveDictionaryWithFile(path);
    if (!list)
        return std::nullopt;
    return archived(*list);
}

std::optional<records::Records> olderBuyers(const std::filesystem::path& path)
{
    auto value = platform::KeyedUnarchiver::unarchiveJsonWithFile(path);
    if (!value || !value->is_object())
        return std::nullopt;
    records::Records out;
    for (auto it = value->begin(); it != value->end(); ++it)
        if (it.value().is_string())
            out[it.key()] = textBytes(it.value().get<std::string>());
    return out;
}

// The file's entries under its lock: nothing when absent or damaged.
std::optional<records::Records> readEntries(const std::filesystem::path& path, OlderReader older)
{
    return records::withLock(path, [&](const records::Locked& file) -> std::optional<records::Records> {
        auto bytes = file.read();
        if (!bytes)
            return std::nullopt;
        if (!records::isRecordFile(*bytes)) {
            // An older build's file: turned into records at once (launch
            // pays for it, not the first purchase), kept as it is when it
            // cannot be read.
            auto entries = older(path);
            if (entries && !file.rewrite(*entries))
                VLOG_WARN("%s could not be turned into records; read as it is", path.filename().c_str());
            return entries;
        }
        auto replay = records::replay(*bytes);
        if (!replay.intact)
            return std::nullopt;
        if (replay.deadBytes > kCompactAbove && replay.deadBytes > bytes->size() - replay.deadBytes
            && !file.rewrite(replay.records))
            VLOG_WARN("%s could not be compacted", path.filename().c_str());
        return std::move(replay.records);
    });
}

// One append under the lock; a file still in the older form is first turned
// into records (never when it cannot be read: that one is kept as it is).
bool appendEntries(const std::filesystem::path& path, OlderReader older, const records::Records& puts,
                   const std::vector<std::string>& removals, bool onlyIfPresent)
{
    return records::withLock(path, [&](const records::Locked& file) {
        // Only the first bytes are read: an append costs the same however
        // long the file is.
        const auto recordForm = file.inRecordForm();
        if (!recordForm && onlyIfPresent)
            return true;
        if (recordForm == false) {
            auto entries = older(path);
            if (!entries) {
                VLOG_ERROR("%s cannot be read; not changed", path.filename().c_str());
                return false;
            }
            if (!file.rewrite(*entries))
                return false;
        }
        return file.append(puts, removals);
    });
}

} // namespace

bool VMUitily::recodeTransactionListAtDocuments(const ArchivedDictionary& list)
{
    return records::rewrite(pathListWithName(kTransactionFile), archived(list));
}

std::optional<VMUitily::ArchivedDictionary> VMUitily::localTransactionList() const
{
    auto entries = readEntries(pathListWithName(kTransactionFile), olderTransactions);
    if (!entries)
        return std::nullopt;
    return unarchived(*entries);
}

bool VMUitily::changeTransactionsAtDocuments(const ArchivedDictionary& puts, const std::vector<std::string>& removals)
{
    const auto bytes = archived(puts);
    if (bytes.size() != puts.size()) {
        VLOG_ERROR("a transaction could not be archived");
        return false;
    }
    return appendEntries(pathListWithName(kTransactionFile), olderTransactions, bytes, removals, puts.empty());
}

bool VMUitily::recodeTransactionAtDocuments(const std::string& transactionId,
                                            const std::shared_ptr<platform::Codable>& item)
{
    if (!item)
        return true;
    return changeTransactionsAtDocuments({{transactionId, item}}, {});
}

bool VMUitily::removeTransactionAtDocuments(const std::string& transactionId)
{
    return changeTransactionsAtDocuments({}, {transactionId});
}

VMUitily::ArchivedDictionary VMUitily::wholeTransactionsIn(std::span<const uint8_t> bytes)
{
    if (!platform::records::isRecordFile(bytes))
        return {};
    return unarchived(platform::records::replay(bytes).records);
}

bool VMUitily::recodeProductListAtDocuments(const ProductBuyers& list)
{
    return records::rewrite(pathListWithName(kProductFile), buyerRecords(list));
}

std::optional<VMUitily::ProductBuyers> VMUitily::localProductList() const
{
    auto entries = readEntries(pathListWithName(kProductFile), olderBuyers);
    if (!entries)
        return std::nullopt;
    ProductBuyers buyers;
    for (const auto& [product, user] : *entries)
        buyers[product] = std::string(user.begin(), user.end());
    return buyers;
}

bool VMUitily::changeProductsAtDocuments(const ProductBuyers& puts)
{
    return appendEntries(pathListWithName(kProductFile), olderBuyers, buyerRecords(puts), {}, false);
}

bool VMUitily::recodeProductAtDocuments(const std::string& productId, const std::string& userId)
{
    return changeProductsAtDocuments({{productId, userId}});
}
