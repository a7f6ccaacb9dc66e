// A payment put on the App Store stand-in's queue, and the transaction the
// queue reports for it: its state, identifier (absent in a malformed update),
// receipt bytes and, for a failed one, the store's error code. Transactions
// are immutable once made and shared between the queue and its observers;
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SKPayment {
    std::string productIdentifier{};
    int32_t quantity = 1;
    // Whatever the app put here to know its own buyer again: the store keeps
    // it with the payment and hands it back with every transaction of it.
    std::string applicationUsername{};
};

enum class SKPaymentTransactionState { Purchasing, Purchased, Failed, Restored, Deferred };

// The store's error codes of a failed transaction.
enum SKErrorCode : int32_t {
    SKErrorUnknown = 0,
    SKErrorClientInvalid = 1,
    SKErrorPaymentCancelled = 2,
    SKErrorPaymentInvalid = 3,
    SKErrorPaymentNotAllowed = 4,
    // The stand-in store's own: its record of the purchase could not be
    // written (a full or read-only disk), so nothing was charged.
    SKErrorStoreNotWritable = 100,
};

struct SKPaymentTransaction {
    SKPaymentTransactionState transactionState = SKPaymentTransactionState::Purchasing;
    std::optional<std::string> transactionIdentifier{};
    SKPayment payment{};
    std::vector<uint8_t> transactionReceipt{};
    int32_t errorCode = SKErrorUnknown;

    // A transaction as the store reports it; purchased and restored ones
    // carry the store's receipt for the payment.
    static std::shared_ptr<const SKPaymentTransaction> make(SKPaymentTransactionState state,
                                                            std::string productIdentifier,
                                                            std::optional<std::string> transactionIdentifier,
                                                            int32_t errorCode = SKErrorUnknown);
    static std::shared_ptr<const SKPaymentTransaction> make(SKPaymentTransactionState state, SKPayment payment,
                                                            std::optional<std::string> transactionIdentifier,
                                                            int32_t errorCode = SKErrorUnknown);
    // The stand-in's receipt: a JSON text naming the product, the transaction
    // and the quantity, which the demo pay services read back.
    static std::vector<uint8_t> receiptFor(const std::string& productIdentifier, const std::string& transactionIdentifier,
                                           int32_t quantity = 1);
};

using SKPaymentTransactionPtr = std::shared_ptr<const SKPaymentTransaction>;

} // namespace platform
