#include "platform/storekit/StoreFront.h"

#include "platform/MainLoop.h"

#include <algorithm>

namespace platform {

StoreFront& StoreFront::shared()
{
    static StoreFront store;
    return store;
}

void StoreFront::setProducts(std::vector<SKProduct> products)
{
    std::lock_guard lock(m_lock);
    m_products = std::move(products);
}

std::vector<SKProduct> StoreFront::products() const
{
    std::lock_guard lock(m_lock);
    return m_products;
}

void StoreFront::setCanMakePayments(bool allowed)
{
    std::lock_guard lock(m_lock);
    m_canMakePayments = allowed;
}

bool StoreFront::canMakePayments() const
{
    std::lock_guard lock(m_lock);
    return m_canMakePayments;
}

void StoreFront::setRequestOutcome(RequestOutcome outcome)
{
    std::lock_guard lock(m_lock);
    m_outcome = outcome;
}

size_t StoreFront::requestCount() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void StoreFront::setAutomaticPurchases(bool on)
{
    std::lock_guard lock(m_lock);
    m_automatic = on;
}

bool StoreFront::automaticPurchases() const
{
    std::lock_guard lock(m_lock);
    return m_automatic;
}

std::string StoreFront::nextTransactionIdentifier()
{
    std::lock_guard lock(m_lock);
    return std::to_string(m_nextTransaction++);
}

void StoreFront::reset()
{
    std::lock_guard lock(m_lock);
    m_products.clear();
    m_canMakePayments = true;
    m_outcome = RequestOutcome::Catalogue;
    m_requests = 0;
    m_held.clear();
    m_automatic = true;
}

void StoreFront::startRequest(const std::shared_ptr<SKProductsRequest>& request)
{
    RequestOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        ++m_requests;
        outcome = m_outcome;
        if (outcome == RequestOutcome::Hold) {
            m_held.push_back(request);
            return;
        }
    }
    answer(request, outcome);
}

void StoreFront::releaseHeldRequests()
{
    std::vector<std::shared_ptr<SKProductsRequest>> held;
    RequestOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        held.swap(m_held);
        outcome = m_outcome == RequestOutcome::Hold ? RequestOutcome::Catalogue : m_outcome;
    }
    for (const auto& request : held)
        answer(request, outcome);
}

void StoreFront::answer(const std::shared_ptr<SKProductsRequest>& request, RequestOutcome outcome) const
{
    if (outcome == RequestOutcome::Failure) {
        MainLoop::main().post([request] { request->deliverFailure({0, "无法连接到 App Store"}); });
        return;
    }
    SKProductsResponse response;
    {
        std::lock_guard lock(m_lock);
        for (const auto& id : request->productIdentifiers()) {
            auto it = std::find_if(m_products.begin(), m_products.end(),
                                   [&](const SKProduct& p) { return p.productIdentifier == id; });
            if (it != m_products.end())
                response.products.push_back(*it);
            else
                response.invalidProductIdentifiers.push_back(id);
        }
    }
    MainLoop::main().post([request, response = std::move(response)] { request->deliver(response); });
}

} // namespace platform
