// The scriptable App Store behind the payment queue and the product requests:
// its catalogue (products with price and locale), whether the device may pay,
// how product requests are answered (from the catalogue, failed, or held
// until released) and whether added payments are bought by themselves.
// Linux has no App Store; tests and the sandbox set this up. Any thread.
//
// It sends nothing anywhere and checks no receipt: the pay services do.
#pragma once

#include "platform/storekit/SKProduct.h"
#include "platform/storekit/SKProductsRequest.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class StoreFront {
public:
    static StoreFront& shared();

    void setProducts(std::vector<SKProduct> products);
    std::vector<SKProduct> products() const;

    void setCanMakePayments(bool allowed);
    bool canMakePayments() const;

    enum class RequestOutcome {
        Catalogue,  // the products of the catalogue among those asked (possibly none)
        Failure,    // the request fails
        Hold,       // kept unanswered until releaseHeldRequests
    };
    void setRequestOutcome(RequestOutcome outcome);
    // Product requests started so far.
    size_t requestCount() const;
    // Answers the held requests by the outcome now set (Hold answers from the catalogue).
    void releaseHeldRequests();

    // On: every added payment is reported purchasing, then purchased.
    void setAutomaticPurchases(bool on);
    bool automaticPurchases() const;
    // A fresh identifier in the store's form ("1000000000000001", ...).
    std::string nextTransactionIdentifier();

    // The store as it starts: empty catalogue, payments allowed, requests
    // answered from the catalogue, payments bought by themselves.
    void reset();

    // The product request's side: answers now, later or never.
    void startRequest(const std::shared_ptr<SKProductsRequest>& request);

private:
    StoreFront() = default;
    void answer(const std::shared_ptr<SKProductsRequest>& request, RequestOutcome outcome) const;

    mutable std::mutex m_lock;
    std::vector<SKProduct> m_products;
    bool m_canMakePayments = true;
    RequestOutcome m_outcome = RequestOutcome::Catalogue;
    size_t m_requests = 0;
    std::vector<std::shared_ptr<SKProductsRequest>> m_held;
    bool m_automatic = true;
    uint64_t m_nextTransaction = 1000000000000001ULL;
};

} // namespace platform
