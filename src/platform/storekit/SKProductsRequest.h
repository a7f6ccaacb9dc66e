// A request for the products of a set of identifiers, answered by the App
// Store stand-in (StoreFront) on the main loop: the known products and the
// identifiers it does not know, or a failure. The request keeps itself alive
// until it has answered; the delegate is not owned and is read when the
// answer is delivered. Start and cancel on the main thread.
#pragma once

#include "platform/storekit/SKProduct.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

class SKProductsRequest;

struct SKProductsResponse {
    std::vector<SKProduct> products{};
    std::vector<std::string> invalidProductIdentifiers{};
};

struct SKRequestError {
    int32_t code = 0;
    std::string localizedDescription{};
};

class SKProductsRequestDelegate {
public:
    virtual ~SKProductsRequestDelegate() = default;
    virtual void productsRequest(SKProductsRequest& request, const SKProductsResponse& response)
    {
        (void)request;
        (void)response;
    }
    virtual void request(SKProductsRequest& request, const SKRequestError& error)
    {
        (void)request;
        (void)error;
    }
};

class SKProductsRequest : public std::enable_shared_from_this<SKProductsRequest> {
public:
    explicit SKProductsRequest(std::set<std::string> productIdentifiers);

    const std::set<std::string>& productIdentifiers() const { return m_identifiers; }
    SKProductsRequestDelegate* delegate() const { return m_delegate; }
    void setDelegate(SKProductsRequestDelegate* delegate) { m_delegate = delegate; }

    void start();
    // No answer reaches the delegate after this.
    void cancel() { m_cancelled = true; }

    // The store's side: delivers an answer now (main thread).
    void deliver(const SKProductsResponse& response);
    void deliverFailure(const SKRequestError& error);

private:
    std::set<std::string> m_identifiers;
    SKProductsRequestDelegate* m_delegate = nullptr;
    bool m_cancelled = false;
    bool m_answered = false;
};

} // namespace platform
