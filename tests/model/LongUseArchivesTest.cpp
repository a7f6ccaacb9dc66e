// The archives the client writes, as long use grows them: a recharge history,
// the gift catalogue, a list of anchors, the pending purchases of an older
// build. Each is read back whole, or, past what the reader may hold, refused
// when written, with a log line, the file before it kept.
#include "ModelTestSupport.h"

#include "foundation/VMUitily.h"
#include "model/VMGiftItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMInAppPurchaseTransactionItem.h"
#include "payment/ReceiptFiles.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "support/LogCapture.h"
#include "support/NestedPlist.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace {

using nlohmann::json;

// Lists this long measure the sanitizer's shadow memory under ThreadSanitizer,
// not the readers, and take minutes there; they hold in the address build.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "long lists are read in the address-sanitized build"
#else
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

// A recharge record as the service lists them.
json rechargeRecords(size_t n)
{
    json records = json::array();
    for (size_t i = 0; i < n; ++i)
        records.push_back({{"money", 4000 * (1 + i % 5)},
                           {"point", 2 * (1 + i % 5)},
                           {"pay_time", "2024-03-" + std::to_string(1 + i % 28) + " 12:" + std::to_string(i % 60)},
                           {"orderid", "VM" + std::to_string(20240301000000 + i)},
                           {"status", 1}});
    return records;
}

// n items of a kind, each filled in by its number.
template <class Item, class Fill>
std::vector<std::shared_ptr<Item>> items(size_t n, Fill fill)
{
    std::vector<std::shared_ptr<Item>> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto item = std::make_shared<Item>();
        fill(*item, i);
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<std::shared_ptr<VMGiftItem>> gifts(size_t n)
{
    return items<VMGiftItem>(n, [](VMGiftItem& gift, size_t i) {
        gift.ID = int64_t(1000 + i);
        gift.name = "gift " + std::to_string(i);
        gift.imageString = "http://img.example.test/gift/" + std::to_string(i);
        gift.at_pic_md5 = "5d41402abc4b2a76b9719d911017c5" + std::to_string(i % 100);
        gift.price = double(10 * (i % 50));
    });
}

std::vector<std::shared_ptr<VMHotUserItem>> anchors(size_t n)
{
    return items<VMHotUserItem>(n, [](VMHotUserItem& anchor, size_t i) {
        anchor.ID = int64_t(500000 + i);
        anchor.name = "anchor " + std::to_string(i);
        anchor.picURL = "http://img.example.test/u/" + std::to_string(i) + "/head_200.jpg";
        anchor.curUserNum = int32_t(i % 5000);
        anchor.hallid = int64_t(2000 + i);
    });
}

// What the archive's file expands to, as its reader counts it: printed
// beside the bound for the note.
void printSize(const char* what, size_t n, const std::filesystem::path& path)
{
    // What the disk holds, once the writer has written it.
    platform::DiskWriter::shared().flush();
    std::error_code ec;
    std::printf("%s, %zu entries: %.2f MB on disk\n", what, n, double(std::filesystem::file_size(path, ec)) / 1e6);
}

class LongUseArchives : public ::testing::Test {
protected:
    VMUitily& uitily = VMUitily::defaultUitily();
};

// At the sizes long use reaches (15,000 recharges lost 1,000; 20,000 gifts,
// 20,000 anchors all), each is read back whole.
TEST_F(LongUseArchives, EachListAtItsLongestUseIsReadBackWhole)
{
    SKIP_UNDER_THREAD_SANITIZER();
    const json records = rechargeRecords(15000);
    ASSERT_TRUE(uitily.recodeListAtDocuments(records, "account_rechargeList"));
    printSize("recharge history", 15000, uitily.pathListWithName("account_rechargeList"));
    const auto kept = uitily.localJsonWithFileName("account_rechargeList");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 15000u);

    uitily.recodeGiftListAtDocuments(gifts(20000));
    printSize("gift catalogue", 20000, uitily.pathListWithName("path_giftList"));
    const auto catalogue = uitily.localListWithFileName<VMGiftItem>("path_giftList");
    ASSERT_TRUE(catalogue);
    ASSERT_EQ(catalogue->size(), 20000u);
    EXPECT_EQ(catalogue->back()->name, "gift 19999");

    uitily.recodeListAtDocuments(anchors(20000), "saved_anchors");
    printSize("anchors", 20000, uitily.pathListWithName("saved_anchors"));
    const auto saved = uitily.localListWithFileName<VMHotUserItem>("saved_anchors");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 20000u);
    EXPECT_EQ(saved->back()->ID, 519999);

}

