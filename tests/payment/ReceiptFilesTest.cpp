// The purchase files under Documents, entry by entry.
#include "payment/ReceiptFiles.h"

#include "foundation/VMUitily.h"
#include "platform/KeyedArchive.h"
#include "support/ArchivedGift.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using test_support::gift;
using test_support::TestGift;

} // namespace

// Two writers share the purchase files: each change of one entry keeps every
// other entry of the file as it stands, whoever wrote it.
TEST(Archives, PurchaseFilesChangeOneEntryAtATime)
{
    platform::registerClass<TestGift>("TestGift");
    auto& uitily = VMUitily::defaultUitily();
    uitily.deleteFileAtDocmuent("path_tansactionList");
    uitily.deleteFileAtDocmuent("path_productList");
    EXPECT_FALSE(ReceiptFiles::localTransactionList());
    EXPECT_FALSE(ReceiptFiles::localProductList());
    ReceiptFiles::removeTransactionAtDocuments("T0");  // nothing to remove: still no file
    EXPECT_FALSE(uitily.PathAtDocument("path_tansactionList"));

    ReceiptFiles::recodeTransactionAtDocuments("T1", gift(1));
    ReceiptFiles::recodeTransactionAtDocuments("T2", gift(2));
    ReceiptFiles::recodeTransactionAtDocuments("T1", gift(11));  // replaced, not added
    ReceiptFiles::recodeTransactionAtDocuments("T3", nullptr);   // nothing written
    auto list = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<TestGift>(list->at("T1"))->id, 11);
    ReceiptFiles::removeTransactionAtDocuments("T1");
    list = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<TestGift>(list->at("T2"))->id, 2);

    ReceiptFiles::recodeProductAtDocuments("com.a.one", "1001");
    ReceiptFiles::recodeProductAtDocuments("com.a.two", "4294967297");
    ReceiptFiles::recodeProductAtDocuments("com.a.one", "1002");
    EXPECT_EQ(ReceiptFiles::localProductList(),
              (ReceiptFiles::ProductBuyers{{"com.a.one", "1002"}, {"com.a.two", "4294967297"}}));
    ReceiptFiles::recodeProductListAtDocuments({});
    EXPECT_EQ(ReceiptFiles::localProductList(), ReceiptFiles::ProductBuyers());
}
