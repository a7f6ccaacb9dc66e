/*
 * Passes the store's answer to the delegate at most once: m_answered is set before the delegate is
 * called, so a second delivery, even from within that call, is dropped.
 */
#include "platform/storekit/SKProductsRequest.h"

#include "platform/storekit/StoreFront.h"

namespace platform {

SKProductsRequest::SKProductsRequest(std::set<std::string> productIdentifiers)
    : m_identifiers(std::move(productIdentifiers))
{
}

// The request must already be owned by a shared_ptr, or shared_from_this() throws.
void SKProductsRequest::start() { StoreFront::shared().startRequest(shared_from_this()); }

void SKProductsRequest::deliver(const SKProductsResponse& response)
{
    if (m_cancelled || m_answered)
        return;
    m_answered = true;
    if (auto* d = m_delegate)
        d->productsRequest(*this, response);
}

void SKProductsRequest::deliverFailure(const SKRequestError& error)
{
    if (m_cancelled || m_answered)
        return;
    m_answered = true;
    if (auto* d = m_delegate)
        d->request(*this, error);
}

} // namespace platform
