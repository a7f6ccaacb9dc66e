// Recording and settling one receipt with 10 and with 10,000 receipts
// pending, and reading them at launch. The reference beside them is what one
// record cost when the receipts file was written whole at each change: the
// same pending list archived into a file of its own and synced.
#include "payment/PurchaseRecords.h"
#include "payment/ReceiptFiles.h"
#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/VMUitily.h"
#include "platform/AppHome.h"
#include "platform/KeyedArchive.h"
#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kProduct = "com.brisel.InAppPurchase.one";

std::shared_ptr<XXInAppPurchaseTransactionItem> receipt(const std::string& id)
{
    auto item = std::make_shared<XXInAppPurchaseTransactionItem>();
    item->setTransactionID(id);
    item->setTheproductIdentifier(kProduct);
    item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(kProduct, id, 1));
    item->setUserID(2002);
    return item;
}

ReceiptFiles::ArchivedDictionary pendingList(int64_t count)
{
    ReceiptFiles::ArchivedDictionary list;
    for (int64_t i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000000000000000000LL + i);
        list[id] = receipt(id);
    }
    return list;
}

// A fresh home whose receipts file holds `count` pending receipts.
void freshHome(int64_t count)
{
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-receipts-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    std::filesystem::remove_all(root / "home");
    platform::AppHome::setHome(root / "home");
    ReceiptFiles::recodeTransactionListAtDocuments(pendingList(count));
}

PurchaseRecords records()
{
    return PurchaseRecords("XXInAppPurchaseTransactionItem", "",
                           [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); });
}

void BM_RecordThenSettleOne(benchmark::State& state)
{
    freshHome(state.range(0));
    auto pending = records();
    pending.load();
    int64_t n = 0;
    for (auto _ : state) {
        const std::string id = "B" + std::to_string(n++);
        pending.record(receipt(id));
        pending.remove(id);
    }
    platform::records::flush();
}
BENCHMARK(BM_RecordThenSettleOne)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Launch(benchmark::State& state)
{
    freshHome(state.range(0));
    for (auto _ : state) {
        auto pending = records();
        pending.load();
        benchmark::DoNotOptimize(pending.count());
    }
}
BENCHMARK(BM_Launch)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// The reference: the whole pending list archived and synced, as each record
// and each credit did when the file was written whole.
void BM_Reference_WholeFileWrite(benchmark::State& state)
{
    freshHome(0);
    const auto list = pendingList(state.range(0));
    const auto path = platform::AppHome::tmp() / "whole";
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::KeyedArchiver::archiveRootObject(list, path));
}
BENCHMARK(BM_Reference_WholeFileWrite)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
