// The purchase files are kept as record files changed one entry at a time.
#include "payment/ReceiptFiles.h"

#include "foundation/VMUitily.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RecordFile.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

namespace records = platform::records;

// A file with more dead bytes than this, and more than live ones, is
// rewritten when read (at launch) and when appends have doubled it since it
// was last read or looked at: a file of settled purchases stays small however
// many are made in one run, and each append still costs the same on average.
constexpr size_t kCompactAbove = 64 * 1024;

// Per file, the size at which appends next look whether it is worth
// compacting (any thread may append).
struct CompactionMarks {
    std::mutex mutex;
    std::map<std::filesystem::path, size_t> sizes;
};

CompactionMarks& compactionMarks()
{
    static CompactionMarks marks;
    return marks;
}

// Under the file's lock. A file that is not whole records is left as it is:
// its damaged bytes are for the next launch to search.
bool compactIfMostlyDead(const records::Locked& file, const std::vector<uint8_t>& bytes, records::Replay& replay)
{
    if (!replay.intact || replay.deadBytes <= kCompactAbove || replay.deadBytes <= bytes.size() - replay.deadBytes)
        return false;
    if (!file.rewrite(replay.records)) {
        VLOG_WARN("%s could not be compacted", file.path.filename().c_str());
        return false;
    }
    return true;
}

void noteSize(const std::filesystem::path& path, size_t size)
{
    auto& marks = compactionMarks();
    std::lock_guard lock(marks.mutex);
    marks.sizes[path] = std::max(kCompactAbove, 2 * size);
}

size_t compactionMark(const std::filesystem::path& path)
{
    auto& marks = compactionMarks();
    std::lock_guard lock(marks.mutex);
    auto it = marks.sizes.find(path);
    return it == marks.sizes.end() ? kCompactAbove : it->second;
}

std::filesystem::path filePath(const char* name) { return VMUitily::defaultUitily().pathListWithName(name); }

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

records::Records archived(const ReceiptFiles::ArchivedDictionary& list)
{
    records::Records out;
    for (const auto& [key, item] : list)
        if (item)
            if (auto bytes = platform::KeyedArchiver::archivedData(*item))
                out[key] = std::move(*bytes);
    return out;
}

records::Records buyerRecords(const ReceiptFiles::ProductBuyers& list)
{
    records::Records out;
    for (const auto& [product, user] : list)
        out[product] = textBytes(user);
    return out;
}

ReceiptFiles::ArchivedDictionary unarchived(const records::Records& list)
{
    ReceiptFiles::ArchivedDictionary out;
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
        const size_t live = bytes->size() - replay.deadBytes;
        noteSize(path, compactIfMostlyDead(file, *bytes, replay) ? live : bytes->size());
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
        if (!file.append(puts, removals))
            return false;
        // Settled purchases leave dead entries behind: once the file has
        // doubled, it is read once to see whether they are most of it.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > compactionMark(path)) {
            if (auto bytes = file.read(); bytes && records::isRecordFile(*bytes)) {
                auto replay = records::replay(*bytes);
                noteSize(path, compactIfMostlyDead(file, *bytes, replay) ? bytes->size() - replay.deadBytes
                                                                          : bytes->size());
            }
        }
        return true;
    });
}

} // namespace

bool ReceiptFiles::recodeTransactionListAtDocuments(const ArchivedDictionary& list)
{
    return records::rewrite(filePath(kTransactionFile), archived(list));
}

std::optional<ReceiptFiles::ArchivedDictionary> ReceiptFiles::localTransactionList()
{
    auto entries = readEntries(filePath(kTransactionFile), olderTransactions);
    if (!entries)
        return std::nullopt;
    return unarchived(*entries);
}

bool ReceiptFiles::changeTransactionsAtDocuments(const ArchivedDictionary& puts, const std::vector<std::string>& removals)
{
    const auto bytes = archived(puts);
    if (bytes.size() != puts.size()) {
        VLOG_ERROR("a transaction could not be archived");
        return false;
    }
    return appendEntries(filePath(kTransactionFile), olderTransactions, bytes, removals, puts.empty());
}

bool ReceiptFiles::recodeTransactionAtDocuments(const std::string& transactionId,
                                            const std::shared_ptr<platform::Codable>& item)
{
    if (!item)
        return true;
    return changeTransactionsAtDocuments({{transactionId, item}}, {});
}

bool ReceiptFiles::removeTransactionAtDocuments(const std::string& transactionId)
{
    return changeTransactionsAtDocuments({}, {transactionId});
}

ReceiptFiles::WholeTransactions ReceiptFiles::wholeTransactionsIn(std::span<const uint8_t> bytes)
{
    if (!platform::records::isRecordFile(bytes))
        return {{}, {}, {{0, bytes.size()}}};
    auto replay = platform::records::replay(bytes);
    return {unarchived(replay.records), std::move(replay.removed), std::move(replay.notWhole)};
}

bool ReceiptFiles::recodeProductListAtDocuments(const ProductBuyers& list)
{
    return records::rewrite(filePath(kProductFile), buyerRecords(list));
}

std::optional<ReceiptFiles::ProductBuyers> ReceiptFiles::localProductList()
{
    auto entries = readEntries(filePath(kProductFile), olderBuyers);
    if (!entries)
        return std::nullopt;
    ProductBuyers buyers;
    for (const auto& [product, user] : *entries)
        buyers[product] = std::string(user.begin(), user.end());
    return buyers;
}

bool ReceiptFiles::changeProductsAtDocuments(const ProductBuyers& puts)
{
    return appendEntries(filePath(kProductFile), olderBuyers, buyerRecords(puts), {}, false);
}

bool ReceiptFiles::recodeProductAtDocuments(const std::string& productId, const std::string& userId)
{
    return changeProductsAtDocuments({{productId, userId}});
}