// An older build's pending purchases, one keyed archive of them all: 10,000
// receipts of 4.5 KB (45 MB) are read whole.
TEST_F(LongUseArchives, AnOlderFileOfTenThousandPendingPurchasesIsReadWhole)
{
    SKIP_UNDER_THREAD_SANITIZER();
    std::map<std::string, std::shared_ptr<VMInAppPurchaseTransactionItem>> pending;
    for (int i = 0; i < 10000; ++i) {
        auto item = std::make_shared<VMInAppPurchaseTransactionItem>();
        item->setTransactionID("T" + std::to_string(i));
        item->setTheproductIdentifier("com.velmora.coins.60");
        item->setUserID(10086);
        item->setTransactionReciept(std::vector<uint8_t>(4500, uint8_t(i)));
        pending["T" + std::to_string(i)] = std::move(item);
    }
    const auto older = uitily.pathListWithName("path_tansactionList");
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(pending, older));
    printSize("older pending purchases", 10000, older);
    const auto list = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 10000u);
    EXPECT_EQ(std::dynamic_pointer_cast<VMStoredTransactionItem>(list->at("T9999"))->transactionReciept().size(),
              4500u);
    uitily.deleteFileAtDocmuent("path_tansactionList");
}

// Ten times as long: read back whole, or refused when written, saying so,
// and the file before kept as it was; never written to read as nothing.
struct TenTimes {
    const char* name;
    size_t entries;
    std::function<void(VMUitily&, size_t)> write;
    std::function<size_t(VMUitily&)> readBack;
};

const TenTimes kTenTimes[] = {
    {"account_rechargeList", 150000,
     [](VMUitily& u, size_t n) { (void)u.recodeListAtDocuments(rechargeRecords(n), "account_rechargeList"); },
     [](VMUitily& u) { return u.localJsonWithFileName("account_rechargeList").value_or(json::array()).size(); }},
    {"path_giftList", 200000, [](VMUitily& u, size_t n) { u.recodeGiftListAtDocuments(gifts(n)); },
     [](VMUitily& u) {
         return u.localListWithFileName<VMGiftItem>("path_giftList").value_or(decltype(gifts(0)){}).size();
     }},
    {"saved_anchors", 200000, [](VMUitily& u, size_t n) { u.recodeListAtDocuments(anchors(n), "saved_anchors"); },
     [](VMUitily& u) {
         return u.localListWithFileName<VMHotUserItem>("saved_anchors").value_or(decltype(anchors(0)){}).size();
     }},
};

class TenTimesLonger : public ::testing::TestWithParam<TenTimes> {};

TEST_P(TenTimesLonger, IsReadBackWholeOrRefusedWhenWritten)
{
    SKIP_UNDER_THREAD_SANITIZER();
    auto& uitily = VMUitily::defaultUitily();
    const TenTimes& row = GetParam();
    row.write(uitily, 3);
    ASSERT_EQ(row.readBack(uitily), 3u);
    test_support::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    row.write(uitily, row.entries);
    std::printf("%s, %zu entries: written in %.1f s\n", row.name, row.entries,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    const size_t read = row.readBack(uitily);
    if (read == row.entries) {
        printSize(row.name, row.entries, uitily.pathListWithName(row.name));
        return;
    }
    EXPECT_TRUE(log.contains("more than it may be read back: not written")) << "refused without a word";
    EXPECT_EQ(read, 3u) << "the file before is kept";
}

INSTANTIATE_TEST_SUITE_P(LongUseArchives, TenTimesLonger, ::testing::ValuesIn(kTenTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// A file past the bound (no writer of ours makes one) is set aside, with a
// log line, where the readers of damaged files look for it.
TEST_F(LongUseArchives, AnArchivePastTheBoundIsSetAsideNotReadAsNothing)
{
    // One text of a megabyte that a list holds a thousand times, as no
    // writer of ours makes it.
    const auto file = uitily.pathListWithName("too_large_anchors");
    const auto bytes = test_support::sharedBinaryPlist(1000, 1, 1u << 20);
    ASSERT_TRUE(platform::files::writeAtomic(file, std::span<const uint8_t>(bytes)));

    test_support::LogCapture log;
    EXPECT_FALSE(uitily.localListWithFileName<VMHotUserItem>("too_large_anchors"));
    EXPECT_TRUE(log.contains("set aside as too_large_anchors.damaged"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".damaged"));
    std::filesystem::remove(file.string() + ".damaged");
}

} // namespace
