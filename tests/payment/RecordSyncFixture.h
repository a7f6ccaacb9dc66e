// Purchases against the record file's syncs: the syncs held back as a case
// asks, and what the store and the queue hold of a transaction meanwhile.
// Each case ends with the syncs hook taken away and the writes done.
#pragma once

#include "PaymentFixture.h"

#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/UIAlertView.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace payment_test {

// Holds the record file's syncs back until opened, then lets them through
// (or fails them). Never holds one longer than the bound.
class SyncGate {
public:
    void install()
    {
        platform::records::setSyncHookForTesting([state = m_state](const std::filesystem::path&) {
            std::unique_lock lock(state->mutex);
            state->opened.wait_for(lock, std::chrono::seconds(30), [&] { return state->verdict.has_value(); });
            return state->verdict.value_or(false);
        });
    }
    void open(bool syncWorks = true)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->verdict = syncWorks;
        m_state->opened.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        std::optional<bool> verdict;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class RecordSyncTest : public CurrentPurchaseTest {
protected:
    void TearDown() override
    {
        platform::records::setSyncHookForTesting({});
        platform::records::flush();
        CurrentPurchaseTest::TearDown();
    }

    // The store still holds the transaction unfinished.
    static bool storeHolds(const std::string& id)
    {
        for (const auto& t : platform::StoreFront::shared().unfinishedTransactions())
            if (t->transactionIdentifier == id)
                return true;
        return false;
    }

    // The queue finished the transaction.
    static bool finished(const std::string& id)
    {
        for (const auto& t : platform::SKPaymentQueue::defaultQueue().finishedTransactions())
            if (t->transactionIdentifier == id)
                return true;
        return false;
    }

    // The question about a receipt of unknown buyer, when it is on screen.
    static std::shared_ptr<ui::UIAlertView> buyerQuestion()
    {
        for (const auto& alert : ui::UIAlertView::visibleAlerts())
            if (alert->message().find(XXInAppPurchseManager::kUnknownBuyerText) != std::string::npos)
                return alert;
        return nullptr;
    }
};

} // namespace payment_test
