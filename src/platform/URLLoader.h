// The shared URL loader: a data task fetches a URL and hands its reply body
// to a completion on the loader's own queue (a background queue, never the
// main thread), as a phone's shared session does. No reply (a transport
// failure or a cancelled task) gives the completion nothing; any reply, whatever
// its status, gives its bytes. Any thread may start tasks. The completion comes
// bound by its maker (BoundCall.h): the loader adds no rule of its own.
//
// Not a request layer: no forms, headers or sessions; those belong to the
// HTTP client and the web API above it.
#pragma once

#include "platform/BoundCall.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class HttpTask;
class OperationQueue;

class URLLoader {
public:
    using Completion = BoundCall<void(std::optional<std::vector<uint8_t>> data)>;

    static URLLoader& shared();

    URLLoader();
    ~URLLoader();
    URLLoader(const URLLoader&) = delete;
    URLLoader& operator=(const URLLoader&) = delete;

    // Starts a GET of url; the task may be kept to cancel it.
    std::shared_ptr<HttpTask> dataTask(const std::string& url, Completion completion);

    // The queue completions run on.
    OperationQueue& completionQueue() { return *m_queue; }

private:
    std::unique_ptr<OperationQueue> m_queue;
};

} // namespace platform
