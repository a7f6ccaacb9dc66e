// What the purchase managers keep of pending transactions, on their own: the
// buyer tag a payment carries reads back only as this client writes it, the
// two managers' records of one transaction stay side by side and each removes
// only its own, a product's buyer is read back from the file, and a record
// without an identifier is dropped.
#include "PaymentFixture.h"

#include "model/VMInAppPurchaseTransactionItem.h"
#include "payment/PurchaseRecords.h"
#include "payment/VMInAppPurchaseManager.h"
#include "payment/XXInAppPurchaseTransactionItem.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include <gtest/gtest.h>

#include <limits>

using namespace payment_test;

namespace {

constexpr const char* kProduct = "com.brisel.InAppPurchase.one";

PurchaseRecords currentRecords()
{
    return PurchaseRecords("XXInAppPurchaseTransactionItem", "",
                           [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); });
}

PurchaseRecords olderRecords()
{
    return PurchaseRecords("VMInAppPurchaseTransactionItem", VMInAppPurchaseManager::kOwnKeySuffix,
                           [] { return std::make_shared<VMInAppPurchaseTransactionItem>(); });
}

template <typename Item>
std::shared_ptr<Item> receipt(const std::string& id, int64_t user)
{
    auto item = std::make_shared<Item>();
    item->setTransactionID(id);
    item->setTheproductIdentifier(kProduct);
    item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(kProduct, id, 1));
    item->setUserID(user);
    return item;
}

class PurchaseRecordsTest : public PaymentTest {};

} // namespace

TEST(PurchaseRecordsTags, ABuyerTagReadsBackOnlyAsThisClientWritesIt)
{
    const PurchaseRecords::Buyer written[] = {
        {1, 0}, {2002, 80001}, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}};
    for (const auto& buyer : written) {
        const auto tag = PurchaseRecords::buyerTag(buyer);
        const auto read = PurchaseRecords::buyerFromTag(tag);
        ASSERT_TRUE(read) << tag;
        EXPECT_EQ(read->userId, buyer.userId) << tag;
        EXPECT_EQ(read->hallId, buyer.hallId) << tag;
    }
    // What another client, the store or a damaged payment may carry: none of
    // it names a buyer.
    const char* refused[] = {"", "2002", ":80001", "2002:", "0:80001", "-2002:1", "2002:-1", "2002:1:2",
                             " 2002:1", "2002:1 ", "+2002:1", "2002:0x10", "abc:1", "2002:abc",
                             "99999999999999999999:1", "1:99999999999999999999", "2002：1"};
    for (const char* tag : refused)
        EXPECT_FALSE(PurchaseRecords::buyerFromTag(tag)) << "'" << tag << "'";
}

TEST_F(PurchaseRecordsTest, TheTwoManagersRecordsOfOneTransactionStaySideBySide)
{
    auto current = currentRecords();
    auto older = olderRecords();
    current.load();
    older.load();
    ASSERT_EQ(current.record(receipt<XXInAppPurchaseTransactionItem>("T1", 1001)), PurchaseRecords::Recorded::Durable);
    ASSERT_EQ(older.record(receipt<VMInAppPurchaseTransactionItem>("T1", 1002)), PurchaseRecords::Recorded::Durable);

    // The next launch: each reads its own record of the transaction.
    auto currentAgain = currentRecords();
    auto olderAgain = olderRecords();
    currentAgain.load();
    olderAgain.load();
    ASSERT_EQ(currentAgain.count(), 1u);
    ASSERT_EQ(olderAgain.count(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<XXInAppPurchaseTransactionItem>(currentAgain.first()));
    EXPECT_EQ(currentAgain.first()->userID(), 1001);
    EXPECT_TRUE(std::dynamic_pointer_cast<VMInAppPurchaseTransactionItem>(olderAgain.first()));
    EXPECT_EQ(olderAgain.first()->userID(), 1002);

    // The current manager settles its own: the older one's stays on file,
    // and is read (and left for its owner) by the current one.
    currentAgain.remove("T1");
    auto olderThird = olderRecords();
    olderThird.load();
    ASSERT_EQ(olderThird.count(), 1u);
    EXPECT_EQ(olderThird.first()->userID(), 1002);
    auto currentThird = currentRecords();
    currentThird.load();
    ASSERT_EQ(currentThird.count(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<VMInAppPurchaseTransactionItem>(currentThird.first()))
        << "the other manager's record, left on file for it";
}

TEST_F(PurchaseRecordsTest, AProductsBuyerIsReadBackFromTheFile)
{
    auto records = currentRecords();
    records.load();
    EXPECT_EQ(records.buyerOf(kProduct), 0) << "none recorded";
    ASSERT_TRUE(records.recordBuyer(kProduct, 1001));
    ASSERT_TRUE(records.recordBuyer(kProduct, 2002)) << "a later buyer replaces the entry";
    auto next = olderRecords();
    next.load();
    EXPECT_EQ(next.buyerOf(kProduct), 2002) << "one map for the process, read back from the file";
    EXPECT_EQ(next.buyerOf("com.brisel.InAppPurchase.none"), 0);
}

TEST_F(PurchaseRecordsTest, ARecordWithoutAnIdentifierIsDropped)
{
    auto records = currentRecords();
    records.load();
    EXPECT_EQ(records.record(nullptr), PurchaseRecords::Recorded::NoIdentifier);
    EXPECT_EQ(records.record(receipt<XXInAppPurchaseTransactionItem>("", 1001)),
              PurchaseRecords::Recorded::NoIdentifier);
    EXPECT_EQ(records.count(), 0u);
    auto next = currentRecords();
    next.load();
    EXPECT_EQ(next.count(), 0u) << "nothing reached the file";
}
