/*
 * Builds the transactions that the queue and StoreFront report to observers. Both make overloads
 * end in the one taking an SKPayment, which fills a new object and returns it as a pointer to
 * const, so its holders share it without changing it. receiptFor turns product, identifier and
 * quantity into receipt bytes, and make calls it for purchased and restored states alone.
 */
#include "platform/storekit/SKPaymentTransaction.h"

#include <nlohmann/json.hpp>

namespace platform {

std::shared_ptr<const SKPaymentTransaction> SKPaymentTransaction::make(SKPaymentTransactionState state,
                                                                       std::string productIdentifier,
                                                                       std::optional<std::string> transactionIdentifier,
                                                                       int32_t errorCode)
{
    return make(state, SKPayment{std::move(productIdentifier)}, std::move(transactionIdentifier), errorCode);
}

std::shared_ptr<const SKPaymentTransaction> SKPaymentTransaction::make(SKPaymentTransactionState state,
                                                                       SKPayment payment,
                                                                       std::optional<std::string> transactionIdentifier,
                                                                       int32_t errorCode)
{
    auto transaction = std::make_shared<SKPaymentTransaction>();
    transaction->transactionState = state;
    transaction->payment = std::move(payment);
    transaction->transactionIdentifier = std::move(transactionIdentifier);
    // A code passed with another state is dropped: make(Purchased, payment, id, 2) still gives
    // errorCode 0.
    transaction->errorCode = state == SKPaymentTransactionState::Failed ? errorCode : SKErrorUnknown;
    // Reads the payment from the new object, since the parameter has been moved from. Without an
    // identifier the receipt carries an empty transaction_id, while transactionIdentifier itself
    // stays absent.
    if (state == SKPaymentTransactionState::Purchased || state == SKPaymentTransactionState::Restored)
        transaction->transactionReceipt = receiptFor(transaction->payment.productIdentifier,
                                                     transaction->transactionIdentifier.value_or(""),
                                                     transaction->payment.quantity);
    return transaction;
}

std::vector<uint8_t> SKPaymentTransaction::receiptFor(const std::string& productIdentifier,
                                                      const std::string& transactionIdentifier, int32_t quantity)
{
    // The JSON object sorts its keys, so two of product "gem" in transaction "7" give
    // {"product_id":"gem","quantity":2,"transaction_id":"7"}, with no terminating zero in the
    // bytes.
    const std::string text = nlohmann::json{{"product_id", productIdentifier},
                                            {"transaction_id", transactionIdentifier},
                                            {"quantity", quantity}}
                                 .dump();
    return {text.begin(), text.end()};
}

} // namespace platform
