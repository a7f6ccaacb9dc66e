// A receipt the pay centre refuses for good (-203) with no screen waiting for
// it is told by a toast of the pay centre's message. The message is the
// server's own text, of any length: the toast shows it cut, at once.
#include "PaymentFixture.h"

#include "foundation/VMUitily.h"
#include "model/VMCurrentUserItem.h"
#include "payment/ReceiptFiles.h"
#include "platform/ui/ToastCenter.h"
#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace payment_test;
using platform::SKPaymentTransactionState;

namespace {

class ServerMessageToast : public PaymentTest {};

} // namespace

TEST_F(ServerMessageToast, ARefusedReceiptsLongMessageIsToastedCut)
{
    auto& manager = XXInAppPurchseManager::defaultManager();
    auto& toasts = ui::ToastCenter::defaultCenter();
    // Fonts are found and loaded once, here, not while the reply is read.
    toasts.makeToast("warm up");
    toasts.reset();
    // 60 KB without a break point: 3.6 to 5.9 s of layout on the main thread.
    const std::string message(60u << 10, 'x');
    m_peer.route("POST", "/paycenter/applepay.html", peers::jsonReply({{"code", -203}, {"msg", message}}));
    // Bought here by this user before; the store gives it back with no screen
    // waiting for its answer.
    ReceiptFiles::recodeProductAtDocuments(kPackage, std::to_string(m_user->ID));
    manager.reloadForTesting();
    manager.addTransactionObserver();
    const double before = test_support::threadCpuSeconds();
    deliver(SKPaymentTransactionState::Restored, kPackage, "R1");
    ASSERT_TRUE(pump([&] { return !toasts.history().empty(); }));
    const double spent = test_support::threadCpuSeconds() - before;
    const std::string shown = toasts.history().back();
    EXPECT_LE(shown.size(), ui::ToastCenter::kMaxCharacters + 3);
    EXPECT_EQ(shown, std::string(ui::ToastCenter::kMaxCharacters, 'x') + "\xe2\x80\xa6");
    // The main thread's whole share of the answer, reading and all: a tenth
    // of a second on a quiet machine, generous here for the sanitizers.
    EXPECT_LT(spent, 1.0);
}
