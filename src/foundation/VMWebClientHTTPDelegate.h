// A receiver of the older HTTP core's form requests: the sender passes itself
// with each request (or makes itself the core's httpDelegate right before it)
// and hears that request's end here, on the main thread. The notification is
// named after the URL text exactly as the sender passed it (its failure name
// adds "Error"): receivers dispatch on that name. Both methods are optional
// (empty here).
#pragma once

#include "platform/NotificationCenter.h"

class VMWebClientHTTPDelegate {
public:
    virtual ~VMWebClientHTTPDelegate() = default;

    // The request ended with a reply, whatever its HTTP status; the object is
    // the finished std::shared_ptr<VMFormRequest>.
    virtual void receiveData(const platform::Notification& notif) { (void)notif; }
    // The request ended without a reply; the object is the VMFormRequestError.
    // The request has already left the core's requestList.
    virtual void receiveErro(const platform::Notification& notif) { (void)notif; }
    // Declared by the design, never sent.
    virtual void refresh() {}
};
